// The web session the login establishes and the signed requests read: credentials and tokens,
// the session key, the user's profile texts, the last service code, the service time, request
// ids, the main curl handle pool, score rules and the service's evaluation configuration. The
// session's state is held in web_session_ (runner/web_session_state.h).
#include <rapidjson/document.h>

#include <cctype>
#include <cstdlib>
#include <utility>

#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/curl_pool.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

constexpr int kMainCurlPoolCapacity = 4;
constexpr char kWebSiteUrl[] = "http://www.voxbee.example/";

std::atomic<int> g_request_serial{0};
std::mutex g_unique_id_mutex;
int64_t g_last_unique_id = 0;

// Leading white space, digits up to the first other character; 0 without digits.
int64_t LeadingDecimal(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value > (INT64_MAX - 9) / 10) break;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// The first key of a cartoon map, "0" when it is empty.
std::string FirstKey(const std::map<std::string, std::string>& map) { return map.empty() ? "0" : map.begin()->first; }

}  // namespace

bool IsDefaultScoreFormula(const ScoreFormula& rule) {
  const ScoreFormula def;
  return rule.pvValue == def.pvValue && rule.wvValue == def.wvValue && rule.wcValue == def.wcValue &&
         rule.formula == def.formula;
}

void VbxRunner::ApplyLoginInfo(const LoginInfo& info) {
  SetOssInfoText(info.ossInfo);
  SetCurUserOrderType(info.orderType);
  SetCurUserMsg(info.userMsg);
  SetCurUserId(info.userId);
  SetSessionKey(info.sessionKey);
  SetVbxAccessToken(info.vbxAccessToken);
  SetLastLoginUserId(info.userId);
  SetLoggedIn(true);
  SetCurUserGradeName(info.gradeName);
  SetCurUserName(info.userName);
  SetCurUserArea(info.userArea);
  SetCurUserCityId(info.userCityId);
  SetUserModuleMasks(SplitString(info.moduleList, ",", false));
}

int64_t VbxRunner::GetSessionKey() { return web_session_.GetSessionKey(); }

void VbxRunner::SetSessionKey(int64_t key) { web_session_.SetSessionKey(key); }

void VbxRunner::SetSessionKeyRenewer(SessionKeyRenewer renewer) {
  web_session_.SetSessionKeyRenewer(std::move(renewer));
}

void VbxRunner::SetLoginCredentials(const std::string& user_name, const std::string& password, bool remember) {
  web_session_.SetLoginCredentials(user_name, password, remember);
}

#define VBX_TEXT_ACCESSORS(Setter, Getter)                                       \
  void VbxRunner::Setter(const std::string& text) { web_session_.Setter(text); } \
  std::string VbxRunner::Getter() const { return web_session_.Getter(); }

VBX_TEXT_ACCESSORS(SetVbxAccessToken, GetVbxAccessToken)
VBX_TEXT_ACCESSORS(SetAccessToken, GetAccessToken)
VBX_TEXT_ACCESSORS(SetLoginUuid, GetLoginUuid)
VBX_TEXT_ACCESSORS(SetLoginSign, GetLoginSign)
VBX_TEXT_ACCESSORS(SetArgToken, GetArgToken)
VBX_TEXT_ACCESSORS(SetXxtToken, GetXxtToken)
VBX_TEXT_ACCESSORS(SetCurUserClassName, GetCurUserClassName)
VBX_TEXT_ACCESSORS(SetCurUserName, GetCurUserName)
VBX_TEXT_ACCESSORS(SetCurUserArea, GetCurUserArea)
VBX_TEXT_ACCESSORS(SetCurUserCityId, GetCurUserCityId)
VBX_TEXT_ACCESSORS(SetCurUserMsg, GetCurUserMsg)
VBX_TEXT_ACCESSORS(SetTrelvAppKey, GetTrelvAppKey)
VBX_TEXT_ACCESSORS(SetTrelvSecretKey, GetTrelvSecretKey)
VBX_TEXT_ACCESSORS(SetTrelvAppKeyOpen, GetTrelvAppKeyOpen)
VBX_TEXT_ACCESSORS(SetTrelvSecretKeyOpen, GetTrelvSecretKeyOpen)
VBX_TEXT_ACCESSORS(SetXfSpeechEvaluationAppId, GetXfSpeechEvaluationAppId)

#undef VBX_TEXT_ACCESSORS

void VbxRunner::ClearArgToken() { web_session_.ClearArgToken(); }

