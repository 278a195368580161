// The one frame of the school-service request classes: a row of the request table names the
// method, the address, the path, the time-outs, the plain flag, the keys in their order, where
// the timestamp and uuid come from and the success rule; the frame builds the URL and body
// from the row when the transfer asks for them. A class is a short subclass that names its row,
// stores its setter values as fields and adds its own readers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vbxclient/voxbee/web/httpclient_json.h"

// Where the request's address comes from.
enum class RequestAddress {
  kBase,       // the constructor's base URL
  kActUrl,     // the runner's ActUrl
  kSetter,     // an address stored by the class (setAddress)
  kLimitPop,   // the runner's limit-notice address of the current event
  kStudyLog,   // the runner's study-log endpoint
  kLegacyList, // the runner's legacy list server
  kResultUpdate,  // the runner's result-update address of the current event
};

// Where the key=value pairs go.
enum class RequestCarry {
  kQuery,     // address + path + "?" + pairs ("&" when the address holds a query already)
  kAmpQuery,  // address + path + "&" before every pair (the address holds a query already)
  kBody,      // the body; the URL is address + path
  kNone,      // nothing: the URL is address + path
};

enum class RequestStamp {
  kGiven,   // the field "timestamp" that the setter stored
  kUnique,  // the local time made unique, taken when the pairs are built
  kLocal,   // the local time, taken when the pairs are built
};

enum class RequestUuid { kLogin, kFresh };

struct RequestRow {
  const char* name;  // the class
  bool post;
  RequestAddress address;
  const char* path;
  int connectTimeout;
  int timeout;
  bool plain;
  RequestCarry carry;
  // Blank-separated keys in the order sent. "sign", "vbxAccessToken", "accessToken",
  // "machineId", "terminalType", "terminalVersion", "timestamp" and "uuid" are the frame's;
  // "name=value" is a constant; any other name is a field the setter stored, a name written
  // "?name" is left out while the field is unset, "!name" is the field even where the
  // frame has a value of that name, and "#name" is the field DES-encrypted (upper-case hex).
  const char* keys;
  RequestStamp stamp;
  RequestUuid uuid;
  ReplySuccess success;
  // With kQuery, the keys of a form body sent beside the query (fields and constants only).
  const char* bodyKeys = nullptr;
};

// A base address and a path with exactly one "/" between them (either alone when the other is empty).
std::string JoinUrl(const std::string& base, const std::string& path);

// A double in the stream's default form ("%g": 85.5, 100, 1e-05).
std::string ShortNumber(double value);
// True when the whole text is a JSON number (no blanks, no "+", no hexadecimal) whose value is a
// finite double.
bool IsFiniteJsonNumber(std::string_view text);

// The row of a class; every class of the frame has one (a missing row aborts).
const RequestRow& FindRequestRow(std::string_view name);
// Every row, for the tests.
std::vector<const RequestRow*> AllRequestRows();

class service_request : public httpclient_json {
 public:
  service_request(const std::string& baseUrl, std::string_view rowName);
  ~service_request() override = default;

  std::string getUrl() override;
  std::string getPostData() override;
  // The row's success rule.
  virtual bool isSuccess() { return replySucceeds(row_->success); }

  const RequestRow& row() const { return *row_; }
  // The parsed reply that callers read themselves; null when it is not a JSON object.
  const rapidjson::Value* document() { return replyObject(); }

 protected:
  void useRow(std::string_view rowName) { row_ = &FindRequestRow(rowName); }
  void setField(std::string_view name, std::string value);
  void setField(std::string_view name, int64_t value) { setField(name, std::to_string(value)); }
  void setField(std::string_view name, int value) { setField(name, std::to_string(value)); }
  // A double as a text stream writes it by default: six significant digits, no trailing zeros.
  void setNumber(std::string_view name, double value) { setField(name, ShortNumber(value)); }
  // The integer "data"; `fallback` when it is not one.
  int dataInt(int fallback) { return reply::Int(replyObject(), "data", fallback); }
  void clearField(std::string_view name);
  // The stored value; "" when unset.
  std::string field(std::string_view name) const;
  bool hasField(std::string_view name) const;
  void setAddress(std::string address) { address_ = std::move(address); }
  // The session key and timestamp of the common setters: the key is kept, never sent.
  void keepSession(const std::string& key, const std::string& timestamp) {
    sessionKey = key;
    setField("timestamp", timestamp);
  }

  int getTotalPage() { return totalPage(row_->success); }
  // The fields of the paper submissions (exam, event and homework papers); the fourth text is
  // kept, not sent.
  void storePaper(const std::string& timestamp, int paperId, const std::string& questionContent,
                  const std::string& kept, int submitEvalMode) {
    setField("timestamp", timestamp);
    setField("paperId", paperId);
    setField("questionContent", questionContent);
    keptText = kept;
    setField("submitEvalMode", submitEvalMode);
  }
  // The tail shared by the activity and practice results.
  void storeResult(float fraction, const std::string& UUID, const std::string& taskTime, int state, int fileNo,
                   const std::string& files) {
    setNumber("fraction", fraction);
    setField("UUID", UUID);
    setField("taskTime", taskTime);
    setField("state", state);
    setField("fileNo", fileNo);
    setField("files", files);
  }
  std::string keptText;

  std::string sessionKey;

 private:
  // The pairs of the row's keys, with a new timestamp and uuid where the row takes them.
  std::string pairs(std::string_view keys, bool ampersandFirst);
  std::string address() const;

  const RequestRow* row_;
  std::string address_;
  std::vector<std::pair<std::string, std::string>> fields_;
};
