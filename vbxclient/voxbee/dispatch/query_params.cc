#include "vbxclient/voxbee/dispatch/query_params.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/util/json_util.h"

namespace query {

bool Params::Parse(std::string_view utf8) {
  return ParseJson(utf8, doc_) && doc_.IsObject();
}

const rapidjson::Value* MemberOf(const rapidjson::Value& object, const char* name) {
  if (!object.IsObject()) return nullptr;
  auto it = object.FindMember(name);
  return it == object.MemberEnd() ? nullptr : &it->value;
}

const rapidjson::Value* Params::Member(const char* name) const { return MemberOf(doc_, name); }

std::string ElementText(const rapidjson::Value& element, const char* name) {
  const rapidjson::Value* v = MemberOf(element, name);
  if (!v || !v->IsString()) return "";
  return codepage::Utf8ToAnsi(std::string_view(v->GetString(), v->GetStringLength()));
}

std::string ElementUtf8(const rapidjson::Value& element, const char* name) {
  const rapidjson::Value* v = MemberOf(element, name);
  return v && v->IsString() ? std::string(v->GetString(), v->GetStringLength()) : "";
}

double ElementNumber(const rapidjson::Value& element, const char* name) {
  const rapidjson::Value* v = MemberOf(element, name);
  return v && v->IsNumber() ? v->GetDouble() : 0;
}

bool Params::GetInt(const char* name, int& out) const {
  const rapidjson::Value* v = Member(name);
  if (!v || !v->IsInt()) return false;
  out = v->GetInt();
  return true;
}

bool Params::GetNumber(const char* name, double& out) const {
  const rapidjson::Value* v = Member(name);
  if (!v || !(v->IsDouble() || v->IsInt())) return false;
  out = v->GetDouble();
  return true;
}

bool Params::GetString(const char* name, std::string& ansi) const {
  const rapidjson::Value* v = Member(name);
  if (!v || !v->IsString()) return false;
  ansi = codepage::Utf8ToAnsi(std::string_view(v->GetString(), v->GetStringLength()));
  return true;
}

bool Params::HasArray(const char* name) const {
  const rapidjson::Value* v = Member(name);
  return v && v->IsArray();
}

bool Params::GetBool(const char* name, bool& out) const {
  const rapidjson::Value* v = Member(name);
  if (!v || !v->IsBool()) return false;
  out = v->GetBool();
  return true;
}

bool Params::HasObject(const char* name) const {
  const rapidjson::Value* v = Member(name);
  return v && v->IsObject();
}

std::string Params::CompactAnsi(const char* name) const {
  const rapidjson::Value* v = Member(name);
  if (!v) return "";
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  v->Accept(writer);
  return codepage::Utf8ToAnsi(std::string_view(out.GetString(), out.GetSize()));
}

}  // namespace query
