// A picture book's pages and its keyword, question and composition lists: the page text of the
// reading page, marked with the student's own recordings of a homework task, and the lists kept
// in the book's catalogue row.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/web/service_request.h"

// The local results of a homework task's activity (level 3 pages, 4 questions, 5 key words) by the
// 0-based position of the page or item; the first row of a position wins.
struct LocalPageResults {
  struct Result {
    double score = 0;
    std::string recordFile;
  };
  std::map<int, Result> byIndex;

  // Empty for a task id not above 0 or without the user's table.
  static LocalPageResults Read(int taskId, int level);
  // The result of a position that has a recording, else null.
  const Result* Find(int index) const;
};

// Changes the first catalogue row of the book (objId) and writes it; false without the user's
// database or the row, or when the write fails.
bool UpdatePictureBookRow(int objId, const std::function<void(sql::Record&)>& change);

class httpclient_getBookDetail : public service_request {
 public:
  explicit httpclient_getBookDetail(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getBookDetail") {}
  void setParams(const std::string& timestamp, int bookId, const std::string& paramData, int taskId);
  // The selected level's progress, stars and lists into the catalogue row of the level's id.
  bool saveData(bool clearFirst);
  const std::string& getProgressLevelList() const { return progressLevelList; }
  // {"bookInfo":..,"pageList":[pages]} with every page marked; "" after a failed reply.
  std::string getPageData();

 private:
  int taskId = 0;
  std::string progressLevelList;
};

class httpclient_getBookDetailSimple : public service_request {
 public:
  explicit httpclient_getBookDetailSimple(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getBookDetailSimple") {}
  void setParams(const std::string& timestamp, int bookId, const std::string& paramData);
  // The page text without local results.
  std::string getPageData();
};

// The keyword, question and composition lists: the whole "data" kept in the book's row.
class picture_book_list_request : public service_request {
 public:
  // The whole "data" into the list's column of the book's catalogue row.
  bool saveData();

 protected:
  picture_book_list_request(const std::string& baseUrl, std::string_view rowName, const char* column)
      : service_request(baseUrl, rowName), column(column) {}
  // The timestamp is kept, not sent: the body takes its own.
  void store(const std::string& timestamp, int bookId, int taskId);
  // The reply with the list's items marked by the local results of the level; the reply text
  // as it came when it holds no "data" object.
  std::string markedList(const char* list, int level, bool question);

 private:
  const char* column;
  int bookId = 0;
  int taskId = 0;
};

class httpclient_getBookKeywordList : public picture_book_list_request {
 public:
  explicit httpclient_getBookKeywordList(const std::string& baseUrl)
      : picture_book_list_request(baseUrl, "httpclient_getBookKeywordList", "keywordList") {}
  void setParams(const std::string& timestamp, int bookId, int taskId) { store(timestamp, bookId, taskId); }
  std::string getPageData() { return markedList("keywordList", 5, false); }
};

class httpclient_getBookQuestionList : public picture_book_list_request {
 public:
  explicit httpclient_getBookQuestionList(const std::string& baseUrl)
      : picture_book_list_request(baseUrl, "httpclient_getBookQuestionList", "questionList") {}
  void setParams(const std::string& timestamp, int bookId, int taskId) { store(timestamp, bookId, taskId); }
  std::string getPageData() { return markedList("questionList", 4, true); }
};

class httpclient_getBookCompositionList : public picture_book_list_request {
 public:
  explicit httpclient_getBookCompositionList(const std::string& baseUrl)
      : picture_book_list_request(baseUrl, "httpclient_getBookCompositionList", "compositionList") {}
  void setParams(const std::string& timestamp, int bookId) { store(timestamp, bookId, 0); }
};
