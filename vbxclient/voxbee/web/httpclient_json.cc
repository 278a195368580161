#include "vbxclient/voxbee/web/httpclient_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

const rapidjson::Value* httpclient_json::replyArray() {
  const rapidjson::Value* root = replyRoot();
  return root != nullptr && root->IsArray() ? root : nullptr;
}

bool httpclient_json::replySucceeds(ReplySuccess rule) {
  switch (rule) {
    case ReplySuccess::kCode0: return codeIs(0);
    case ReplySuccess::kCode200: return codeIs(200);
    case ReplySuccess::kSuccessTrue: return reply::Bool(replyObject(), "success");
    case ReplySuccess::kResultTrue: return reply::Bool(replyObject(), "result");
    case ReplySuccess::kCode200DataResult: return dataResultWithCode(200);
    case ReplySuccess::kArray: return replyArray() != nullptr;
    case ReplySuccess::kXml: return false;
  }
  return false;
}

std::string CompactJson(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}
