// The frame of the request classes whose reply is a JSON envelope: the reply document parsed on
// first use and the envelope readers the classes share. A class fills in its path, parameters
// and time-outs, and reads its own members.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/httpclient_abstract.h"
#include "vbxclient/voxbee/web/reply_document.h"

// How a reply counts as a success.
enum class ReplySuccess {
  kCode0,              // "code" is the integer 0
  kCode200,            // "code" is the integer 200
  kSuccessTrue,        // "success" is the bool true
  kResultTrue,         // "result" is the bool true
  kCode200DataResult,  // "code" 200 and "data"."result" the bool true
  kArray,              // the reply is a bare JSON array
  kXml,                // an XML document (never a JSON reply)
};

class httpclient_json : public httpclient_abstract {
 public:
  using httpclient_abstract::httpclient_abstract;

 protected:
  // The reply's root, null when the reply is not JSON.
  const rapidjson::Value* replyRoot() { return reply.Root(response); }
  // The reply's root object, null when the reply is not a JSON object.
  const rapidjson::Value* replyObject() { return reply.Object(response); }
  // The root when it is an array, else null.
  const rapidjson::Value* replyArray();
  // True when the root's "code" is the integer `code`.
  bool codeIs(int code) { return reply::CodeIs(replyObject(), code); }
  // "data" when the root's "code" is the integer `code` and "data" is an object, else null.
  const rapidjson::Value* dataWithCode(int code) {
    return codeIs(code) ? reply::ObjectMember(replyObject(), "data") : nullptr;
  }
  // "data"."result" is the bool true under the success code.
  bool dataResultWithCode(int code) { return reply::Bool(dataWithCode(code), "result"); }
  bool replySucceeds(ReplySuccess rule);
  // "data" when the reply succeeds by `rule` and "data" is an object, else null.
  const rapidjson::Value* successData(ReplySuccess rule) {
    return replySucceeds(rule) ? reply::ObjectMember(replyObject(), "data") : nullptr;
  }
  // "data"."totalPage" under the success rule; -1 when it is not an integer.
  int totalPage(ReplySuccess rule) { return reply::Int(successData(rule), "totalPage", -1); }
  // The root's "msg" text, whatever the code; "" when absent.
  std::string replyMsg() { return reply::String(replyObject(), "msg"); }
  // The root's "data" text under the rule; "" otherwise.
  std::string dataText(ReplySuccess rule) {
    return replySucceeds(rule) ? reply::String(replyObject(), "data") : std::string();
  }

  ReplyDocument reply;
};

// Compact JSON text (no blanks) of a value.
std::string CompactJson(const rapidjson::Value& value);
