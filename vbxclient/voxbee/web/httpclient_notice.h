// The user's notices (kept in vbx_noticelist), menu (XML), count of new tests and the
// special-training list of a book.
#pragma once

#include <pugixml.hpp>

#include <cstdint>
#include <string>

#include "vbxclient/voxbee/web/service_request.h"

class httpclient_getNoticeList : public service_request {
 public:
  explicit httpclient_getNoticeList(const std::string& baseUrl) : service_request(baseUrl, "httpclient_getNoticeList") {}
  // Stored; none of them is sent.
  void setParams(int64_t sessionKey_, const std::string& text, int number) {
    sessionKey = std::to_string(sessionKey_);
    keptText = text;
    keptNumber = number;
  }
  // Stores the notices (a notice read or deleted here keeps those marks), sets noticeListJson to
  // the list as compact JSON and returns the number of unread notices; 0 and noticeListJson
  // untouched without a successful list.
  int saveNoticeList(std::string& noticeListJson);

 private:
  int keptNumber = 0;
};

class httpclient_getPCMenu : public service_request {
 public:
  explicit httpclient_getPCMenu(const std::string& baseUrl) : service_request(baseUrl, "httpclient_getPCMenu") {}
  void setUserId(int userId) { setField("userId", userId); }
  // The reply parses (once) as XML whose element "menu" holds a text or CDATA child.
  bool isSuccess() override;
  // The menu text, handed to the runner when it is not empty.
  bool getMenu(std::string& menuText);

 private:
  pugi::xml_document xml;
  bool parsedOnce = false;
  bool parsedOk = false;
};

class httpclient_getNewTestCount : public service_request {
 public:
  explicit httpclient_getNewTestCount(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getNewTestCount") {}
  void setParams(const std::string& sessionKey_, const std::string& timestamp) { keepSession(sessionKey_, timestamp); }
  // "data"."newTestCount"; 0 when it is not an integer. "code" is not looked at.
  int getNewTestCount() { return reply::Int(reply::ObjectMember(replyObject(), "data"), "newTestCount"); }
};

class httpclient_getSpecialTrainingList : public service_request {
 public:
  explicit httpclient_getSpecialTrainingList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getSpecialTrainingList") {}
  void setParams(int userId, int bookId) {
    setField("userId", userId);
    setField("bookId", bookId);
  }
  // "data" as compact JSON when the reply succeeds and "data" is an array.
  bool getDataJson(std::string& json);
};
