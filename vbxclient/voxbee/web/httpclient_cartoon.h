// Cartoon clips for dubbing: albums and the clips of one album, the filter vocabularies, the
// (filtered) clip catalogue, the roles of one clip and the user's own dubbing results.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

class httpclient_getCartoonAlbumList : public service_request {
 public:
  explicit httpclient_getCartoonAlbumList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getCartoonAlbumList") {}
  void setParams(const std::string& sessionKey_, const std::string& timestamp, const std::string& page) {
    keepSession(sessionKey_, timestamp);
    setField("page", page);
  }
  using service_request::getTotalPage;
  // The page's albums into vbx_cartoonAlbumList, emptied first with clearFirst.
  bool saveData(bool clearFirst);
};

class httpclient_getCartoonListByAlbumId : public service_request {
 public:
  explicit httpclient_getCartoonListByAlbumId(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getCartoonListByAlbumId") {}
  void setParams(const std::string& sessionKey_, const std::string& timestamp, const std::string& albumId) {
    keepSession(sessionKey_, timestamp);
    setField("albumId", albumId);
  }
  // The album's clips into vbx_filmtrackNewcatalog, marked with the album; clearFirst has no effect.
  bool saveData(bool clearFirst);
};

class httpclient_getCartoonParams : public service_request {
 public:
  explicit httpclient_getCartoonParams(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getCartoonParams") {}
  // The third text is kept, not sent.
  void setParams(const std::string& sessionKey_, const std::string& timestamp, const std::string& third) {
    keepSession(sessionKey_, timestamp);
    keptText = third;
  }
  // Adds the three vocabularies to the runner's caches; a value already there keeps its name.
  void saveParams();
};

class httpclient_getCartoonList : public service_request {
 public:
  explicit httpclient_getCartoonList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getCartoonList") {}
  void setParams(const std::string& sessionKey_, const std::string& timestamp, const std::string& page,
                 const std::string& difficulty_, const std::string& voiceType_, const std::string& filmType_) {
    keepSession(sessionKey_, timestamp);
    setField("page", page);
    difficulty = difficulty_;
    voiceType = voiceType_;
    filmType = filmType_;
  }
  // Rewrites the filters (a negative difficulty or voice type and a film type of 0 or less
  // become empty) unless all three are empty.
  std::string getUrl() override;
  // The top-level "result" is the bool true.
  bool getResult() { return replySucceeds(ReplySuccess::kResultTrue); }
  using service_request::getTotalPage;
  // The top-level "timestamp" text under getResult.
  std::string getTimestamp() { return getResult() ? reply::String(replyObject(), "timestamp") : ""; }
  bool saveData(bool clearFirst);
  // As saveData without clearing, also storing the voice and film types as getUrl left them.
  bool saveFilteredData();

 private:
  std::string difficulty;
  std::string voiceType;
  std::string filmType;
};

class httpclient_getCartoonDubRoles : public service_request {
 public:
  explicit httpclient_getCartoonDubRoles(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getCartoonDubRoles") {}
  void setParams(const std::string& timestamp, int id) {
    setField("timestamp", timestamp);
    setField("id", id);
  }
  // "data" when it is a text and the reply succeeds.
  std::string getData() { return dataText(ReplySuccess::kCode0); }
};

// List mode (no result uuid): one page of the results, saved into vbx_filmMyDubUpload; result
// mode: the one result with the uuid.
class httpclient_getMyCartoonDubResultList : public service_request {
 public:
  explicit httpclient_getMyCartoonDubResultList(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getMyCartoonDubResultList") {}
  void setListParams(const std::string& sessionKey_, const std::string& timestamp, const std::string& page_,
                     const std::string& paramData_) {
    keepSession(sessionKey_, timestamp);
    page = page_;
    paramData = paramData_;
  }
  void setResultParams(const std::string& sessionKey_, const std::string& timestamp, const std::string& resultUuid_) {
    keepSession(sessionKey_, timestamp);
    resultUuid = resultUuid_;
  }
  std::string getUrl() override;
  using service_request::getTotalPage;
  // The one result's video address and score; "" and 0 unless "dataList" holds exactly one.
  std::string getVideoUrl();
  double getScore();
  bool saveData(bool clearFirst);

 private:
  const rapidjson::Value* onlyResult();

  std::string page;
  std::string paramData;
  std::string resultUuid;
};
