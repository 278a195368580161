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

#include "platform/path/path.h"

struct trelv_handle;

namespace eval {

// The inputs of one evaluation; texts in the ANSI code page, JSON values as texts.
struct TrelvEvalRequest {
  std::string refText;
  bool refTextUtf8 = false;  // refText is UTF-8 as the page sent it, not the ANSI code page
  path::FsPath audioPath;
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

  // The library's answer (UTF-8 JSON) for the request, "" when no application is configured yet,
  // there is no handle or the start is refused; after the wait bound the evaluation is cancelled and the library's time-out
  // report returned. Evaluations are serialised; the runner's result slot holds the answer.
  std::string Evaluate(const TrelvEvalRequest& request);

  void SetWaitBound(std::chrono::milliseconds bound);

  // The core type of an index ("" outside 0..8).
  static std::string GetCoreType(int index);

  // The library's callback; usrdata is the wrapper.
  static int OnEngineResult(const void* usrdata, const char* id, int type, const void* message, int size);

  // ---- Resolvers: each returns the error id in decimal for an error report, kUnusableErrId for
  // an answer no score can be read from (both with the score "0.0" and the failure text),
  // else "". ----
  static constexpr int kUnusableErrId = -1;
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

// ---- Evaluations as the handlers make them ----

// The resolver an answer is read with; the record forms are used where there is one (the
// plain open resolver empties the error text on a result, the record form leaves it).
enum class TrelvResolver { kWord, kSentence, kSubScores, kPara, kParaEx, kOpen, kOpenRecord };

// The page texts of evaluations as the resolvers leave them.
struct TrelvScore {
  std::string score = "0";
  std::string detail;
  std::string error;
  std::string recordId;
  std::string errorCode;  // the last resolver's error id text ("" when the engine reported none)
  std::map<std::string, int> subScores;
  std::string json;  // the last answer
  double Value() const;
};

// A request of the handlers: no keypoints, the pronunciation "{}".
TrelvEvalRequest MakeTrelvRequest(const std::string& text, const path::FsPath& audioPath, int coreType, int qType = 0);

// Evaluates the request on the process's wrapper and resolves the answer into out; an evaluation
// that did not start gives "0.0" with the engine's not-started text ("测评引擎初始化失败").
void EvaluateInto(const TrelvEvalRequest& request, TrelvResolver resolver, TrelvScore& out, int scoreField = 0);
// Resolves out.json again.
void ResolveInto(TrelvResolver resolver, TrelvScore& out, int scoreField = 0);

// The request chooser: core type, qType and resolver of a reference text by its words, the
// recording's whole seconds and alternatives separated by "|".
struct TrelvLengthRule {
  bool alternativesOpen = false;  // a text with "|" is an open answer (qType 4 or 6)
  bool noWordsIsWord = false;     // an empty text is scored as a word
  int longWords = 200;            // from this many words the long kind
  bool longBySeconds = true;      // also from 90 seconds
  bool longIsOpen = false;        // the long kind is open.eval qType 0, else para.eval
};
struct TrelvChoice {
  int coreType = 8;
  int qType = 0;
  TrelvResolver resolver = TrelvResolver::kSentence;
  bool word = false;  // the word kind (the page's text as received)
  bool open = false;  // open.eval (the request's keypoints apply)
};
TrelvChoice ChooseTrelvRequest(const std::string& text, int words, double seconds, const TrelvLengthRule& rule);
// qType of alternatives "a|b": 4 when the first has more than 20 words, else 6.
int AlternativesQType(const std::string& text);

// How a test question's reference text is made plain for the engine.
enum class RefTextRule { kClean, kNormalize };  // CleanRefText or NormalizeRefText

// A test question's answer in the request's recording: read aloud (10) by the rule's choice,
// the word kind with the page's text as received (UTF-8, never through the ANSI code page); an
// open answer (11) against its answers; other types are not scored. pageText is UTF-8; the
// other kinds are cleaned by textRule in the ANSI code page. addSpace: a blank after a
// read-aloud text. Returns the qType of alternatives, else 0.
int ScoreQuestion(int questionType, const std::string& pageText, TrelvEvalRequest request, const TrelvLengthRule& rule,
                  bool addSpace, TrelvScore& out, RefTextRule textRule = RefTextRule::kClean);

// The configuration and start request texts the wrapper hands the library (UTF-8 JSON); the
// files of the folder are named by its own bytes.
std::string TrelvConfigJson(const std::string& appKey, const std::string& secretKey, const path::FsPath& dir);
std::string TrelvStartJson(const TrelvEvalRequest& request, int userId);

}  // namespace eval
