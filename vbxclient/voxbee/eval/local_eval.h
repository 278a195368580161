// The local HMM engine as the evaluation handlers use it: made ready once, one sentence
// evaluation under the service's score rules, and the item scoring of exam parts. Every whole
// engine sequence holds localengine::ScoringLock; none of these may be called with it held.
#pragma once

#include <string>
#include <vector>

#include "platform/path/path.h"

namespace eval {

// The page texts of the evaluations (ANSI code page).
const std::string& EngineNotReadyText();   // "测评引擎初始化失败"
// "测评异常 错误码 <code>", with the log line "测评异常, err <code>".
std::string EvalExceptionText(int code);
// "测评异常:测评结果无法识别": an engine's answer no score can be read from (empty, cut, not
// JSON, no integer score), a failure as an engine error is.
const std::string& UnusableAnswerText();

// True when the runner records the engine as ready; otherwise initialises it with the
// application folder's "zefhmms.dll" (three tries 200 ms apart) and records the outcome.
bool EnsureLocalEngine();

// Words of a text: pieces between blanks, empty ones dropped.
int CountWords(const std::string& text);

// One scorable recording of an exam item: its full marks and candidate sentence indices.
struct Mp3RecItem {
  double recScore = -1;
  std::vector<int> senIds;
};

struct SentenceOptions {
  bool wordCorrectCheck = false;  // the rule's word-correct limit may zero the score
  bool wordScores = false;        // the word-score text is made
};

struct SentenceOutcome {
  float score = 0;         // converted, 0..100
  std::string wordScores;  // when asked for
  std::string error;       // "" unless the engine call failed
};

// One recording against sentence `index` of the sentence file: load, rule, thresholds, trim,
// evaluate, word checks, clear (under the scoring lock), then the conversion. The samples are
// the caller's copy and are trimmed in place.
SentenceOutcome EvaluateSentence(std::vector<short> samples, const path::FsPath& sentenceFile, int index,
                                 const SentenceOptions& options);

// The best of the item's sentences scaled to its full marks, "%.1f"; "0.0" when the engine is
// not ready (error left alone) or the item has no sentences. Each sentence scores its own copy
// of the samples.
std::string SpeechEvalPlus(const std::vector<short>& samples, const path::FsPath& sentenceFile, Mp3RecItem item,
                           std::string& error);

}  // namespace eval
