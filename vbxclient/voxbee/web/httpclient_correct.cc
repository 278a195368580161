#include "vbxclient/voxbee/web/httpclient_correct.h"

#include "vbxclient/voxbee/util/escape_util.h"

void httpclient_submitCorrectTaskResult::setParams(int taskId, const std::string& data) {
  setField("taskId", taskId);
  setField("taskType", 7);
  setField("data", EncodeUriComponent(EncodeUriComponent(data, TextCodePage::kAnsi), TextCodePage::kAnsi));
}
