// The settings of key "Software\VbxTest" of the current user, kept in a per-user settings file
// "$XDG_CONFIG_HOME/VbxTest/settings.conf" (default "$HOME/.config"): one "Name=value" line per
// value, UTF-8 text. The program only reads it.
#pragma once

#include <string>

namespace registry {

// The file the values are read from.
std::string SettingsFilePath();

// Longest value that is read whole: 255 UTF-16 units and a terminating NUL fill 512 bytes.
inline constexpr size_t kMaxValueUnits = 255;

// Built-in values of the settings that have one; every base address ends with "/".
inline constexpr char kDefaultServerUrl[] = "https://gate.voxbee.example/";
inline constexpr char kDefaultApiUrl[] = "https://www.voxbee.example/";
inline constexpr char kDefaultActUrl[] = "https://act.voxbee.example/";
inline constexpr char kDefaultStudyLogUrl[] = "https://log.voxbee.example/";
inline constexpr char kDefaultOssBaseUrl[] = "https://res.voxbee.example/";
inline constexpr char kDefaultLegacyListServerUrl[] = "https://list.voxbee.example/";
inline constexpr char kDefaultSsoHost[] = "sso.voxbee.example";
inline constexpr char kDefaultOssEndpointHost[] = "oss.voxbee.example";
inline constexpr char kDefaultUnitResourceServer[] = "http://unit.voxbee.example";
inline constexpr char kDefaultEventHost[] = "act.voxbee.example";
inline constexpr char kDefaultLegacyEventHost[] = "act2.voxbee.example";
inline constexpr char kDefaultPromotionHost[] = "promo.voxbee.example";
// The cloud speech engine's account and server ("SonaloAppKey", "SonaloSecretKey", "SonaloServer").
inline constexpr char kDefaultSonaloAppKey[] = "k735";
inline constexpr char kDefaultSonaloSecretKey[] = "5c0e9d7ab8f34e61c2d07b9a4f6e8315";
inline constexpr char kDefaultSonaloServer[] = "wss://sonalo.voxbee.example";

// Reads a setting once per process (the first call of each name reads the file, later calls
// return the kept text, also from other threads); `fallback` when the value is empty.
std::string ReadSettingOnce(const std::string& name, const std::string& fallback);

}  // namespace registry

// One value of the key as ANSI text: "" when the file or the value is missing, or the value is
// longer than kMaxValueUnits. Reads the file at every call.
std::string ReadVbxTestRegValue(const std::string& value_name);

// The three service base addresses, read once per process; the built-in address when empty.
std::string ReadServerUrlSetting();
std::string ReadApiUrlSetting();
std::string ReadActUrlSetting();
// True exactly when "Debug" is "true"; read once per process.
bool ReadDebugSetting();

// Further addresses of the service, read once per process with their built-in defaults.
std::string ReadStudyLogUrlSetting();          // "StudyLogUrl": the study-log endpoint
std::string ReadOssBaseUrlSetting();           // "OssBaseUrl": object-storage base of recording URLs
std::string ReadLegacyListServerUrlSetting();  // "LegacyListServerUrl": the legacy list and review server
std::string ReadSsoHostSetting();              // "SsoHost": the single-sign-on host
std::string ReadOssEndpointHostSetting();      // "OssEndpointHost": object-storage endpoint told to the companion
std::string ReadUnitResourceServerSetting();   // "UnitResourceServer": the unit-resource server
std::string ReadEventHostSetting();            // "EventHost": host of the activity event pages (https)
std::string ReadLegacyEventHostSetting();      // "LegacyEventHost": the second host of those pages (http)
std::string ReadPromotionHostSetting();        // "PromotionHost": host of the contest promotion page (https)
