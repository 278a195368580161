// Homework results for the service: a task's result items, the newer task form, paper practices,
// question exercises, textbook evaluation results and exam papers given as homework.
#pragma once

#include <string>
#include <vector>

#include "vbxclient/voxbee/web/service_request.h"

// The task's figures travel in the signed query, its items as a twice URL-encoded JSON array.
class httpclient_submitTaskResult : public service_request {
 public:
  explicit httpclient_submitTaskResult(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_submitTaskResult") {}
  // The session key is kept, not sent.
  void setTask(const std::string& sessionKey_, int taskId) {
    sessionKey = sessionKey_;
    setField("taskId", taskId);
  }
  // One item more; the task type and average of the last call are sent.
  void setParams(int objectId, int taskType, float fractionAvg, const std::string& item);
  std::string getPostData() override;

 private:
  struct Item {
    int objectId;
    int taskType;
    std::string text;
  };
  std::vector<Item> items;
};

class httpclient_submitTaskResultV2 : public service_request {
 public:
  explicit httpclient_submitTaskResultV2(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_submitTaskResultV2") {}
  // The data is sent percent-encoded as UTF-8.
  void setParams(int taskId, int taskType, const std::string& data);
};

// The paper practice and the question exercise share their setter and score; the id is the
// paper's or the exercise's relation.
class exercise_submission : public service_request {
 public:
  // The answers are sent percent-encoded as UTF-8.
  void setParams(int id, const std::string& answers);
  // "data"."score"; 0 when it is not a number.
  double getScore() { return reply::Number(successData(row().success), "score"); }

 protected:
  exercise_submission(const std::string& baseUrl, std::string_view rowName, const char* idName)
      : service_request(baseUrl, rowName), idName(idName) {}

 private:
  const char* idName;
};

class httpclient_submitPaperTrainingRecord : public exercise_submission {
 public:
  explicit httpclient_submitPaperTrainingRecord(const std::string& baseUrl)
      : exercise_submission(baseUrl, "httpclient_submitPaperTrainingRecord", "paperId") {}
  std::string getQueryCode() { return reply::String(successData(row().success), "queryCode"); }
};

class httpclient_submitQuestionExercise : public exercise_submission {
 public:
  explicit httpclient_submitQuestionExercise(const std::string& baseUrl)
      : exercise_submission(baseUrl, "httpclient_submitQuestionExercise", "relationId") {}
  std::string getExerciseId() { return reply::String(successData(row().success), "exerciseId"); }
};

class httpclient_submitEvaluationResult : public service_request {
 public:
  explicit httpclient_submitEvaluationResult(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_submitEvaluationResult") {}
  // The first, second and fourth values are not used; the data is sent percent-encoded twice.
  void setParams(int, int, int taskId, int, const std::string& data);
  // "data"."recordId"; 0 when it cannot be read.
  int getRecordId() { return reply::Int(successData(row().success), "recordId"); }
  // The record id into the first result row of the uuid; nothing for an empty uuid.
  void saveRecordId(const std::string& resultUuid, int recordId);
};

// Posted to the caller's address with the task marker in "paramData", always sent.
class httpclient_saveTaskPaperResult : public service_request {
 public:
  explicit httpclient_saveTaskPaperResult(const std::string& address)
      : service_request(address, "httpclient_saveTaskPaperResult") {}
  void setParams(const std::string& timestamp, int paperId, const std::string& questionContent,
                 const std::string& kept, int submitEvalMode, const std::string& paramData) {
    storePaper(timestamp, paperId, questionContent, kept, submitEvalMode);
    setField("paramData", "task@" + paramData);
  }
  std::string getMsg() { return replyMsg(); }
  int getData() { return dataInt(-1); }
};
