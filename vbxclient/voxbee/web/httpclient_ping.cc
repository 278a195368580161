#include "vbxclient/voxbee/web/httpclient_ping.h"

#include <vector>

#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/request_sign.h"

std::string httpclient_ping::getUrl() {
  hashcode = runner::CreateUuid();
  reply.Reset();
  return ParamList().Add("hashcode", hashcode).Add("machineId", GetMachineId())
      .Url(baseUrl, "voxbeeweb/index/ping.do");
}

bool httpclient_ping::verifyReply() {
  const rapidjson::Value* root = replyObject();
  if (!reply::HasString(root, "data")) return false;
  const std::string data = reply::String(root, "data");
  if (data.empty()) return false;
  MD5 md5;
  md5.update(hashcode);
  const std::string digest = md5.toString();
  const std::vector<std::string> pieces = SplitString(data, "@", false);
  if (pieces.empty()) return false;
  if (pieces.size() != 2) return pieces[0] == digest;
  if (pieces[0] != digest) return false;
  runner::SetServerTime(ParseInt64(pieces[1]) / 1000);
  return true;
}

bool PingService() {
  if (!runner::Present()) return false;
  httpclient_ping ping(runner::ApiUrl());
  return ping.excuteRequest() && ping.verifyReply();
}
