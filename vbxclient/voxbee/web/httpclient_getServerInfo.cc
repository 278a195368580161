#include "vbxclient/voxbee/web/httpclient_getServerInfo.h"

#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/web/request_sign.h"

std::string httpclient_getServerInfo::getUrl() {
  return ParamList().Add("machineId", GetMachineId()).Url(baseUrl, "vbxGate/gate/data/getServerInfo");
}

std::string httpclient_getServerInfo::getServerTime() {
  const rapidjson::Value* data = dataWithCode(0);
  if (data == nullptr) return "";
  return std::to_string(reply::Int64(data, "serverTime", 0));
}
