// One page of the current or the finished tasks; the callers read "data" of the parsed reply.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

// The task lists (and the test lists) differ only by their row: the session key is kept, not sent.
class task_list_request : public service_request {
 public:
  void setParams(const std::string& sessionKey_, const std::string& timestamp, int page) {
    keepSession(sessionKey_, timestamp);
    setField("page", page);
  }
  using service_request::getTotalPage;

 protected:
  using service_request::service_request;
};

class httpclient_getCurrentTaskList : public task_list_request {
 public:
  explicit httpclient_getCurrentTaskList(const std::string& baseUrl)
      : task_list_request(baseUrl, "httpclient_getCurrentTaskList") {}
};

class httpclient_getHistoryTaskList : public task_list_request {
 public:
  explicit httpclient_getHistoryTaskList(const std::string& baseUrl)
      : task_list_request(baseUrl, "httpclient_getHistoryTaskList") {}
};
