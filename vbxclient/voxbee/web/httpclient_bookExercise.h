// The books for which the service holds exercise questions, kept in vbx_bookexercise.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

class httpclient_getExamQuestionExistBook : public service_request {
 public:
  explicit httpclient_getExamQuestionExistBook(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getExamQuestionExistBook") {}
  // Kept; none of them is sent.
  void setParams(const std::string& sessionKey_, const std::string& timestamp, const std::string& page_) {
    sessionKey = sessionKey_;
    keptTimestamp = timestamp;
    page = page_;
  }
  // The reply is a bare array of book ids.
  bool parseResponse() { return isSuccess(); }
  // One page, no stamp.
  int getTotalPage() { return 1; }
  std::string getTimestamp() { return ""; }
  // Adds a row per new id; a row already there stays as it is.
  bool saveData(bool clearFirst);

 private:
  std::string keptTimestamp;
  std::string page;
};
