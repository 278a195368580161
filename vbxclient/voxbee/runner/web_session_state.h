// The web session of a login: credentials and tokens, the session key and its renewal, the user's
// profile, the last service code and time, score rules and the service's evaluation configuration.
// VbxRunner holds one and forwards its web-session members to it.
//
// Locks: the texts, the score rules and the renewer are under one mutex, the service time under
// another; both are leaves (neither is taken while the other is held, nothing is called under
// them). The numbers and flags are atomic. The renewer runs without a lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "vbxclient/voxbee/runner/score_formula.h"

namespace runner {

class WebSessionState {
 public:
  // Obtains a new session key, 0 when it cannot.
  using SessionKeyRenewer =
      std::function<int64_t(const std::string& user_name, const std::string& password, bool remember)>;

  WebSessionState() = default;
  WebSessionState(const WebSessionState&) = delete;
  WebSessionState& operator=(const WebSessionState&) = delete;

  // -1 before any login. A key of 0 is renewed first through the renewer, with the credentials of
  // the last login, when one is installed; a renewal that gives 0 stores nothing.
  int64_t GetSessionKey();
  void SetSessionKey(int64_t key) { session_key_.store(key); }
  void SetSessionKeyRenewer(SessionKeyRenewer renewer);
  // Kept in memory only, for the renewal.
  void SetLoginCredentials(const std::string& user_name, const std::string& password, bool remember);

  void SetVbxAccessToken(const std::string& token);
  std::string GetVbxAccessToken() const;
  void SetAccessToken(const std::string& token);
  std::string GetAccessToken() const;
  void SetLoginUuid(const std::string& uuid);
  std::string GetLoginUuid() const;
  void SetLoginSign(const std::string& sign);
  std::string GetLoginSign() const;
  // The start-up token; storing it empties the single-sign-on token, and conversely.
  void SetArgToken(const std::string& token);
  std::string GetArgToken() const;
  void ClearArgToken();
  void SetXxtToken(const std::string& token);
  std::string GetXxtToken() const;
  void ClearXxtToken();
  void SetLoggedIn(bool logged_in) { logged_in_.store(logged_in); }
  bool IsLoggedIn() const { return logged_in_.load(); }

  // The grade id is kept modulo 1000.
  void SetCurUserGradeId(int grade_id) { cur_user_grade_id_.store(grade_id % 1000); }
  int GetCurUserGradeId() const { return cur_user_grade_id_.load(); }
  void SetCurUserClassName(const std::string& text);
  std::string GetCurUserClassName() const;
  void SetCurUserName(const std::string& text);
  std::string GetCurUserName() const;
  void SetCurUserArea(const std::string& text);
  std::string GetCurUserArea() const;
  void SetCurUserCityId(const std::string& text);
  std::string GetCurUserCityId() const;
  void SetCurUserMsg(const std::string& text);
  std::string GetCurUserMsg() const;
  void SetCurUserOrderType(int order_type) { cur_user_order_type_.store(order_type); }
  int GetCurUserOrderType() const { return cur_user_order_type_.load(); }

  // The last top-level "code" of a service reply; 0 at start.
  void SetServerCode(int code) { server_code_.store(code); }
  int GetServerCode() const { return server_code_.load(); }
  // Keeps the first positive service time (seconds) with the local time of that moment;
  // GetServerTime is the local time corrected by their difference.
  void SetServerTime(int64_t seconds);
  int64_t GetServerTime() const;
  void SetDebugMode(bool on) { debug_mode_.store(on); }
  bool IsDebugMode() const { return debug_mode_.load(); }

  // Score rules by normalised word (trimmed, lower case; an empty word is not kept) and by unit
  // type (> 0); the default rule where none is kept.
  void SetWordScoreFormula(const std::string& word, const ScoreFormula& rule);
  void SetTypeScoreFormula(int unit_type, const ScoreFormula& rule);
  ScoreFormula GetWordScoreFormula(const std::string& word) const;
  ScoreFormula GetTypeScoreFormula(int unit_type) const;
  void ClearScoreRules();

  void SetTrelvAppKey(const std::string& key);
  void SetTrelvSecretKey(const std::string& key);
  void SetTrelvAppKeyOpen(const std::string& key);
  void SetTrelvSecretKeyOpen(const std::string& key);
  std::string GetTrelvAppKey() const;
  std::string GetTrelvSecretKey() const;
  std::string GetTrelvAppKeyOpen() const;
  std::string GetTrelvSecretKeyOpen() const;
  void SetXfSpeechEvaluationAppId(const std::string& app_id);
  std::string GetXfSpeechEvaluationAppId() const;
  void SetXfSpeechEvaluationForTaskEnable(bool on) { xf_task_enable_.store(on); }
  bool GetXfSpeechEvaluationForTaskEnable() const { return xf_task_enable_.load(); }
  void SetXfSpeechEvaluationForActivityEnable(bool on) { xf_activity_enable_.store(on); }
  bool GetXfSpeechEvaluationForActivityEnable() const { return xf_activity_enable_.load(); }
  void SetXfSpeechEvaluationForTrainingEnable(bool on) { xf_training_enable_.store(on); }
  bool GetXfSpeechEvaluationForTrainingEnable() const { return xf_training_enable_.load(); }
  void SetAppEvaluationDebug(bool on) { app_evaluation_debug_.store(on); }
  bool GetAppEvaluationDebug() const { return app_evaluation_debug_.load(); }

 private:
  void SetText(std::string& member, const std::string& text);
  std::string Text(const std::string& member) const;

  mutable std::mutex mutex_;
  std::string login_user_name_;
  std::string login_password_;
  bool login_remember_ = false;
  std::string vbx_access_token_;
  std::string access_token_;
  std::string login_uuid_;
  std::string login_sign_;
  std::string arg_token_;
  std::string xxt_token_;
  std::string cur_user_class_name_;
  std::string cur_user_name_;
  std::string cur_user_area_;
  std::string cur_user_city_id_;
  std::string cur_user_msg_;
  std::string trelv_app_key_;
  std::string trelv_secret_key_;
  std::string trelv_app_key_open_;
  std::string trelv_secret_key_open_;
  std::string xf_app_id_;
  std::map<std::string, ScoreFormula> word_rules_;
  std::map<int, ScoreFormula> type_rules_;
  SessionKeyRenewer session_key_renewer_;

  mutable std::mutex server_time_mutex_;
  int64_t server_time_ = 0;
  int64_t server_time_local_ = 0;

  std::atomic<int64_t> session_key_{-1};
  std::atomic<bool> logged_in_{false};
  std::atomic<int> cur_user_grade_id_{0};
  std::atomic<int> cur_user_order_type_{-1};
  std::atomic<int> server_code_{0};
  std::atomic<bool> debug_mode_{false};
  std::atomic<bool> xf_task_enable_{false};
  std::atomic<bool> xf_activity_enable_{false};
  std::atomic<bool> xf_training_enable_{false};
  std::atomic<bool> app_evaluation_debug_{false};
};

}  // namespace runner
