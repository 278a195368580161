// Results kept until the service has them: event and contest results, a stage's data, contest
// papers, practice results and dubbing results.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

// A result posted to the event's result address (the constructor's URL).
class httpclient_postResultData : public service_request {
 public:
  explicit httpclient_postResultData(const std::string& url) : service_request(url, "httpclient_postResultData") {}
  // The session key is kept, not sent; the data goes into the body unchanged.
  void setParams(const std::string& sessionKey_, const std::string& postData) {
    sessionKey = sessionKey_;
    setField("postData", postData);
  }
  std::string getMsg() { return replyMsg(); }

 protected:
  httpclient_postResultData(const std::string& url, std::string_view rowName) : service_request(url, rowName) {}
};

// The same body to the runner's result-update address; the given URL is not used.
class httpclient_postResultDataEx : public httpclient_postResultData {
 public:
  explicit httpclient_postResultDataEx(const std::string& url)
      : httpclient_postResultData(url, "httpclient_postResultDataEx") {}
};

// One stage's data, to the event's stage address (the constructor's URL).
class httpclient_submitStageData : public service_request {
 public:
  explicit httpclient_submitStageData(const std::string& url) : service_request(url, "httpclient_submitStageData") {}
  void setParams(const std::string& sessionKey_, int eventId, int stageId, const std::string& stageData) {
    sessionKey = sessionKey_;
    setField("eventId", eventId);
    setField("stageId", stageId);
    setField("stageData", stageData);
  }
  std::string getMsg() { return replyMsg(); }
};

// A contest paper's answers, unsigned; the reply names the query code of its result.
class httpclient_handInPaper : public service_request {
 public:
  explicit httpclient_handInPaper(const std::string& serverUrl) : service_request(serverUrl, "httpclient_handInPaper") {}
  // The user id is the runner's at this moment.
  void setParams(const std::string& sessionKey_, const std::string& answer, const std::string& paperId);
  // The top-level text "queryCode"; "" otherwise.
  std::string getQueryCode() { return reply::String(replyObject(), "queryCode"); }
};

// One stored practice result.
class httpclient_sendResult : public service_request {
 public:
  explicit httpclient_sendResult(const std::string& serverUrl) : service_request(serverUrl, "httpclient_sendResult") {}
  // The first text is kept, not sent; type and actionType are mapped to the service's kinds.
  void setParams(const std::string& kept, int objId, int unitId, int type, int actionType, float fraction,
                 const std::string& UUID, const std::string& taskTime, int state, int fileNo,
                 const std::string& files);
};

// A dubbing result, to the address its publication type names: 96 and 99 the ServerUrl's path,
// 98 the constructor's URL alone, 97 the DES-hex address held in paramData.
class httpclient_saveMyCartoonDubResult : public service_request {
 public:
  explicit httpclient_saveMyCartoonDubResult(const std::string& url)
      : service_request(url, "httpclient_saveMyCartoonDubResult") {}
  // The three unnamed texts are kept, not sent. Another type sends nothing.
  void setParams(const std::string& kept, int cartoonId, const std::string& resultUUID, int publicType,
                 const std::string& kept2, float score, const std::string& kept3, const std::string& videoUrl,
                 const std::string& paramData, const std::string& scoreDataDetail);
  // The text "data" of a code-0 reply.
  std::string getData() { return dataText(row().success); }

 private:
  std::string keptTexts[2];
};
