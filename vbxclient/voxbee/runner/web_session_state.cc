#include "vbxclient/voxbee/runner/web_session_state.h"

#include <cctype>
#include <ctime>
#include <utility>

#include "vbxclient/voxbee/util/string_util.h"

namespace runner {
namespace {

std::string NormalizeWord(const std::string& word) {
  std::string key = Trim(word);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

int64_t WebSessionState::GetSessionKey() {
  int64_t key = session_key_.load();
  if (key != 0) return key;
  SessionKeyRenewer renewer;
  std::string user_name, password;
  bool remember = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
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

void WebSessionState::SetSessionKeyRenewer(SessionKeyRenewer renewer) {
  std::lock_guard<std::mutex> lock(mutex_);
  session_key_renewer_ = std::move(renewer);
}

void WebSessionState::SetLoginCredentials(const std::string& user_name, const std::string& password, bool remember) {
  std::lock_guard<std::mutex> lock(mutex_);
  login_user_name_ = user_name;
  login_password_ = password;
  login_remember_ = remember;
}

void WebSessionState::SetText(std::string& member, const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  member = text;
}

std::string WebSessionState::Text(const std::string& member) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return member;
}

#define VBX_TEXT_ACCESSORS(Setter, Getter, member)                                 \
  void WebSessionState::Setter(const std::string& text) { SetText(member, text); } \
  std::string WebSessionState::Getter() const { return Text(member); }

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

void WebSessionState::SetArgToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  arg_token_ = token;
  xxt_token_.clear();
}

std::string WebSessionState::GetArgToken() const { return Text(arg_token_); }

void WebSessionState::ClearArgToken() { SetText(arg_token_, ""); }

void WebSessionState::SetXxtToken(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  xxt_token_ = token;
  arg_token_.clear();
}

std::string WebSessionState::GetXxtToken() const { return Text(xxt_token_); }

void WebSessionState::ClearXxtToken() { SetText(xxt_token_, ""); }

void WebSessionState::SetServerTime(int64_t seconds) {
  if (seconds <= 0) return;
  std::lock_guard<std::mutex> lock(server_time_mutex_);
  if (server_time_ > 0) return;
  server_time_ = seconds;
  server_time_local_ = time(nullptr);
}

int64_t WebSessionState::GetServerTime() const {
  std::lock_guard<std::mutex> lock(server_time_mutex_);
  const int64_t now = time(nullptr);
  return server_time_ > 0 ? now + (server_time_ - server_time_local_) : now;
}

void WebSessionState::SetWordScoreFormula(const std::string& word, const ScoreFormula& rule) {
  std::string key = NormalizeWord(word);
  if (key.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  word_rules_[key] = rule;
}

void WebSessionState::SetTypeScoreFormula(int unit_type, const ScoreFormula& rule) {
  if (unit_type <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  type_rules_[unit_type] = rule;
}

ScoreFormula WebSessionState::GetWordScoreFormula(const std::string& word) const {
  std::string key = NormalizeWord(word);
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = word_rules_.find(key);
  return it == word_rules_.end() ? ScoreFormula{} : it->second;
}

ScoreFormula WebSessionState::GetTypeScoreFormula(int unit_type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = type_rules_.find(unit_type);
  return it == type_rules_.end() ? ScoreFormula{} : it->second;
}

void WebSessionState::ClearScoreRules() {
  std::lock_guard<std::mutex> lock(mutex_);
  word_rules_.clear();
  type_rules_.clear();
}

}  // namespace runner
