// The web session the login establishes and the signed requests read: credentials and tokens,
// the session key, the user's profile texts, the last service code, the service time, request
// ids, the main curl handle pool, score rules and the service's evaluation configuration.
#include <rapidjson/document.h>

#include <cctype>
#include <cstdlib>
#include <ctime>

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

std::string NormalizeWord(const std::string& word) {
  std::string key = Trim(word);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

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

int64_t VbxRunner::GetSessionKey() {
  int64_t key = session_key_.load();
  if (key != 0) return key;
  SessionKeyRenewer renewer;
  std::string user_name, password;
  bool remember = false;
  {
    std::lock_guard<std::mutex> lock(web_session_mutex_);
    renewer = session_key_renewer_;
    user_name = login_user_name_;
    password = login_password_;
    remember = login_remember_;
  }
  if (!renewer) return key;
  int64_t renewed = renewer(user_name, password, remember);
  if (renewed != 0) session_key_.store(renewed);
  return session_key_.load();
}

void VbxRunner::SetSessionKey(int64_t key) { session_key_.store(key); }

void VbxRunner::SetSessionKeyRenewer(SessionKeyRenewer renewer) {
  std::lock_guard<std::mutex> lock(web_session_mutex_);
  session_key_renewer_ = std::move(renewer);
}

void VbxRunner::SetLoginCredentials(const std::string& user_name, const std::string& password, bool remember) {
  std::lock_guard<std::mutex> lock(web_session_mutex_);
  login_user_name_ = user_name;
  login_password_ = password;
  login_remember_ = remember;
}

#define VBX_TEXT_ACCESSORS(Setter, Getter, member)              \
  void VbxRunner::Setter(const std::string& text) {             \
    std::lock_guard<std::mutex> lock(web_session_mutex_);       \
    member = text;                                              \
  }                                                             \
  std::string VbxRunner::Getter() const {                       \
    std::lock_guard<std::mutex> lock(web_session_mutex_);       \
    return member;                                              \
  }

VBX_TEXT_ACCESSORS(SetVbxAccessToken, GetVbxAccessToken, vbx_access_token_)
VBX_TEXT_ACCESSORS(SetAccessToken, GetAccessToken, access_token_)
VBX_TEXT_ACCESSORS(SetLoginUuid, GetLoginUuid, login_uuid_)
VBX_TEXT_ACCESSORS(SetLoginSign, GetLoginSign, login_sign_)
VBX_TEXT_ACCESSORS(SetCurUserClassName, GetCurUserClassName, cur_user_class_name_)
VBX_TEXT_ACCESSORS(SetCurUserName, GetCurUserName, cur_user_name_)
VBX_TEXT_ACCESSORS(SetCurUserArea, GetCurUserArea, cur_user_area_)
VBX_TEXT_ACCESSORS(SetCurUserCityId, GetCurUserCityId, cur_user_city_id_)
VBX_TEXT_ACCESSORS(SetCurUserMsg, GetCurUserMsg, cur_user_msg_)
VBX_TEXT_ACCESSORS(SetTrelvAppKey, GetTrelvAppKey, trelv_app_key_)
VBX_TEXT_ACCESSORS(SetTrelvSecretKey, GetTrelvSecretKey, trelv_secret_key_)
VBX_TEXT_ACCESSORS(SetTrelvAppKeyOpen, GetTrelvAppKeyOpen, trelv_app_key_open_)
VBX_TEXT_ACCESSORS(SetTrelvSecretKeyOpen, GetTrelvSecretKeyOpen, trelv_secret_key_open_)
VBX_TEXT_ACCESSORS(SetXfSpeechEvaluationAppId, GetXfSpeechEvaluationAppId, xf_app_id_)

#undef VBX_TEXT_ACCESSORS

void VbxRunner::SetArgToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(web_session_mutex_);
  arg_token_ = token;
  xxt_token_.clear();
}

std::string VbxRunner::GetArgToken() const {
  std::lock_guard<std::mutex> lock(web_session_mutex_);
  return arg_token_;
}

void VbxRunner::ClearArgToken() {
  std::lock_guard<std::mutex> lock(web_session_mutex_);
  arg_token_.clear();
}

void VbxRunner::SetXxtToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(web_session_mutex_);
  xxt_token_ = token;
  arg_token_.clear();
}

std::string VbxRunner::GetXxtToken() const {
  std::lock_guard<std::mutex> lock(web_session_mutex_);
  return xxt_token_;
}

void VbxRunner::ClearXxtToken() {
  std::lock_guard<std::mutex> lock(web_session_mutex_);
  xxt_token_.clear();
}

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

void VbxRunner::SetServerTime(int64_t seconds) {
  if (seconds <= 0) return;
  std::lock_guard<std::mutex> lock(server_time_mutex_);
  if (server_time_ > 0) return;
  server_time_ = seconds;
  server_time_local_ = time(nullptr);
}

int64_t VbxRunner::GetServerTime() const {
  std::lock_guard<std::mutex> lock(server_time_mutex_);
  const int64_t now = time(nullptr);
  return server_time_ > 0 ? now + (server_time_ - server_time_local_) : now;
}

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
  std::string key = NormalizeWord(word);
  if (key.empty()) return;
  std::lock_guard<std::mutex> lock(web_session_mutex_);
  word_rules_[key] = rule;
}

void VbxRunner::SetTypeScoreFormula(int unit_type, const ScoreFormula& rule) {
  if (unit_type <= 0) return;
  std::lock_guard<std::mutex> lock(web_session_mutex_);
  type_rules_[unit_type] = rule;
}

ScoreFormula VbxRunner::GetWordScoreFormula(const std::string& word) const {
  std::string key = NormalizeWord(word);
  std::lock_guard<std::mutex> lock(web_session_mutex_);
  auto it = word_rules_.find(key);
  return it == word_rules_.end() ? ScoreFormula{} : it->second;
}

ScoreFormula VbxRunner::GetTypeScoreFormula(int unit_type) const {
  std::lock_guard<std::mutex> lock(web_session_mutex_);
  auto it = type_rules_.find(unit_type);
  return it == type_rules_.end() ? ScoreFormula{} : it->second;
}

void VbxRunner::ClearScoreRules() {
  std::lock_guard<std::mutex> lock(web_session_mutex_);
  word_rules_.clear();
  type_rules_.clear();
}

std::string VbxRunner::GetFirstCartoonDifficulty() {
  return WithSharedCaches([](SharedCaches& caches) { return FirstKey(caches.cartoonDifficulties); });
}

std::string VbxRunner::GetFirstCartoonVoiceType() {
  return WithSharedCaches([](SharedCaches& caches) { return FirstKey(caches.cartoonVoiceTypes); });
}

std::string VbxRunner::GetFirstCartoonFilmType() {
  return WithSharedCaches([](SharedCaches& caches) { return FirstKey(caches.cartoonFilmTypes); });
}
