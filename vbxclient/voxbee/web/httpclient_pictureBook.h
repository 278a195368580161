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

// One page of the user's reading records, kept in vbx_pictureBookRecordCatalog.
class httpclient_getPictureBookRecord : public service_request {
 public:
  explicit httpclient_getPictureBookRecord(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getPictureBookRecord") {}
  // The timestamp is kept, not sent: the body takes its own.
  void setParams(const std::string& timestamp, const std::string& bookId, const std::string& page, int pageSize) {
    keptTimestamp = timestamp;
    setField("bookId", bookId);
    setField("page", page);
    setField("pageSize", pageSize);
  }
  // "data"."totalPage"; 0 when it cannot be read.
  int getTotalPage() { return reply::Int(successData(row().success), "totalPage", 0); }
  // Adds the records not stored yet (same record, book and user); stored ones stay as they are.
  bool saveData(bool clearFirst);

 private:
  std::string keptTimestamp;
};

// One reading record as the result page shows it: a follow-reading (type 3) or composition (type 7).
class httpclient_getPictureBookRecordDetail : public service_request {
 public:
  explicit httpclient_getPictureBookRecordDetail(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getPictureBookRecordDetail") {}
  void setParams(const std::string& timestamp, const std::string& recordId) {
    keptTimestamp = timestamp;
    setField("recordId", recordId);
  }
  // The book's pages with the record's page results in book order and the four averages; "" when
  // the reply holds no record.
  std::string getReadingDetail();
  // The record's score, level and detail with the composition list as a JSON text; "" without one.
  std::string getCompositionDetail();

 private:
  std::string keptTimestamp;
};

class httpclient_deletePictureBookRecord : public service_request {
 public:
  explicit httpclient_deletePictureBookRecord(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_deletePictureBookRecord") {}
  void setParams(const std::string& timestamp, const std::string& recordId) {
    keptTimestamp = timestamp;
    setField("recordId", recordId);
  }

 private:
  std::string keptTimestamp;
};

class httpclient_getBookCategoryList : public service_request {
 public:
  explicit httpclient_getBookCategoryList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getBookCategoryList") {}
  void setParams(const std::string& timestamp) { setField("timestamp", timestamp); }
};
