// The client's door to the engine-B library libtrelv.so: one handle, the configuration and
// start request of an evaluation, the recording fed from its data chunk, and a wait for the
// library's answer bounded by a setting. The resolvers turn the answer into page texts.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct trelv_handle;

namespace eval {

// The inputs of one evaluation; texts in the ANSI code page, JSON values as texts.
struct TrelvEvalRequest {
  std::string refText;
  std::string audioPath;
  int coreType = 0;
  std::string audioType = "wav";
  int qType = 0;
  std::string customizedPron;
  std::string keypoints;
  std::string keypointsWeight;
  std::string negativeRefText;
  std::string negativeKeypoints;
};

// The setting "TrelvEvalTimeout": seconds an evaluation waits for the library (default 60).
std::chrono::milliseconds TrelvWaitBoundSetting();

class TrelvEvaluationWrapper {
 public:
  // The process's wrapper.
  static TrelvEvaluationWrapper& Get();

  TrelvEvaluationWrapper();
  ~TrelvEvaluationWrapper();
  TrelvEvaluationWrapper(const TrelvEvaluationWrapper&) = delete;
  TrelvEvaluationWrapper& operator=(const TrelvEvaluationWrapper&) = delete;

  // The library's answer (UTF-8 JSON) for the request, "" when there is no handle or the start
  // is refused; after the wait bound the evaluation is cancelled and the library's time-out
  // report returned. Evaluations are serialised; the runner's result slot holds the answer.
  std::string Evaluate(const TrelvEvalRequest& request);

  void SetWaitBound(std::chrono::milliseconds bound);

  // The core type of an index ("" outside 0..8).
  static std::string GetCoreType(int index);

  // The library's callback; usrdata is the wrapper.
  static int OnEngineResult(const void* usrdata, const char* id, int type, const void* message, int size);

  // ---- Resolvers: each returns the error id in decimal for an error report, else "". ----
  static std::string WordResolve(const std::string& json, std::string& score, std::string& wordScores,
                                 std::string& error);
  static std::string WordResolve(const std::string& json, std::string& score, std::string& wordScores,
                                 std::string& error, std::string& recordId, int scoreField);
  static std::string sensResolve(const std::string& json, std::string& score, std::string& wordScores,
                                 std::string& error);
  static std::string sensResolve(const std::string& json, std::string& score, std::string& wordScores,
                                 std::string& error, std::string& recordId, int scoreField);
  static std::string sensResolve(const std::string& json, std::string& score, std::string& wordScores,
                                 std::string& error, std::string& recordId, std::map<std::string, int>& subScores);
  static std::string paraResolve(const std::string& json, std::string& score, std::string& detail,
                                 std::string& error);
  static std::string paraResolve(const std::string& json, std::string& score, std::string& detail,
                                 std::string& error, std::string& recordId);
  static std::string paraResolveEx(const std::string& json, std::string& score, std::string& detail,
                                   std::string& error);
  static std::string paraResolveEx(const std::string& json, std::string& score, std::string& detail,
                                   std::string& error, std::string& recordId);
  static std::string openResolve(const std::string& json, std::string& score, std::string& detail,
                                 std::string& error);
  static std::string openResolve(const std::string& json, std::string& score, std::string& detail,
                                 std::string& error, std::string& recordId, int scoreField);

 private:
  void OnMessage(const std::string& id, const std::string& message);

  std::mutex call_mutex_;  // held for a whole Evaluate
  trelv_handle* handle_ = nullptr;
  std::string config_;

  std::mutex mutex_;  // the running evaluation's token and answer
  std::condition_variable answered_;
  bool starting_ = false;
  std::string token_;
  std::vector<std::pair<std::string, std::string>> early_;  // messages before the token was known
  bool done_ = false;
  std::string answer_;
  std::chrono::milliseconds bound_;
};

// The configuration and start request texts the wrapper hands the library (UTF-8 JSON).
std::string TrelvConfigJson(const std::string& appKey, const std::string& secretKey, const std::string& dir);
std::string TrelvStartJson(const TrelvEvalRequest& request, int userId);

}  // namespace eval
