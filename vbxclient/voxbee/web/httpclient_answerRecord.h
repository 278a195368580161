// What a student answered earlier: a question-exercise history at a page-supplied address, and
// either an answer record posted to a caller's URL or the results of one task object.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

// The service URL already holds a query: every pair is led by "&".
class httpclient_getQuestionExerciseHistory : public service_request {
 public:
  explicit httpclient_getQuestionExerciseHistory(const std::string& serviceUrl)
      : service_request(serviceUrl, "httpclient_getQuestionExerciseHistory") {}
  // Kept, not sent.
  void setUserId(int id) { userId = id; }
  // The question ids and answer entries joined by ","; both untouched without a question list.
  // Always "".
  std::string getAnswerRecords(std::string& questionIds, std::string& answerRecords);

 private:
  int userId = 0;
};

// Answer-record mode (the default) posts answerRecord to the caller's URL; task-result mode asks
// the service for one task object's results.
class httpclient_getResultList : public service_request {
 public:
  explicit httpclient_getResultList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getResultList.answerRecord") {}
  void setAnswerParams(const std::string& url, const std::string& answerRecord) {
    setAddress(url);
    setField("answerRecord", answerRecord);
  }
  // The session key is kept; objType and taskId both -1 keep answer-record mode.
  void setTaskParams(const std::string& sessionKey_, int objType_, int taskId_, const std::string& objId_);
  std::string getResponseText() { return response; }
  // The text the answer page shows; " " when the reply fails.
  std::string getAnswerText();

 private:
  int objType = -1;
  int taskId = -1;
  std::string objId;
};

// {"questionId":"<id>","userAnswer":"<answer>"} written by the JSON writer: the answer is the
// JSON string of its text.
std::string AnswerEntry(int64_t id, const std::string& answer);
