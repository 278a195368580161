#include "vbxclient/voxbee/web/qytk_count.h"

#include <string>

#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/web/httpclient_notice.h"

int CountNewTests(VbxRunner& runner) {
  httpclient_getNewTestCount request(runner.GetServerUrl());
  std::string time = VbxRunner::GetLocalTimeString();
  request.setParams(std::to_string(runner.GetSessionKey()), VbxRunner::MakeUniqueTimeId(time));
  if (!request.excutePost() || !request.isSuccess()) return 0;
  return request.getNewTestCount();
}

void InstallNewTestCounter(VbxRunner& runner) { runner.SetNewTestCounter(&CountNewTests); }
