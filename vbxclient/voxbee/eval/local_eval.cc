/*
 * Scores a recording against sentences of a sentence file with the process-wide engine and turns
 * the raw figure into the reported mark. SpeechEvalPlus gets the engine ready through
 * EnsureLocalEngine, runs EvaluateSentence once per candidate sentence and keeps the best scaled
 * mark. EvaluateSentence does not initialise the engine, so a direct caller must do that first.
 * The lock is taken afresh for each sentence, so other scoring may run between two of them.
 */
#include "vbxclient/voxbee/eval/local_eval.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <thread>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/eval/localengine/local_engine.h"
#include "vbxclient/voxbee/eval/localengine/scoring_lock.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/memory_share.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace eval {

const std::string& EngineNotReadyText() {
  static const std::string text = codepage::WideToAnsi(L"测评引擎初始化失败");
  return text;
}

const std::string& UnusableAnswerText() {
  static const std::string text = codepage::WideToAnsi(L"测评异常:测评结果无法识别");
  return text;
}

std::string EvalExceptionText(int code) {
  VBX_LOG("%s", codepage::WideToAnsi(L"测评异常, err ").append(std::to_string(code)).c_str());
  return codepage::WideToAnsi(L"测评异常 错误码 ") + std::to_string(code);
}

bool EnsureLocalEngine() {
  if (!runner::Present()) return false;
  if (runner::IsLocalEngineReady()) return true;
  // The engine takes the model's path as GBK text.
  const std::string model = path::FromFs(path::Join(runner::AppFolder(), "zefhmms.dll"));
  bool ready = false;
  try {
    localengine::ScoringLock lock;
    for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
      if (attempt > 0) {
        // A failed load leaves its model set in place and init answers 2 while one exists, so
        // without this release the later tries could not succeed. The pause runs with the lock
        // held.
        ZeFESpeechEval_release();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      ready = ZeFESpeechEval_init(model.c_str(), "") == kZeFEReady;
    }
  } catch (const std::exception&) {
    ready = false;
  }
  runner::SetLocalEngineReady(ready);
  return ready;
}

int CountWords(const std::string& text) { return static_cast<int>(SplitString(text, " ", false).size()); }

SentenceOutcome EvaluateSentence(std::vector<short> samples, const path::FsPath& sentenceFile, int index,
                                 const SentenceOptions& options) {
  SentenceOutcome out;
  SentenceRule rule;
  float score = 0;
  {
    localengine::ScoringLock lock;
    LimitUseMemory();
    // The engine takes its paths as GBK text.
    ZeFESpeechEval_loadSents(path::FromFs(sentenceFile).c_str());
    // Read while the table is loaded. When the file does not load, the rule is chosen from "" and
    // 0 words and the evaluation gives 0.
    rule = ChooseRule(ZeFESpeechEval_getSentText(index), ZeFESpeechEval_getSentWordCount(index));
    try {
      ZeFESpeechEval_setThresholds(rule.phoneThreshold, rule.wordThreshold);
      const int count = ZeFESpeechEval_trim(samples.data(), static_cast<int>(samples.size()));
      score = ZeFESpeechEval_evaluate(samples.data(), count, index);
    } catch (...) {
      // The failure is recorded instead of leaving the block, so the table is still cleared below.
      score = 0;
      out.error = EvalExceptionText(errno);
    }
    score = score < 0 ? 0 : score > 100 ? 100 : score;
    if (options.wordCorrectCheck &&
        FailsWordCorrectCheck(score, rule.wordCorrectLimit, ZeFESpeechEval_getWordCorrectRate()))
      score = 0;
    if (options.wordScores) {
      std::vector<WordResult> words;
      // Runs over the sentence's words, not the recognised ones: a word without a result comes
      // back as zeros. The count needs the table, so the clear has to follow.
      for (int i = 0; i < ZeFESpeechEval_getSentWordCount(index); ++i)
        words.push_back({ZeFESpeechEval_getWordScore(i), ZeFESpeechEval_getWordState(i),
                         ZeFESpeechEval_getWordPhoneCount(i), ZeFESpeechEval_getWordGoodPhoneCount(i)});
      out.wordScores = WordScoreText(words, score);
    }
    ZeFESpeechEval_clearSents();
  }
  out.score = ConvertScore(score, rule.formula);
  return out;
}

std::string SpeechEvalPlus(const std::vector<short>& samples, const path::FsPath& sentenceFile, Mp3RecItem item,
                           std::string& error) {
  if (!EnsureLocalEngine()) return "0.0";
  try {
    double best = 0;
    for (int index : item.senIds) {
      SentenceOutcome pass = EvaluateSentence(samples, sentenceFile, index, {.wordCorrectCheck = true});
      if (!pass.error.empty()) error = pass.error;
      // A converted 80 on an item worth 1.5 gives 1.2. As best starts at 0, the default recScore
      // of -1 ends as "0.0".
      const double scaled = pass.score / 100.0 * item.recScore;
      if (scaled > best) best = scaled;
    }
    return OneDecimal(best);
  } catch (...) {
    error = EvalExceptionText(errno);
    return "0.0";
  }
}

}  // namespace eval
