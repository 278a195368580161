/*
 * Looks up named values in a per-user text file and hands them out as ANSI strings.
 * ReadVbxTestRegValue scans the file afresh at every call; ReadSettingOnce puts a process-wide map
 * in front of it, and the accessors at the end go through that map with their own default. An edit
 * of the file therefore shows at once in the raw read, but in an accessor only if its name has not
 * been asked for yet.
 */
#include "platform/registry/registry.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/codepage/codepage.h"

namespace registry {

std::string SettingsFilePath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  // A relative or empty XDG_CONFIG_HOME counts as unset. With HOME unset too, the path becomes
  // "/.config/VbxTest/settings.conf".
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home != nullptr ? home : "") + "/.config";
  }
  return base + "/VbxTest/settings.conf";
}

std::string ReadSettingOnce(const std::string& name, const std::string& fallback) {
  static std::mutex mutex;
  static std::map<std::string, std::string> kept;
  // Held across the file read as well, so threads asking for the same name at once cause one read
  // and get the same text.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = kept.find(name);
  if (it != kept.end()) return it->second;
  std::string value = ReadVbxTestRegValue(name);
  if (value.empty()) value = fallback;
  // A fallback is kept like a stored value, so the first call's fallback for a name holds for the
  // rest of the process.
  return kept.emplace(name, std::move(value)).first->second;
}

}  // namespace registry

std::string ReadVbxTestRegValue(const std::string& value_name) {
  std::ifstream file(registry::SettingsFilePath(), std::ios::binary);
  if (!file) return "";
  const std::string wanted = codepage::AnsiToUtf8(value_name);
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t eq = line.find('=');
    // The whole name before the first '=' must match, case included: "Name=a=b" has eq 4 and
    // yields "a=b". The first matching line decides.
    if (eq == std::string::npos || line.compare(0, eq, wanted) != 0) continue;
    std::u16string units = codepage::WideToUtf16(codepage::Utf8ToWide(line.substr(eq + 1)));
    // Counted in UTF-16 units, not bytes; a longer value ends the search, so a later line of the
    // same name is not tried.
    if (units.size() > registry::kMaxValueUnits) return "";
    // Cuts the value at its first NUL, if it holds one.
    units.resize(std::char_traits<char16_t>::length(units.c_str()));
    return codepage::WideToAnsi(codepage::Utf16ToWide(units));
  }
  return "";
}

std::string ReadServerUrlSetting() { return registry::ReadSettingOnce("ServerUrl", registry::kDefaultServerUrl); }
std::string ReadApiUrlSetting() { return registry::ReadSettingOnce("ApiUrl", registry::kDefaultApiUrl); }
std::string ReadActUrlSetting() { return registry::ReadSettingOnce("ActUrl", registry::kDefaultActUrl); }
bool ReadDebugSetting() { return registry::ReadSettingOnce("Debug", "") == "true"; }

std::string ReadStudyLogUrlSetting() {
  return registry::ReadSettingOnce("StudyLogUrl", registry::kDefaultStudyLogUrl);
}
std::string ReadOssBaseUrlSetting() { return registry::ReadSettingOnce("OssBaseUrl", registry::kDefaultOssBaseUrl); }
std::string ReadLegacyListServerUrlSetting() {
  return registry::ReadSettingOnce("LegacyListServerUrl", registry::kDefaultLegacyListServerUrl);
}
std::string ReadSsoHostSetting() { return registry::ReadSettingOnce("SsoHost", registry::kDefaultSsoHost); }
std::string ReadOssEndpointHostSetting() {
  return registry::ReadSettingOnce("OssEndpointHost", registry::kDefaultOssEndpointHost);
}
std::string ReadPromotionHostSetting() {
  return registry::ReadSettingOnce("PromotionHost", registry::kDefaultPromotionHost);
}
std::string ReadEventHostSetting() { return registry::ReadSettingOnce("EventHost", registry::kDefaultEventHost); }
std::string ReadLegacyEventHostSetting() {
  return registry::ReadSettingOnce("LegacyEventHost", registry::kDefaultLegacyEventHost);
}
std::string ReadUnitResourceServerSetting() {
  return registry::ReadSettingOnce("UnitResourceServer", registry::kDefaultUnitResourceServer);
}
