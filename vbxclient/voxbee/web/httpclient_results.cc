#include "vbxclient/voxbee/web/httpclient_results.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"

void httpclient_addStudyLog::setParams(const std::string& accessToken, const std::string& study) {
  setField("vbxAccessToken", accessToken);
  setField("data", study);
}

std::string httpclient_addStudyLog::getPostData() {
  setField("displayRecord", runner::ActivityDisplayRecord());
  return service_request::getPostData();
}

void httpclient_getCommonConfig::setParams(const std::string& timestamp) {
  setField("timestamp", timestamp);
  setField("systemVersion", runner::OsVersionName());
}

void httpclient_savePaperResult::setParamsEx(const std::string& timestamp, int paperId,
                                             const std::string& questionContent, const std::string& kept,
                                             int submitEvalMode, const std::string& paramData) {
  storePaper(timestamp, paperId, questionContent, kept, submitEvalMode);
  if (paramData.empty()) clearField("paramData");
  else setField("paramData", "exam@" + paramData);
}

void httpclient_sendActivityResult::setParams(const std::string& kept, int activityId, int stageId, int resGroupId,
                                              int resId, int type, int actionType, float fraction,
                                              const std::string& UUID, const std::string& taskTime, int state,
                                              int fileNo, const std::string& files) {
  keptText = kept;
  setField("activityId", activityId);
  setField("stageId", stageId);
  setField("resGroupId", resGroupId);
  setField("resId", resId);
  setField("type", type);
  setField("actionType", actionType);
  storeResult(fraction, UUID, taskTime, state, fileNo, files);
}

void httpclient_submitTestResult::setParams(const std::string& kept, int paperId, double keptNumber,
                                            double paperScore, const std::string& partScore,
                                            const std::string& resultContent, const std::string& reportContent,
                                            int testId) {
  keptText = kept;
  keptScore = keptNumber;
  setField("paperId", paperId);
  setNumber("paperScore", paperScore);
  setField("partScore", partScore);
  setField("reportContent", reportContent);
  setField("resultContent", resultContent);
  setField("testId", testId);
}

void httpclient_sendIntegration::setParams(const std::string& kept, const std::string& remark, int objId,
                                           double fraction, const std::string& createTime, double actionValue,
                                           int type) {
  keptText = kept;
  // A JSON writer, so that a quote in the remark keeps the record valid.
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  auto member = [&w](const char* name, const std::string& value) {
    w.Key(name);
    w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
  };
  w.StartObject();
  member("vbxAccessToken", runner::VbxAccessToken());
  member("remark", remark);
  member("objId", std::to_string(objId));
  member("fraction", ShortNumber(fraction));
  member("action_value", ShortNumber(actionValue));
  member("createTime", createTime);
  member("type", std::to_string(type));
  w.EndObject();
  data.assign(buffer.GetString(), buffer.GetSize());
  setField("data", DesEncryptToHex(data));
}

int httpclient_sendIntegration::getResult() {
  if (!isSuccess()) return -1;
  return reply::Bool(replyObject(), "result") ? 1 : 0;
}
