// The tests set for the user with their papers and the results of tests taken (legacy list
// server, kept in the user database), and the current and finished tests (callers read them).
#pragma once

#include <string>

#include "vbxclient/voxbee/web/httpclient_taskList.h"
#include "vbxclient/voxbee/web/service_request.h"

// The two legacy lists share their parameters and readers.
class legacy_list_request : public service_request {
 public:
  void setParams(const std::string& sessionKey_, const std::string& timestamp, const std::string& pageNum) {
    keepSession(sessionKey_, timestamp);
    setField("sessionKey", sessionKey_);
    setField("pageNum", pageNum);
  }
  // The top-level "result" is the bool true.
  bool getResult() { return isSuccess(); }
  // The top-level "totalPage" and "timestamp" under getResult.
  int getTotalPage() { return reply::Int(getResult() ? replyObject() : nullptr, "totalPage", -1); }
  std::string getTimestamp() { return getResult() ? reply::String(replyObject(), "timestamp") : ""; }

 protected:
  using service_request::service_request;
};

class httpclient_testlist : public legacy_list_request {
 public:
  explicit httpclient_testlist(const std::string& baseUrl) : legacy_list_request(baseUrl, "httpclient_testlist") {}
  // The tests of "taskList" into vbx_testTimeInfo and their papers into vbx_evaluation.
  bool saveData(bool firstPage);
};

class httpclient_getPaperResultList : public legacy_list_request {
 public:
  explicit httpclient_getPaperResultList(const std::string& baseUrl)
      : legacy_list_request(baseUrl, "httpclient_getPaperResultList") {}
  // Adds the results of "resultList" to vbx_evaluationScore; a stored result stays as it is.
  bool saveData(bool firstPage);
};

// The current and the finished tests share the task lists' body and readers.
class httpclient_getHistoryTestList : public task_list_request {
 public:
  explicit httpclient_getHistoryTestList(const std::string& baseUrl)
      : task_list_request(baseUrl, "httpclient_getHistoryTestList") {}
};

class httpclient_getCurrentTestList : public task_list_request {
 public:
  explicit httpclient_getCurrentTestList(const std::string& baseUrl)
      : task_list_request(baseUrl, "httpclient_getCurrentTestList") {}
};
