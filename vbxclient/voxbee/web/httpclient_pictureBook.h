// The picture-book catalogue (kept in vbx_pictureBookCatalog) and its categories.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

class httpclient_getPictureBookList : public service_request {
 public:
  explicit httpclient_getPictureBookList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getPictureBookList") {}
  // The category id is sent as "gradeId@" + (its leading number + 1003).
  void setParams(const std::string& timestamp, const std::string& categoryId, const std::string& versionId);
  // The books of every group's "bookList"; a book stored again loses its page, question,
  // keyword and composition lists.
  bool saveData(bool clearFirst);
};

class httpclient_getBookCategoryList : public service_request {
 public:
  explicit httpclient_getBookCategoryList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getBookCategoryList") {}
  void setParams(const std::string& timestamp) { setField("timestamp", timestamp); }
};
