// Activities and events: the home list and stage descriptions (kept in the user database), the
// event description, stage addresses, event paper results, the study-time notice and time log,
// points and the application reply.
#pragma once

#include <cstdint>
#include <string>

#include "vbxclient/voxbee/web/service_request.h"
#include "vbxclient/voxbee/web/table_writer.h"

// What a home-list or stage save tells beyond its success: whether the database failed (a
// missing user database is no fault).
class activity_save {
 public:
  bool databaseFault() const { return fault; }

 protected:
  bool saved(table_writer::Outcome outcome) {
    fault = outcome != table_writer::Outcome::kCommitted && outcome != table_writer::Outcome::kClosed;
    return table_writer::Committed(outcome);
  }

 private:
  bool fault = false;
};

class httpclient_getHomeActivity : public service_request, public activity_save {
 public:
  explicit httpclient_getHomeActivity(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getHomeActivity") {}
  // userId and reserved are kept, not sent.
  void setParams(int userId_, int reserved_, const std::string& timestamp) {
    userId = userId_;
    reserved = reserved_;
    setField("timestamp", timestamp);
  }
  // "data"."activityList" into vbx_activitylist, last element first; clearFirst also empties
  // vbx_activitystageinfo.
  bool saveData(bool clearFirst);

 private:
  int userId = 0;
  int reserved = 0;
};

class httpclient_getActivityListStage : public service_request, public activity_save {
 public:
  explicit httpclient_getActivityListStage(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getActivityListStage") {}
  // One stage id, or several joined by "," with isList.
  void setStage(const std::string& stageId, bool isList) {
    clearField(isList ? "stageId" : "stageIds");
    setField(isList ? "stageIds" : "stageId", stageId);
  }
  // The reply is a bare array.
  bool parseResponse() { return isSuccess(); }
  bool saveData(bool clearFirst);
};

class httpclient_getActivityListStageHistory : public service_request, public activity_save {
 public:
  explicit httpclient_getActivityListStageHistory(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getActivityListStageHistory") {}
  void setStageId(const std::string& stageId) { setField("stageId", stageId); }
  bool parseResponse() { return isSuccess(); }
  bool saveData(bool clearFirst);
};

// Posted to the result's own submission address.
class httpclient_saveEventPaperResult : public service_request {
 public:
  explicit httpclient_saveEventPaperResult(const std::string& address)
      : service_request(address, "httpclient_saveEventPaperResult") {}
  // The fourth text is kept, not sent.
  void setParams(const std::string& timestamp, int paperId, const std::string& questionContent,
                 const std::string& kept, int submitEvalMode, const std::string& paramData) {
    storePaper(timestamp, paperId, questionContent, kept, submitEvalMode);
    setField("paramData", "event@" + paramData);
  }
  // The reply's "msg", whatever its code.
  std::string getMsg() { return replyMsg(); }
  int getData() { return dataInt(-1); }
};

// The stored state of one stage, asked at the event's stage-cache query address.
class httpclient_activityEventRequest : public service_request {
 public:
  explicit httpclient_activityEventRequest(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_activityEventRequest") {}
  void setParams(const std::string& sessionKey_, const std::string& timestamp, const std::string& requestUrl,
                 const std::string& stageId, const std::string& eventId) {
    keepSession(sessionKey_, timestamp);
    setAddress(requestUrl);
    setField("stageId", stageId);
    setField("eventId", eventId);
  }
};

// Posted to the current event's limit-notice address with a new time id and uuid.
class httpclient_limitDurationPop : public service_request {
 public:
  explicit httpclient_limitDurationPop(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_limitDurationPop") {}
  std::string getPostData() override;
};

class httpclient_addActivityTimeLog : public service_request {
 public:
  explicit httpclient_addActivityTimeLog(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_addActivityTimeLog") {}
  // startTime is read at once by its leading decimal digits.
  void setParams(int duration, int type, int eventId, const std::string& startTime, int stageId);
  // "data" is the DES hex of the compact record; a new time id and uuid every call.
  std::string getPostData() override;

 private:
  std::string record;
};

class httpclient_getIntegrationValue : public service_request {
 public:
  explicit httpclient_getIntegrationValue(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_getIntegrationValue") {}
  // relationIds: item ids joined by "@".
  void setParams(int userId, int actionType_, const std::string& relationIds_) {
    actionType = actionType_;
    relationIds = relationIds_;
    setField("userId", userId);
    setField("actionType", actionType_);
    setField("relationIds", relationIds_);
  }
  // Stores the service's values plus the local unsent points and sets result to
  // "id:value;..." for the reported items, then the requested items it lacks; false only on a
  // database exception (result untouched).
  bool saveData(std::string& result);

 private:
  int actionType = 0;
  std::string relationIds;
};

class httpclient_getApply : public service_request {
 public:
  explicit httpclient_getApply(const std::string& baseUrl) : service_request(baseUrl, "httpclient_getApply") {}
  void setSessionKey(const std::string& key) { sessionKey = key; }
  bool getResult() { return isSuccess(); }
  // "data" as compact JSON under getResult; the whole reply otherwise.
  std::string getData();
};

// The event description at the ActUrl setting, whatever the constructor's base.
class httpclient_event : public service_request {
 public:
  explicit httpclient_event(const std::string& baseUrl) : service_request(baseUrl, "httpclient_event") {}
  void setParams(const std::string& sessionKey_, const std::string& timestamp, const std::string& eventCode) {
    keepSession(sessionKey_, timestamp);
    setField("eventCode", eventCode);
  }
};

// A stage address from the event description.
class httpclient_activityStageRequest : public service_request {
 public:
  explicit httpclient_activityStageRequest(const std::string& baseUrl)
      : service_request(baseUrl, "httpclient_activityStageRequest") {}
  void setParams(const std::string& sessionKey_, const std::string& timestamp, const std::string& stageUrl,
                 const std::string& stageId, const std::string& grade) {
    keepSession(sessionKey_, timestamp);
    setAddress(stageUrl);
    setField("stageId", stageId);
    setField("grade", grade);
  }
};
