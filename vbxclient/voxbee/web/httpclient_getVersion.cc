#include "vbxclient/voxbee/web/httpclient_getVersion.h"

#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/web/request_sign.h"

std::string httpclient_getVersion::getUrl() {
  std::string timestamp = runner::LocalTimeString();
  runner::MakeUniqueTimeId(timestamp);
  const std::string uuid = runner::CreateUuid();
  const std::string token = runner::VbxAccessToken();
  ParamList params;
  params.Add("machineId", GetMachineId())
      .Add("terminalType", "3")
      .Add("terminalVersion", runner::ClientVersion())
      .Add("timestamp", timestamp)
      .Add("uuid", uuid);
  if (!token.empty()) params.Add("vbxAccessToken", token).Add("sign", MakeRequestSign(token, timestamp, uuid));
  return params.Url(baseUrl, "vbxGate/gate/pc/getVersion");
}

std::string httpclient_getVersion::getVersionInfo(std::string& remark, std::string& updateUrl, int& isForcibly) {
  const rapidjson::Value* data = dataWithCode(200);
  if (data == nullptr) return "";
  if (reply::HasString(data, "remark")) remark = reply::String(data, "remark");
  if (reply::HasString(data, "updateUrl")) updateUrl = reply::String(data, "updateUrl");
  if (reply::Int(data, "isForcibly", 0) != 0) isForcibly = reply::Int(data, "isForcibly");
  return reply::String(data, "versionNo");
}
