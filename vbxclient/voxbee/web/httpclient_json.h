// The frame of the request classes whose reply is a JSON envelope: the reply document parsed on
// first use and the envelope readers the classes share. A class fills in its path, parameters
// and time-outs, and reads its own members.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/httpclient_abstract.h"
#include "vbxclient/voxbee/web/reply_document.h"

class httpclient_json : public httpclient_abstract {
 public:
  using httpclient_abstract::httpclient_abstract;

 protected:
  // The reply's root object, null when the reply is not a JSON object.
  const rapidjson::Value* replyObject() { return reply.Object(response); }
  // True when the root's "code" is the integer `code`.
  bool codeIs(int code) { return reply::CodeIs(replyObject(), code); }
  // "data" when the root's "code" is the integer `code` and "data" is an object, else null.
  const rapidjson::Value* dataWithCode(int code) {
    return codeIs(code) ? reply::ObjectMember(replyObject(), "data") : nullptr;
  }
  // "data"."result" is the bool true under the success code.
  bool dataResultWithCode(int code) { return reply::Bool(dataWithCode(code), "result"); }

  ReplyDocument reply;
};
