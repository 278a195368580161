#include "vbxclient/voxbee/web/httpclient_getServerInfo.h"


std::string httpclient_getServerInfo::getServerTime() {
  const rapidjson::Value* data = dataWithCode(0);
  if (data == nullptr) return "";
  return std::to_string(reply::Int64(data, "serverTime", 0));
}
