// Picture-book reading progress: page stars, finished levels and whole reading records, whose
// "data" travels DES-encrypted; a delivered record queues its pages' recordings for upload.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

// The object-storage bucket that receives the page recordings.
inline constexpr char kRecordingBucketUrl[] = "http://records.voxbee.example/";

class httpclient_getVersionList : public service_request {
 public:
  explicit httpclient_getVersionList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getVersionList") {}
  // The timestamp is kept, not sent: the body takes its own.
  void setParams(const std::string& timestamp) { keptText = timestamp; }
};

class httpclient_saveAndGetBookPageStar : public service_request {
 public:
  explicit httpclient_saveAndGetBookPageStar(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_saveAndGetBookPageStar") {}
  // The page record {"pageId":..,"timestamp":"..","score":..} is sent encrypted, the score text
  // (blanks around it dropped) as the JSON number it spells. False, nothing set, when the score
  // is not a JSON number of finite value.
  bool setParams(const std::string& timestamp, int pageId, const std::string& pageTimestamp,
                 const std::string& score, int bookId, const std::string& wordScoreDetail);
  int getMyBookTotalStar() { return dataMember("myBookTotalStar"); }
  int getCurrentAddStar() { return dataMember("currentAddStar"); }
  int getCurrentStar() { return dataMember("currentStar"); }
  int getMyTotalStar() { return dataMember("myTotalStar"); }
  std::string getPageRichText() { return reply::String(successData(row().success), "pageRichText"); }
  // The book's stars into its catalogue row; false after a failed reply or without the row.
  bool saveStar(int myStar, int myAllStar);

 private:
  int dataMember(const char* name) { return reply::Int(successData(row().success), name, 0); }
  int bookId = 0;
};

class httpclient_saveBookFinishProgress : public service_request {
 public:
  explicit httpclient_saveBookFinishProgress(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_saveBookFinishProgress") {}
  // The first text is ignored; the progress record is sent encrypted, the score in the "%g"
  // style. False, nothing set, when the score is not finite.
  bool setParams(const std::string& ignored, int bookId, int progress, const std::string& timestamp, double score,
                 int progressTotalStar, int progressGotStar);
  int getCurrentAddStar() { return dataMember("currentAddStar"); }
  int getMyTotalStar() { return dataMember("myTotalStar"); }
  int getProgressGotStar() { return dataMember("progressGotStar"); }
  int getProgressTotalStar() { return dataMember("progressTotalStar"); }

 private:
  int dataMember(const char* name) { return reply::Int(successData(row().success), name, 0); }
};

// One level of a book as one record, built from the user's submitted pages when the body is built.
class httpclient_saveUserPictureBookRecord : public service_request {
 public:
  explicit httpclient_saveUserPictureBookRecord(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_saveUserPictureBookRecord") {}
  void setParams(const std::string& timestamp, int bookId, int level);
  std::string getPostData() override;
  // Queues a result row per submitted page for the recording upload, in one transaction; a page
  // whose row still waits there is not queued again.
  bool saveResultRows();
  // The record as the body carries it before encryption.
  std::string recordJson();

 private:
  int bookId = 0;
  int level = 0;
};

class httpclient_saveUserPictureBookRecordActivity : public service_request {
 public:
  explicit httpclient_saveUserPictureBookRecordActivity(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_saveUserPictureBookRecordActivity") {}
  // Posted to `url` as given; the page's data is sent encrypted.
  void setParams(const std::string& timestamp, const std::string& eventId, const std::string& data,
                 const std::string& url, int level);
  int getRecordId() { return reply::Int(successData(row().success), "recordId", 0); }
};

class httpclient_saveUserPictureBookRecordZy : public service_request {
 public:
  explicit httpclient_saveUserPictureBookRecordZy(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_saveUserPictureBookRecordZy") {}
  // The first text is ignored; the page's data is sent encrypted.
  void setParams(const std::string& ignored, int taskId, int bookId, int level, const std::string& data);
  int getRecordId() { return reply::Int(successData(row().success), "recordId", 0); }
};
