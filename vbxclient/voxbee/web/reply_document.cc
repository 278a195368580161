#include "vbxclient/voxbee/web/reply_document.h"

#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"

const rapidjson::Value* ReplyDocument::Root(const std::string& text) {
  if (!parsed_) {
    parsed_ = ParseJson(text, doc_);
  }
  return parsed_ ? &doc_ : nullptr;
}

const rapidjson::Value* ReplyDocument::Object(const std::string& text) {
  const rapidjson::Value* root = Root(text);
  return root != nullptr && root->IsObject() ? root : nullptr;
}

namespace reply {

const rapidjson::Value* Member(const rapidjson::Value* object, const char* name) {
  if (object == nullptr || !object->IsObject()) return nullptr;
  auto it = object->FindMember(name);
  return it == object->MemberEnd() ? nullptr : &it->value;
}

const rapidjson::Value* ObjectMember(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* v = Member(object, name);
  return v != nullptr && v->IsObject() ? v : nullptr;
}

bool HasInt(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* v = Member(object, name);
  return v != nullptr && v->IsInt();
}

int Int(const rapidjson::Value* object, const char* name, int fallback) {
  const rapidjson::Value* v = Member(object, name);
  return v != nullptr && v->IsInt() ? v->GetInt() : fallback;
}

bool IsInt64(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* v = Member(object, name);
  return v != nullptr && v->IsInt64();
}

int64_t Int64(const rapidjson::Value* object, const char* name, int64_t fallback) {
  const rapidjson::Value* v = Member(object, name);
  return v != nullptr && v->IsInt64() ? v->GetInt64() : fallback;
}

bool HasBool(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* v = Member(object, name);
  return v != nullptr && v->IsBool();
}

bool Bool(const rapidjson::Value* object, const char* name, bool fallback) {
  const rapidjson::Value* v = Member(object, name);
  return v != nullptr && v->IsBool() ? v->GetBool() : fallback;
}

bool HasString(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* v = Member(object, name);
  return v != nullptr && v->IsString();
}

std::string String(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* v = Member(object, name);
  return v != nullptr && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : std::string();
}

double Number(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* v = Member(object, name);
  return v != nullptr && v->IsNumber() ? v->GetDouble() : 0.0;
}

double NumberOrText(const rapidjson::Value* object, const char* name) {
  const rapidjson::Value* v = Member(object, name);
  if (v == nullptr) return 0.0;
  if (v->IsNumber()) return v->GetDouble();
  return v->IsString() ? ParseDouble(std::string_view(v->GetString(), v->GetStringLength())) : 0.0;
}

bool CodeIs(const rapidjson::Value* object, int code) {
  const rapidjson::Value* v = Member(object, "code");
  return v != nullptr && v->IsInt() && v->GetInt() == code;
}

}  // namespace reply
