#include "vbxclient/voxbee/dispatch/query_params.h"

#include "platform/codepage/codepage.h"

namespace query {

bool Params::Parse(std::string_view utf8) {
  doc_.Parse(utf8.data(), utf8.size());
  return !doc_.HasParseError() && doc_.IsObject();
}

const rapidjson::Value* Params::Member(const char* name) const {
  if (!doc_.IsObject()) return nullptr;
  auto it = doc_.FindMember(name);
  return it == doc_.MemberEnd() ? nullptr : &it->value;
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

}  // namespace query
