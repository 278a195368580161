// The login record the browser process sends its renderers as "Process.LoginInfo": the one
// list of its eleven fields, its JSON text and its reader. Texts are ANSI here and UTF-8 in the
// JSON text.
#pragma once

#include <cstdint>
#include <string>

struct LoginInfo {
  int userId = 0;
  int64_t sessionKey = 0;
  std::string vbxAccessToken;
  std::string gradeName;
  std::string userName;
  std::string userArea;
  std::string userCityId;
  std::string moduleList;  // "mm": comma-separated "<module id>@<mask>"
  int orderType = 0;
  std::string userMsg;
  std::string ossInfo;  // "ossInfoStr": "<id>@<key>@<bucket>[@<host>]"
};

// A JSON object, members in the order above, written by a JSON writer.
std::string WriteLoginInfo(const LoginInfo& info);
// A missing or mistyped member reads as empty or 0. False (info untouched) when the text is no
// JSON object.
bool ReadLoginInfo(const std::string& json, LoginInfo& info);
