// The listening-and-speaking exam catalogue: categories, papers of a category, one paper, the
// user's sat papers and one of them. The callers hand the reply text on with getResponse.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

class httpclient_getPaperCategoryList : public service_request {
 public:
  explicit httpclient_getPaperCategoryList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getPaperCategoryList") {}
  void setParams(const std::string& sessionKey_, const std::string& timestamp) {
    keepSession(sessionKey_, timestamp);
  }
};

class httpclient_getPaperList : public service_request {
 public:
  explicit httpclient_getPaperList(const std::string& baseUrl) : service_request(baseUrl, "httpclient_getPaperList") {}
  void setParams(const std::string& sessionKey_, const std::string& timestamp, int categoryId, int page) {
    keepSession(sessionKey_, timestamp);
    setField("categoryId", categoryId);
    setField("page", page);
  }
  using service_request::getTotalPage;
};

class httpclient_getPaperDetail : public service_request {
 public:
  explicit httpclient_getPaperDetail(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getPaperDetail") {}
  void setParams(const std::string& sessionKey_, const std::string& timestamp, int paperId, int comeFrom) {
    keepSession(sessionKey_, timestamp);
    setField("paperId", paperId);
    setField("comeFrom", comeFrom);
  }
};

class httpclient_getPaperHistoryList : public service_request {
 public:
  explicit httpclient_getPaperHistoryList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getPaperHistoryList") {}
  void setParams(const std::string& timestamp, int page) {
    setField("timestamp", timestamp);
    setField("page", page);
  }
  using service_request::getTotalPage;
};

class httpclient_getPaperHistoryDetail : public service_request {
 public:
  explicit httpclient_getPaperHistoryDetail(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getPaperHistoryDetail") {}
  void setParams(const std::string& timestamp, int resultId) {
    setField("timestamp", timestamp);
    setField("resultId", resultId);
  }
};
