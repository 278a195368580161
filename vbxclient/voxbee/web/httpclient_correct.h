// Written homework corrections: image recognition, a correction record, the model of an
// exercise and the submitted content of a task. Signed with their own time id and uuid; the
// callers hand getRawResponse to the page.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

class httpclient_imgDiscern : public service_request {
 public:
  explicit httpclient_imgDiscern(const std::string& baseUrl) : service_request(baseUrl, "httpclient_imgDiscern") {}
  void setFilePath(const std::string& filePath) { setField("filePath", filePath); }
};

class httpclient_recordDetail : public service_request {
 public:
  explicit httpclient_recordDetail(const std::string& baseUrl) : service_request(baseUrl, "httpclient_recordDetail") {}
  void setParams(int taskId, int resultId) {
    setField("taskId", taskId);
    setField("resultId", resultId);
  }
};

class httpclient_viewModel : public service_request {
 public:
  explicit httpclient_viewModel(const std::string& baseUrl) : service_request(baseUrl, "httpclient_viewModel") {}
  void setParams(int taskId, int exerciseId) {
    setField("taskId", taskId);
    setField("exerciseId", exerciseId);
  }
};

class httpclient_submitCorrectTaskResult : public service_request {
 public:
  explicit httpclient_submitCorrectTaskResult(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_submitCorrectTaskResult") {}
  // Task type 7; data is percent-encoded as UTF-8 twice (a blank becomes "%2520").
  void setParams(int taskId, const std::string& data);
  // The reply's "msg" after a refusal; "" for a success or a reply that is not an object.
  std::string getErrorMsg() { return isSuccess() ? std::string() : replyMsg(); }
};
