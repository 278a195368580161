// Results the client keeps until the service has them: exam papers (final and provisional),
// activity results, test scores and points records; the study log and the common configuration.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

// Posted to the study-log endpoint; the record travels DES-encrypted.
class httpclient_addStudyLog : public service_request {
 public:
  explicit httpclient_addStudyLog(const std::string& baseUrl) : service_request(baseUrl, "httpclient_addStudyLog") {}
  void setParams(const std::string& accessToken, const std::string& study);
  std::string getPostData() override;
};

class httpclient_getCommonConfig : public service_request {
 public:
  explicit httpclient_getCommonConfig(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getCommonConfig") {}
  void setParams(const std::string& timestamp);
};

class httpclient_savePaperResult : public service_request {
 public:
  explicit httpclient_savePaperResult(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_savePaperResult") {}
  // The fourth text is kept, not sent; no paramData.
  void setParams(const std::string& timestamp, int paperId, const std::string& questionContent,
                 const std::string& kept, int submitEvalMode) {
    setParamsEx(timestamp, paperId, questionContent, kept, submitEvalMode, "");
  }
  // An empty paramData sends none; another is sent as "exam@" + paramData.
  void setParamsEx(const std::string& timestamp, int paperId, const std::string& questionContent,
                   const std::string& kept, int submitEvalMode, const std::string& paramData);
  int getData() { return dataInt(-1); }
  std::string getMsg() { return replyMsg(); }
};

class httpclient_saveTempPaperResult : public service_request {
 public:
  explicit httpclient_saveTempPaperResult(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_saveTempPaperResult") {}
  void setParams(const std::string& timestamp, int paperId, int actionId, const std::string& questionContent,
                 const std::string& kept) {
    setField("timestamp", timestamp);
    setField("paperId", paperId);
    setField("actionId", actionId);
    setField("questionContent", questionContent);
    keptText = kept;
  }
  int getData() { return dataInt(0); }
  std::string getMsg() { return replyMsg(); }
};

class httpclient_sendActivityResult : public service_request {
 public:
  explicit httpclient_sendActivityResult(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_sendActivityResult") {}
  // The first text is kept, not sent.
  void setParams(const std::string& kept, int activityId, int stageId, int resGroupId, int resId, int type,
                 int actionType, float fraction, const std::string& UUID, const std::string& taskTime, int state,
                 int fileNo, const std::string& files);
};

class httpclient_submitTestResult : public service_request {
 public:
  explicit httpclient_submitTestResult(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_submitTestResult") {}
  // The first text and the first double are kept, not sent; submitEvalMode is always 1.
  void setParams(const std::string& kept, int paperId, double keptNumber, double paperScore,
                 const std::string& partScore, const std::string& resultContent, const std::string& reportContent,
                 int testId);

 private:
  double keptScore = 0;
};

// A GET whose points record travels DES-encrypted in the query.
class httpclient_sendIntegration : public service_request {
 public:
  explicit httpclient_sendIntegration(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_sendIntegration") {}
  // Builds the record at once with the access token of this moment; the first text is kept.
  void setParams(const std::string& kept, const std::string& remark, int objId, double fraction,
                 const std::string& createTime, double actionValue, int type);
  // 1: accepted; 0: "code" 0 without a true "result"; -1: no proper reply.
  int getResult();
  // The record as built.
  const std::string& record() const { return data; }

 private:
  std::string data;
};
