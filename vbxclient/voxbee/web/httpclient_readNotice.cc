#include "vbxclient/voxbee/web/httpclient_readNotice.h"

#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/web/request_sign.h"

std::string httpclient_readNotice::getUrl() {
  VbxRunner* runner = VbxRunner::Get();
  return ParamList()
      .Add("vbxAccessToken", runner != nullptr ? runner->GetVbxAccessToken() : "")
      .Add("msgId", msgId)
      .Add("machineId", GetMachineId())
      .Url(baseUrl, "voxbeeweb/index/readNotice.do");
}
