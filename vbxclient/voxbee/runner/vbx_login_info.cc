#include "vbxclient/voxbee/runner/vbx_login_info.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/util/json_util.h"

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// The members in their order; a text member is ANSI in the value.
struct Member {
  const char* key;
  int LoginInfo::*int_field = nullptr;
  int64_t LoginInfo::*int64_field = nullptr;
  std::string LoginInfo::*text_field = nullptr;
};

constexpr Member kMembers[] = {
    {"userId", &LoginInfo::userId},
    {"sessionKey", nullptr, &LoginInfo::sessionKey},
    {"vbxAccessToken", nullptr, nullptr, &LoginInfo::vbxAccessToken},
    {"gradeName", nullptr, nullptr, &LoginInfo::gradeName},
    {"userName", nullptr, nullptr, &LoginInfo::userName},
    {"userArea", nullptr, nullptr, &LoginInfo::userArea},
    {"userCityId", nullptr, nullptr, &LoginInfo::userCityId},
    {"mm", nullptr, nullptr, &LoginInfo::moduleList},
    {"orderType", &LoginInfo::orderType},
    {"userMsg", nullptr, nullptr, &LoginInfo::userMsg},
    {"ossInfoStr", nullptr, nullptr, &LoginInfo::ossInfo},
};

}  // namespace

std::string WriteLoginInfo(const LoginInfo& info) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  for (const Member& m : kMembers) {
    w.Key(m.key);
    if (m.int_field) {
      w.Int(info.*m.int_field);
    } else if (m.int64_field) {
      w.Int64(info.*m.int64_field);
    } else {
      const std::string text = codepage::AnsiToUtf8(info.*m.text_field);
      w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    }
  }
  w.EndObject();
  return buffer.GetString();
}

bool ReadLoginInfo(const std::string& json, LoginInfo& info) {
  rapidjson::Document doc;
  if (!ParseJson(json, doc) || !doc.IsObject()) return false;
  LoginInfo read;
  for (const Member& m : kMembers) {
    auto it = doc.FindMember(m.key);
    if (it == doc.MemberEnd()) continue;
    const rapidjson::Value& v = it->value;
    if (m.int_field) {
      if (v.IsInt()) read.*m.int_field = v.GetInt();
    } else if (m.int64_field) {
      if (v.IsInt64()) read.*m.int64_field = v.GetInt64();
    } else if (v.IsString()) {
      read.*m.text_field = codepage::Utf8ToAnsi(std::string(v.GetString(), v.GetStringLength()));
    }
  }
  info = std::move(read);
  return true;
}