void VbxRunner::ClearXxtToken() { web_session_.ClearXxtToken(); }

void VbxRunner::UserLogout() {
  SendExamMessage(2, "{\"userId\": " + std::to_string(GetUserId()) + "}");
  ClearLogin();
}

void VbxRunner::ClearLogin() {
  SetLoggedIn(false);
  ClearArgToken();
  ClearXxtToken();
}

void VbxRunner::CheckServerResponse(const std::string& reply) {
  rapidjson::Document doc;
  if (!ParseJson(reply, doc) || !doc.IsObject()) return;
  auto code = doc.FindMember("code");
  if (code != doc.MemberEnd() && code->value.IsInt()) SetServerCode(code->value.GetInt());
}

void VbxRunner::SetServerTime(int64_t seconds) { web_session_.SetServerTime(seconds); }

int64_t VbxRunner::GetServerTime() const { return web_session_.GetServerTime(); }

int VbxRunner::NextRequestSerial() { return g_request_serial.fetch_add(1) + 1; }

std::string VbxRunner::MakeUniqueTimeId(std::string& time_text) {
  std::lock_guard<std::mutex> lock(g_unique_id_mutex);
  const int64_t candidate = LeadingDecimal(time_text);
  if (candidate > g_last_unique_id) {
    g_last_unique_id = candidate;
  } else {
    g_last_unique_id += 1;
    time_text = std::to_string(g_last_unique_id);
  }
  return time_text;
}

std::string VbxRunner::GetWebSiteUrl() { return kWebSiteUrl; }

void VbxRunner::CurlPoolDeleter::operator()(CurlPool* pool) const { CurlPoolFree(pool); }

void VbxRunner::StartMainCurlPool() {
  std::lock_guard<std::mutex> lock(curl_pool_mutex_);
  OpenMainCurlPoolLocked();
}

// Both processes open the pool at the first handle asked for: no page needs it before its first paint.
void VbxRunner::StartMainCurlPoolOnDemand() {
  std::lock_guard<std::mutex> lock(curl_pool_mutex_);
  curl_pool_on_demand_ = true;
}

void VbxRunner::OpenMainCurlPoolLocked() {
  if (main_curl_pool_) return;
  main_curl_pool_.reset(CurlPoolCreate(kMainCurlPoolCapacity));
  if (main_curl_pool_) CurlPoolStart(main_curl_pool_.get());
}

void VbxRunner::StopMainCurlPool() {
  std::lock_guard<std::mutex> lock(curl_pool_mutex_);
  curl_pool_on_demand_ = false;
  main_curl_pool_.reset();
}

CURL* VbxRunner::GetCurlHandle() {
  std::lock_guard<std::mutex> lock(curl_pool_mutex_);
  if (curl_pool_on_demand_) OpenMainCurlPoolLocked();
  CURL* handle = nullptr;
  if (!main_curl_pool_ || !CurlPoolAcquire(main_curl_pool_.get(), &handle)) return nullptr;
  return handle;
}

bool VbxRunner::ReleaseCurlHandle(CURL* handle) {
  std::lock_guard<std::mutex> lock(curl_pool_mutex_);
  return main_curl_pool_ && CurlPoolRelease(main_curl_pool_.get(), handle);
}

void VbxRunner::SetWordScoreFormula(const std::string& word, const ScoreFormula& rule) {
  web_session_.SetWordScoreFormula(word, rule);
}

void VbxRunner::SetTypeScoreFormula(int unit_type, const ScoreFormula& rule) {
  web_session_.SetTypeScoreFormula(unit_type, rule);
}

ScoreFormula VbxRunner::GetWordScoreFormula(const std::string& word) const {
  return web_session_.GetWordScoreFormula(word);
}

ScoreFormula VbxRunner::GetTypeScoreFormula(int unit_type) const { return web_session_.GetTypeScoreFormula(unit_type); }

void VbxRunner::ClearScoreRules() { web_session_.ClearScoreRules(); }

std::string VbxRunner::GetFirstCartoonDifficulty() {
  return WithSharedCaches([](SharedCaches& caches) { return FirstKey(caches.cartoonDifficulties); });
}

std::string VbxRunner::GetFirstCartoonVoiceType() {
  return WithSharedCaches([](SharedCaches& caches) { return FirstKey(caches.cartoonVoiceTypes); });
}

std::string VbxRunner::GetFirstCartoonFilmType() {
  return WithSharedCaches([](SharedCaches& caches) { return FirstKey(caches.cartoonFilmTypes); });
}
