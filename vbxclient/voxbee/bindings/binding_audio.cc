// Messages of the audio binding: the local speech evaluations and "JsExt.SaveAudio". The
// sentence evaluations are one frame driven by a row per message; the two exam-part messages
// share the exam-part evaluation, one on FILE, one as a job of the evaluation pool.
#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/eval_frame.h"
#include "vbxclient/voxbee/eval/exam_part.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/eval/trelv_wrapper.h"
#include "vbxclient/voxbee/runner/eval_logs.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace binding_audio {

namespace {

using embed::Browser;
using embed::ListValue;
using embed::ProcessMessage;
using embed::RefPtr;

using namespace eval_frame;

// ---- Sentence evaluations ----

enum class LogCall { kEvalLog, kUnitTypeText, kTaskEvalLog };

// What a row's reader takes from a request.
struct SentenceRequest {
  std::string recordName;
  path::FsPath sentenceFile;  // empty when the page's name leaves its folder
  int index = 0;
  LogCall log = LogCall::kEvalLog;
  bool logRounded = false;  // the log's score is the score text read back
  int unitType = 0;
  int unitId = 0;
  std::string unitTypeText;
  int evalModel = 0;
  int taskId = 0;
  int actionType = 0;
};

using SentenceReader = void (*)(const Entries& e, bool longForm, SentenceRequest& r);

struct SentenceRow {
  std::string_view name;
  std::string_view longForm;
  std::string_view shortForm;  // "" when there is one form
  eval::SentenceOptions options;
  bool wordText;      // reply entry 1 is the word-score text ("" when not asked), else an empty list
  bool notReadyText;  // "测评引擎初始化失败" when the engine cannot be made ready
  SentenceReader read;
  int evalType = 1;  // of the log
};

// Entries 5 to 7 of the long forms, and the task log they go with.
void ReadTaskLog(const Entries& e, size_t first, SentenceRequest& r) {
  r.log = LogCall::kTaskEvalLog;
  r.logRounded = true;
  r.evalModel = e.Int(first);
  r.taskId = e.Int(first + 1);
  r.actionType = e.Int(first + 2);
}

// (record, unit id, unit type, sentence file, index[, model, task, action]).
void ReadUnitSentence(const Entries& e, bool longForm, SentenceRequest& r, bool allSentences) {
  r.recordName = e.Str(0);
  r.unitId = e.Int(1);
  r.unitType = e.Int(2);
  r.index = e.Int(4);
  r.sentenceFile = eval::PathInside(UnitFolder(r.unitType, r.unitId), allSentences ? kAllSentences : e.Str(3));
  if (longForm) ReadTaskLog(e, 5, r);
}

constexpr SentenceRow kSpeechEval = {
    "SpeechEval", "siisiiii", "siisi", {}, false, true, [](const Entries& e, bool longForm, SentenceRequest& r) {
      const int type = e.Int(2);
      const bool remote = (type == 41 || type == 42) && runner::IsRemoteUnitResource();
      ReadUnitSentence(e, longForm, r, type == 131 || remote);
    }};
constexpr SentenceRow kSpeechEvalPlus = {
    "SpeechEvalPlus", "siisiiii", "siisi", {.wordCorrectCheck = true, .wordScores = true}, true, true,
    [](const Entries& e, bool longForm, SentenceRequest& r) { ReadUnitSentence(e, longForm, r, false); }};
constexpr SentenceRow kSpeechEvalListenTest = {
    "SpeechEvalListenTest", "siisiiii", "siisi", {}, true, false,
    [](const Entries& e, bool longForm, SentenceRequest& r) {
      ReadUnitSentence(e, longForm, r, false);
      r.logRounded = true;
    }};
// (record, unit id, folder, unused, index[, model, task, action]).
constexpr SentenceRow kSpeechEvalActivity = {
    "SpeechEvalActivity", "sissiiii", "sissi", {}, true, true, [](const Entries& e, bool longForm, SentenceRequest& r) {
      r.recordName = e.Str(0);
      r.unitTypeText = e.Str(2);
      r.index = e.Int(4);
      r.sentenceFile = eval::PathInside(ActivityFolder(r.unitTypeText), kAllSentences);
      if (longForm) {
        r.unitType = 131;
        r.unitId = e.Int(1);
        ReadTaskLog(e, 5, r);
      } else {
        r.log = LogCall::kUnitTypeText;
      }
    }};
// (record, folder, sentence file, index[, unit id, unit type, model, task, action]).
constexpr SentenceRow kSpeechEvalPlusActivity = {
    "SpeechEvalPlusActivity", "sssiiiiii", "sssi", {.wordCorrectCheck = true, .wordScores = true}, true, true,
    [](const Entries& e, bool longForm, SentenceRequest& r) {
      r.recordName = e.Str(0);
      r.unitTypeText = e.Str(1);
      r.index = e.Int(3);
      r.sentenceFile = eval::PathInside(ActivityFolder(r.unitTypeText), e.Str(2));
      if (longForm) {
        r.unitId = e.Int(4);
        r.unitType = e.Int(5);
        ReadTaskLog(e, 6, r);
      } else {
        r.log = LogCall::kUnitTypeText;
      }
    }};
// (record, unused, unused, sentence file below the application folder, index); engine B's
// binding serves it too, logged as its own.
void ReadCustom(const Entries& e, bool, SentenceRequest& r) {
  r.recordName = e.Str(0);
  r.index = e.Int(4);
  r.sentenceFile = eval::PathInside(runner::AppFolder(), e.Str(3));
}
constexpr SentenceRow kSpeechEvalCustom = {"SpeechEvalCustom", "siisi", "", {}, true, true, ReadCustom};
constexpr SentenceRow kTrelvSpeechEvalCustom = {"TrelvSpeechEvalCustom", "siisi", "", {}, true, true, ReadCustom, 3};

void SendSentenceLog(const SentenceRequest& r, int evalType, float score, const std::string& scoreText, int spent) {
  const double value = r.logRounded ? eval::ParseScore(scoreText) : double(score);
  const std::string index = std::to_string(r.index), file = path::FromFs(r.sentenceFile);
  switch (r.log) {
    case LogCall::kEvalLog:
      runner::SendEvalLog(r.unitType, r.unitId, index, r.recordName, file, value, evalType, spent);
      break;
    case LogCall::kUnitTypeText:
      runner::SendEvalLogUnitTypeText(r.unitTypeText, index, r.recordName, file, value, evalType, spent);
      break;
    case LogCall::kTaskEvalLog:
      runner::SendTaskEvalLog(r.unitType, r.unitId, index, r.recordName, file, value, evalType, spent, r.evalModel,
                              r.taskId, r.actionType);
      break;
  }
}

// The frame of the sentence evaluations, on FILE: defaults, engine, form, evaluation, log, reply.
template <const SentenceRow& row>
void OnSentence(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  std::string score = "0", words, error;
  try {
    const bool ready = eval::EnsureLocalEngine();
    if (!ready && row.notReadyText) error = eval::EngineNotReadyText();
    const ListValue& args = *message->GetArgumentList();
    const bool longForm = dispatch::MatchesForm(args, row.longForm);
    if (ready && (longForm || (!row.shortForm.empty() && dispatch::MatchesForm(args, row.shortForm)))) {
      SentenceRequest request;
      row.read(Entries{args}, longForm && !row.shortForm.empty(), request);
      const int64_t start = TickMs();
      const eval::SentenceOutcome outcome = eval::EvaluateSentence(
          eval::ReadRecording(RecordingFile(request.recordName)), request.sentenceFile, request.index, row.options);
      score = eval::OneDecimal(outcome.score);
      words = outcome.wordScores;
      error = outcome.error;
      SendSentenceLog(request, row.evalType, outcome.score, score, static_cast<int>(TickMs() - start));
    }
  } catch (...) {
    score = "0.0";
    error = eval::EvalExceptionText(errno);
  }
  SendReply(browser, *message, score, row.wordText ? &words : nullptr, error);
}

// ---- Test questions scored by engine B ----

// (record, text, question type, sentence id, model, task, action, unit id).
constexpr char kTaotiForm[] = "ssisiiii";

void On_TaotiSpeechEvalPlus(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  eval::TrelvScore result;
  try {
    if (!eval::EnsureLocalEngine()) result.error = eval::EngineNotReadyText();
    const int64_t start = TickMs();
    const ListValue& args = *message->GetArgumentList();
    if (dispatch::MatchesForm(args, kTaotiForm)) {
      result.error.clear();
      const Entries e{args};
      eval::TrelvEvalRequest request;
      request.audioPath = RecordingFile(e.Str(0));
      request.customizedPron = "{}";
      eval::ScoreQuestion(e.Int(2), args.GetString(1), request, {.noWordsIsWord = true}, false, result,
                          eval::RefTextRule::kNormalize);
      runner::SendTaskEvalLog(0, e.Int(7), e.Str(3), e.Str(0), "", result.Value(), 3,
                              static_cast<int>(TickMs() - start), e.Int(4), e.Int(5), e.Int(6));
    }
  } catch (...) {
    result.score = "0.0";
    result.error = eval::EvalExceptionText(errno);
  }
  SendReply(browser, *message, result.score, &result.detail, result.error);
}

// Where the message arrives: a call in the form goes to FILE, behind the evaluations queued
// there; one in another form starts no engine and is answered at once with the engine's state.
void On_TaotiSpeechEvalPlusArrival(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  if (dispatch::MatchesForm(*message->GetArgumentList(), kTaotiForm)) {
    if (!dispatch::RunOnFile(On_TaotiSpeechEvalPlus, browser, message))
      VBX_LOG("no FILE thread for %s, dropped", message->GetName().c_str());
    return;
  }
  eval::TrelvScore result;
  if (!runner::IsLocalEngineReady()) result.error = eval::EngineNotReadyText();
  SendReply(browser, *message, result.score, &result.detail, result.error);
}

// ---- Exam parts ----

// (record, -, -, -, unit id, activity folder, recording key[, unit type, model, task, action]);
// a request in neither form gets no reply.
void On_SpeechEvalPlusActivityABC(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  const ListValue& args = *message->GetArgumentList();
  const bool longForm = dispatch::MatchesForm(args, "siiiissiiii");
  if (!longForm && !dispatch::MatchesForm(args, "siiiiss")) return;
  eval::ExamPartOutcome outcome;
  try {
    const Entries e{args};
    const std::string record = e.Str(0), folder = e.Str(5), recKey = e.Str(6);
    const int64_t start = TickMs();
    outcome = eval::EvaluateExamPart(ActivityFolder(folder), RecordingFile(record), recKey, false);
    if (outcome.branch != eval::ExamPartOutcome::Branch::kNone) {
      const int spent = static_cast<int>(TickMs() - start);
      const double value = eval::ParseScore(outcome.scoreText);
      if (longForm) {
        runner::SendTaskEvalLog(e.Int(7), e.Int(4), recKey, record, path::FromFs(outcome.dataFile), value, 1, spent,
                                e.Int(8), e.Int(9), e.Int(10));
      } else {
        runner::SendEvalLogUnitTypeText(folder, recKey, record, path::FromFs(outcome.dataFile), value, 1, spent);
      }
    }
  } catch (...) {
    outcome.scoreText = "0.0";
    outcome.error = eval::EvalExceptionText(errno);
  }
  SendReply(browser, *message, outcome.scoreText, &outcome.evalType, outcome.error);
}

// The exam-part job of a unit package; the task form logs with the task's fields.
JobReply ExamPartJob(const EvalJobRecord& job, bool taskForm) {
  eval::ExamPartOutcome outcome;
  try {
    const int64_t start = TickMs();
    outcome =
        eval::EvaluateExamPart(UnitFolder(job.unitType, job.unitId), RecordingFile(job.recordName), job.recKey, true);
    using Branch = eval::ExamPartOutcome::Branch;
    if (outcome.branch == Branch::kLocal || (outcome.branch == Branch::kScorer && outcome.scorer.scored)) {
      const int spent = static_cast<int>(TickMs() - start);
      const double parsed = eval::ParseScore(outcome.scoreText);
      if (taskForm) {
        runner::SendTaskEvalLog(job.unitType, job.unitId, job.recKey, job.recordName, path::FromFs(outcome.dataFile),
                                parsed, 1, spent, job.evalModel, job.taskId, job.actionType);
      } else {
        runner::SendEvalLog(job.unitType, job.unitId, job.recKey, job.recordName, path::FromFs(outcome.dataFile),
                            outcome.branch == Branch::kLocal ? parsed : outcome.scorer.score, 1, spent);
      }
    }
  } catch (...) {
    outcome.scoreText = "0.0";
    outcome.error = eval::EvalExceptionText(errno);
  }
  return {{outcome.scoreText, outcome.evalType, outcome.error}};
}

void do_vbxeval(void* argument) {
  RunEvalJob(JobIdOf(argument), [](const EvalJobRecord& job) { return ExamPartJob(job, false); });
}
void do_vbxevalEx(void* argument) {
  RunEvalJob(JobIdOf(argument), [](const EvalJobRecord& job) { return ExamPartJob(job, true); });
}

// Queued from the receiving thread.
void On_SpeechEvalPartAbc(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  QueueExamPartJob(browser, *message, &do_vbxeval, &do_vbxevalEx);
}

constexpr dispatch::MessageBinding kMessages[] = {
    {"SaveAudio", OnSaveAudio},
    {kSpeechEval.name, OnSentence<kSpeechEval>},
    {kSpeechEvalPlus.name, OnSentence<kSpeechEvalPlus>},
    {"TaotiSpeechEvalPlus", On_TaotiSpeechEvalPlusArrival, false, true},
    {kSpeechEvalActivity.name, OnSentence<kSpeechEvalActivity>},
    {kSpeechEvalPlusActivity.name, OnSentence<kSpeechEvalPlusActivity>},
    {"SpeechEvalPlusActivityABC", On_SpeechEvalPlusActivityABC},
    {"SpeechEvalPartAbc", On_SpeechEvalPartAbc, false, true},
    {kSpeechEvalListenTest.name, OnSentence<kSpeechEvalListenTest>},
    {kSpeechEvalCustom.name, OnSentence<kSpeechEvalCustom>},
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

void OnTrelvSpeechEvalCustom(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  OnSentence<kTrelvSpeechEvalCustom>(browser, message);
}

}  // namespace binding_audio
