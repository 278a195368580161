// Messages of the engine-B binding: recordings scored by the trelv cloud through the wrapper,
// on the evaluation frame the local binding uses. The exam parts and the listening test count
// cloud failures in the runner; from the third the local engine or VbxEvalCOT answers.
#include <cerrno>
#include <climits>
#include <filesystem>

#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/eval_frame.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/eval/trelv_abc.h"
#include "vbxclient/voxbee/eval/trelv_text.h"
#include "vbxclient/voxbee/eval/trelv_wrapper.h"
#include "vbxclient/voxbee/runner/eval_jobs.h"
#include "vbxclient/voxbee/runner/eval_logs.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/runner/stores.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace binding_trelvspeechevaluation {

namespace {

using namespace eval_frame;
using embed::Browser;
using embed::ListValue;
using embed::ProcessMessage;
using embed::RefPtr;
using eval::TrelvEvalRequest;
using eval::TrelvResolver;
using eval::TrelvScore;

// Core-type indices of the wrapper.
constexpr int kOpen = 0, kPara = 3, kWordPro = 7, kSentPro = 8;

// The recording against the text with the core type, read by the core type's resolver.
TrelvScore EvaluateText(const std::string& text, const path::FsPath& recording, int coreType) {
  TrelvScore s;
  eval::EvaluateInto(eval::MakeTrelvRequest(text, recording, coreType),
                     coreType == kPara      ? TrelvResolver::kPara
                     : coreType == kWordPro ? TrelvResolver::kWord
                                            : TrelvResolver::kSentence,
                     s);
  return s;
}

// A paragraph and a sentence evaluation: the sentence only with a higher score and no error.
TrelvScore ParagraphOrSentence(const std::string& paraText, const std::string& sentenceText,
                               const path::FsPath& recording) {
  const TrelvScore para = EvaluateText(paraText, recording, kPara);
  TrelvScore sentence = EvaluateText(sentenceText, recording, kSentPro);
  if (!sentence.error.empty()) return para;
  if (sentence.Value() > para.Value()) return sentence;
  TrelvScore out = para;
  out.error.clear();
  return out;
}

// A word and a sentence evaluation: the word only with a higher score and no error.
TrelvScore WordOrSentence(const std::string& text, const path::FsPath& recording) {
  const TrelvScore word = EvaluateText(text, recording, kWordPro);
  const TrelvScore sentence = EvaluateText(text, recording, kSentPro);
  return word.error.empty() && word.Value() > sentence.Value() ? word : sentence;
}

// The file of a page's name in a folder; empty when the folder is unknown or the name leaves it.
path::FsPath FileIn(const path::FsPath& folder, const std::string& name) {
  return folder.empty() ? path::FsPath() : eval::PathInside(folder, name);
}

const std::string& Ellipsis() {
  static const std::string text = codepage::WideToAnsi(L"…");
  return text;
}

// ---- The frame of the FILE-thread evaluations ----

// What a row's work gets: the entries, which form matched, the local engine's state.
struct Call {
  const Entries& e;
  const ListValue& args;
  bool firstForm;
  bool ready;
  int64_t start;
  int Spent() const { return static_cast<int>(TickMs() - start); }
};

// A reply's texts: score, entry 1, error and the further texts.
struct TrelvReply : TrelvScore {
  std::vector<std::string> more;
};

struct Row {
  std::string_view firstForm;
  std::string_view secondForm;  // "" when there is one
  bool notReadyText;            // "测评引擎初始化失败" when the local engine is not ready
  bool needsReady;              // no work without the local engine
  Second second;                // reply entry 1
  bool extraText;               // a fourth text the work writes
  void (*work)(const Call& c, TrelvScore& out, std::string& extra);
};

template <const Row& row>
bool InAForm(const ListValue& args) {
  return dispatch::MatchesForm(args, row.firstForm) ||
         (!row.secondForm.empty() && dispatch::MatchesForm(args, row.secondForm));
}

// The evaluation frame's work of a row: the engine, the forms, then the row's own work. A call in
// neither form starts no engine: its reply tells the engine's state as it stands.
template <const Row& row>
void RowWork(const ListValue& args, TrelvReply& result) {
  if (row.extraText) result.more = {""};
  const bool formed = InAForm<row>(args);
  const bool ready = formed ? eval::EnsureLocalEngine() : runner::IsLocalEngineReady();
  if (!ready && row.notReadyText) result.error = eval::EngineNotReadyText();
  const int64_t start = TickMs();
  const bool first = dispatch::MatchesForm(args, row.firstForm);
  if (runner::Present() && (ready || !row.needsReady) && formed) {
    result.error.clear();
    const Entries e{args};
    std::string extra;
    row.work({e, args, first, ready, start}, result, extra);
    if (row.extraText) result.more = {extra};
  }
}

template <const Row& row>
constexpr dispatch::MessageHandler kOnFile = OnEvaluation<TrelvReply, RowWork<row>, row.second>;

// Where the message arrives: a call in a form of the row goes to FILE, behind the evaluations
// queued there; one in neither form is answered at once.
template <const Row& row>
void OnArrival(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  if (!InAForm<row>(*message->GetArgumentList())) {
    kOnFile<row>(browser, message);
  } else if (!dispatch::RunOnFile(kOnFile<row>, browser, message)) {
    VBX_LOG("no FILE thread for %s, dropped", message->GetName().c_str());
  }
}

// The row's message binding, run where delivered.
template <const Row& row>
constexpr dispatch::MessageBinding Bind(std::string_view name) {
  return {.name = name, .handler = OnArrival<row>, .run_where_delivered = true};
}

// ---- TrelvSpeechEval ----

// (record, unit id, unit type, sentence file, item index[, model, task, action]).
void SpeechEval(const Call& c, TrelvScore& result, std::string&) {
  const Entries& e = c.e;
  const bool longForm = c.firstForm;
  const std::string record = e.Str(0);
  const int unitId = e.Int(1), unitType = e.Int(2), index = e.Int(4);
  const path::FsPath unit = UnitFolder(unitType, unitId);
  const path::FsPath wav = RecordingFile(record);
  path::FsPath datFile;
  int openEvalType = 0;
  if (IsRemoteUnit(unitType)) {
    const std::string text = eval::DataJsonText(path::Join(unit, "data.json"));
    if (longForm || eval::CountWords(text) >= 200) {
      result = EvaluateText(eval::CleanRefTextEx(text), wav, kPara);
    } else {
      result = ParagraphOrSentence(eval::CleanRefTextEx(text), eval::CleanRefText(text), wav);
    }
  } else {
    std::string text;
    bool found = false;
    if (longForm) {
      const auto list = runner::UnitContentList(unitId, unitType);
      if (!list.empty()) {
        found = true;
        if (index >= 0 && size_t(index) < list.size()) text = list[size_t(index)].evalContent;
        if (unitType == 0) openEvalType = 1;
      }
    }
    if (!found && c.ready) {
      datFile = eval::PathInside(unit, e.Str(3));
      text = eval::SentenceFileText(datFile, index);
    } else if (!found) {
      text = eval::CleanRefText(eval::ListItemContent(path::Join(unit, "list.xml"), index));
    }
    text += " ";
    const bool oneWord = eval::CountWords(text) == 1;
    if (longForm) {
      result = EvaluateText(text, wav, oneWord ? kWordPro : kSentPro);
    } else if (oneWord) {
      result = WordOrSentence(text, wav);
    } else {
      result = EvaluateText(text, wav, kSentPro);
    }
  }
  if (longForm) {
    runner::SendOpenEvalLogEx(unitType, unitId, std::to_string(index), record, path::FromFs(datFile), result.Value(), 3,
                              c.Spent(), e.Int(5), e.Int(6), e.Int(7), 10, openEvalType, result.recordId, 0);
  } else {
    runner::SendEvalLog(unitType, unitId, std::to_string(index), record, path::FromFs(datFile), result.Value(), 3,
                        c.Spent());
  }
}

// ---- TrelvSpeechEvalPlus, TrelvTaotiSpeechEvalPlus ----

// The lesson texts of a unit: one entry, or the whole passage at the last index (the
// customized pronunciations joined in one pair of braces).
void LessonText(const std::vector<LessonUnitText>& list, int index, std::string& text,
                std::string& pron) {
  if (index >= 0 && size_t(index) + 1 == list.size()) {
    pron = "{";
    for (const auto& entry : list) {
      text += " " + entry.evalContent;
      std::string p = entry.customizedPron;
      for (const char* c : {"{", "}", " "}) p = ReplaceString(p, c, "", true);
      if (!p.empty()) pron += (pron.size() > 1 ? "," : "") + p;
    }
    pron += "}";
  } else if (index >= 0 && size_t(index) < list.size()) {
    text = list[size_t(index)].evalContent;
    pron = list[size_t(index)].customizedPron;
  }
}

// (record, unit id, unit type, sentence file, index, model, task, action).
// (record, unit id, unit type, sentence file, index, model, task, action).
void SpeechEvalPlus(const Call& c, TrelvScore& result, std::string&) {
  const Entries& e = c.e;
  const int unitId = e.Int(1), unitType = e.Int(2), index = e.Int(4);
  const path::FsPath unit = UnitFolder(unitType, unitId);
  const path::FsPath datFile = eval::PathInside(unit, e.Str(3));
  const path::FsPath wav = RecordingFile(e.Str(0));
  std::string text, pron;
  int openEvalType = 0;
  const auto list = runner::UnitContentList(unitId, unitType);
  if (!list.empty()) {
    LessonText(list, index, text, pron);
    const bool whole = size_t(index) + 1 == list.size();
    if (unitType == 0) openEvalType = 1;
    if (unitType == 1) openEvalType = whole ? 3 : 2;
  } else if (c.ready) {
    text = eval::SentenceFileText(datFile, index);
  } else {
    if (PackagesPresent()) text = eval::ListItemContent(path::Join(unit, "list.xml"), index, true);
    if (unitType == 1 && unitId == 0) text = "hi i'm mike this is my family ";
    text = eval::CleanRefText(text);
    bool mail = false;
    for (const char* mark : {"From:", "To:", "Subject:", "Date:"}) mail = mail || text.find(mark) != std::string::npos;
    if (!mail) text = eval::StripSpeakerLabel(text);
    text = ReplaceString(text, ":", " ", true);
  }
  text += " ";
  const int words = eval::CountWords(text);
  text = ReplaceString(text, Ellipsis(), "...", true);
  const eval::TrelvChoice choice = eval::ChooseTrelvRequest(text, words, GetWavDuration(wav), {});
  TrelvEvalRequest request = eval::MakeTrelvRequest(text, wav, choice.coreType);
  request.customizedPron = pron;
  eval::EvaluateInto(request, choice.resolver, result);
  runner::SendOpenEvalLogEx(unitType, unitId, std::to_string(index), e.Str(0), path::FromFs(datFile), result.Value(), 3,
                            c.Spent(), e.Int(5), e.Int(6), e.Int(7), 10, openEvalType, result.recordId, 0);
}

// (record, text, question type, unit id text, model, -, action, task, pron, keypoints,
// keypoint weights, negative text, negative keypoints).
void TaotiSpeechEvalPlus(const Call& c, TrelvScore& result, std::string&) {
  const Entries& e = c.e;
  TrelvEvalRequest request = eval::MakeTrelvRequest("", RecordingFile(e.Str(0)), 0);
  if (!c.args.GetString(8).empty()) request.customizedPron = c.args.GetString(8);
  request.keypoints = c.args.GetString(9);
  request.keypointsWeight = c.args.GetString(10);
  request.negativeRefText = e.Str(11);
  request.negativeKeypoints = c.args.GetString(12);
  const int kind =
      eval::ScoreQuestion(e.Int(2), c.args.GetString(1), request, {.alternativesOpen = true}, true, result);
  runner::SendOpenEvalLog(0, e.Str(3), "0", e.Str(0), "", result.Value(), 3, c.Spent(), e.Int(4), e.Int(7), e.Int(6),
                          e.Int(2), kind, result.recordId);
}

// ---- TrelvCartoonSpeechEval ----

// Unit form (record, unit id, unit type, -, line id, model, task, action, -, pron); activity
// form (record, unit id, activity folder, sentence file, line id, model, task, action, -).
// The extra text: the MP3 copy's name ("" when the conversion failed).
void CartoonSpeechEval(const Call& c, TrelvScore& result, std::string& mp3) {
  const Entries& e = c.e;
  const bool unitForm = c.firstForm;
  const std::string record = e.Str(0);
  const path::FsPath wav = RecordingFile(record);
  const int line = e.Int(4);
  std::string text, pron = "{}";
  path::FsPath datFile;
  if (unitForm) {
    if (PackagesPresent())
      text = eval::DataJsonLine(path::Join(UnitFolder(e.Int(2), e.Int(1)), "data.json"), line, "evalContent");
    text = eval::CleanRefTextEx(text);
    pron = c.args.GetString(9);
  } else {
    const path::FsPath folder = ActivityFolder(e.Str(2));
    if (c.ready) {
      datFile = FileIn(folder, e.Str(3));
      text = eval::SentenceFileText(datFile, line);
    } else if (!folder.empty()) {
      text = eval::CleanRefTextEx(eval::DataJsonLine(path::Join(folder, "data.json"), line, "content"));
    }
  }
  const bool word = eval::CountWords(text) == 1;
  TrelvEvalRequest request = eval::MakeTrelvRequest(text, wav, word ? kWordPro : kSentPro);
  request.customizedPron = pron;
  eval::EvaluateInto(request, word ? TrelvResolver::kWord : TrelvResolver::kSentence, result);
  runner::SendOpenEvalLogEx(unitForm ? e.Int(2) : 131, e.Int(1), std::to_string(line), record, path::FromFs(datFile),
                            result.Value(), 3, c.Spent(), e.Int(5), e.Int(6), e.Int(7), 10, 0, result.recordId, 0);
  if (wav.empty()) return;
  const path::FsPath folder = path::Join(runner::AppFolder(), "film_wav_dl");
  std::error_code ec;
  std::filesystem::create_directories(folder.fs(), ec);
  const std::string name = runner::CreateUuid() + ".mp3";
  if (EncodeUploadMp3(RecordingFile(record), path::Join(folder, name))) mp3 = name;
}

// ---- TrelvSpeechEvalListenTest ----

// The task form: cloud attempts while fewer than three failures are counted, then the local
// engine, which resets the count.
void ListenTestWithFallback(const Call& c, const path::FsPath& wav, const path::FsPath& datFile, TrelvScore& s) {
  const Entries& e = c.e;
  const std::string record = e.Str(0), senId = std::to_string(e.Int(4));
  const int unitId = e.Int(1), unitType = e.Int(2), index = e.Int(4);
  int count = runner::CloudEvalFailCount();
  while (count < 3) {
    s.recordId.clear();
    s.error.clear();
    s.errorCode.clear();
    const std::string text = eval::SentenceFileText(datFile, index) + " ";
    const int words = eval::CountWords(text);
    int questionType = 11, openEvalType = 0;
    bool counts = true;
    if (words == 1) {
      eval::EvaluateInto(eval::MakeTrelvRequest(text, wav, kWordPro), TrelvResolver::kWord, s);
      if (!s.error.empty()) {
        s.error.clear();
        eval::EvaluateInto(eval::MakeTrelvRequest(text, wav, kOpen), TrelvResolver::kOpenRecord, s);
      }
      questionType = 10;
      counts = false;
    } else {
      openEvalType = words >= 2 && words <= 39 ? 6 : 7;
      eval::EvaluateInto(eval::MakeTrelvRequest(text, wav, kOpen, openEvalType), TrelvResolver::kOpenRecord, s);
    }
    runner::SendOpenEvalLogEx(unitType, unitId, senId, record, path::FromFs(datFile), s.Value(), 3, c.Spent(), e.Int(5),
                              e.Int(6), e.Int(7), questionType, openEvalType, s.recordId, 0);
    if (!counts || s.errorCode.empty()) break;
    count = runner::AddCloudEvalFailure();
  }
  if (count < 3) return;
  const eval::SentenceOutcome local = eval::EvaluateSentence(eval::ReadRecording(wav), datFile, index, {});
  s.score = eval::OneDecimal(local.score);
  s.error = local.error;
  runner::SendTaskEvalLog(unitType, unitId, senId, record, path::FromFs(datFile), eval::ParseScore(s.score), 1,
                          c.Spent(), e.Int(5), e.Int(6), e.Int(7));
  runner::ResetCloudEvalFailCount();
}

// (record, unit id, unit type, sentence file, index[, model, task, action]).
void SpeechEvalListenTest(const Call& c, TrelvScore& result, std::string&) {
  const Entries& e = c.e;
  const path::FsPath wav = RecordingFile(e.Str(0));
  const path::FsPath datFile = eval::PathInside(UnitFolder(e.Int(2), e.Int(1)), e.Str(3));
  if (c.firstForm) {
    ListenTestWithFallback(c, wav, datFile, result);
    return;
  }
  eval::ScoreByLength(eval::SentenceFileText(datFile, e.Int(4)), wav, 6, result);
  runner::SendEvalLog(e.Int(2), e.Int(1), std::to_string(e.Int(4)), e.Str(0), path::FromFs(datFile), result.Value(), 3,
                      c.Spent());
}

// ---- TrelvSpeechEvalActivity, TrelvSpeechEvalPlusActivity ----

// (record, unit id, activity folder, -, index[, model, task, action]): the passage of the
// activity's "data.json".
void SpeechEvalActivity(const Call& c, TrelvScore& result, std::string&) {
  const Entries& e = c.e;
  const std::string record = e.Str(0);
  const path::FsPath folder = ActivityFolder(e.Str(2));
  const path::FsPath wav = RecordingFile(record), datFile = FileIn(folder, kAllSentences);
  const std::string text =
      PackagesPresent() && !folder.empty() ? eval::DataJsonText(path::Join(folder, "data.json"), false) : "";
  if (c.firstForm) {
    result = EvaluateText(eval::CleanRefTextEx(text), wav, kPara);
    runner::SendOpenEvalLogEx(131, e.Int(1), std::to_string(e.Int(4)), record, path::FromFs(datFile),
                              float(result.Value()), 3, c.Spent(), e.Int(5), e.Int(6), e.Int(7), 10, 0, result.recordId,
                              0);
    return;
  }
  result = eval::CountWords(text) >= 200 ? EvaluateText(eval::CleanRefTextEx(text), wav, kPara)
                                         : ParagraphOrSentence(eval::CleanRefTextEx(text), eval::CleanRefText(text), wav);
  runner::SendEvalLogUnitTypeText(e.Str(2), std::to_string(e.Int(4)), record, path::FromFs(datFile),
                                  float(result.Value()), 3, c.Spent());
}

// (record, activity folder, sentence file, index[, unit id, unit type, model, task, action]):
// one item of the activity's sentence file, or of its "list.xml" without the local engine.
void SpeechEvalPlusActivity(const Call& c, TrelvScore& result, std::string&) {
  const Entries& e = c.e;
  const std::string record = e.Str(0);
  const path::FsPath folder = ActivityFolder(e.Str(1));
  const int index = e.Int(3);
  const path::FsPath wav = RecordingFile(record), datFile = FileIn(folder, e.Str(2));
  std::string text;
  if (c.ready) {
    text = eval::SentenceFileText(datFile, index);
  } else {
    if (PackagesPresent() && !folder.empty()) text = eval::ListItemContent(path::Join(folder, "list.xml"), index, true);
    text = eval::StripSpeakerLabel(eval::CleanRefText(text));
  }
  if (c.firstForm) {
    text += " ";
    const int words = eval::CountWords(text);
    const eval::TrelvChoice choice = eval::ChooseTrelvRequest(text, words, words == 1 ? 0 : GetWavDuration(wav), {});
    eval::EvaluateInto(eval::MakeTrelvRequest(text, wav, choice.coreType), choice.resolver, result);
  } else {
    result = eval::CountWords(text) == 1 ? WordOrSentence(text, wav) : EvaluateText(text, wav, kSentPro);
  }
  const float value = float(result.Value());
  result.score = eval::OneDecimal(value);
  if (c.firstForm) {
    runner::SendOpenEvalLogEx(e.Int(5), e.Int(4), std::to_string(index), record, path::FromFs(datFile), value, 3,
                              c.Spent(), e.Int(6), e.Int(7), e.Int(8), 10, 0, result.recordId, 0);
  } else {
    runner::SendEvalLogUnitTypeText(e.Str(1), std::to_string(index), record, path::FromFs(datFile), value, 3,
                                    c.Spent());
  }
}

constexpr Row kSpeechEval = {"siisiiii", "siisi", true, false, Second::kList, false, SpeechEval};
constexpr Row kSpeechEvalPlus = {"siisiiii", "", true, false, Second::kDetail, false, SpeechEvalPlus};
constexpr Row kTaotiSpeechEvalPlus = {"ssisiiiisssss", "", true, false, Second::kDetail, false, TaotiSpeechEvalPlus};
constexpr Row kCartoonSpeechEval = {"siisiiiiis", "sissiiiii", true, false, Second::kList, true,
                                    CartoonSpeechEval};
constexpr Row kSpeechEvalListenTest = {"siisiiii", "siisi", false, true, Second::kEmptyText, false,
                                       SpeechEvalListenTest};
constexpr Row kSpeechEvalActivity = {"sissiiii", "sissi", true, false, Second::kEmptyText, false, SpeechEvalActivity};
constexpr Row kSpeechEvalPlusActivity = {"sssiiiiii", "sssi", false, false, Second::kDetail, false,
                                         SpeechEvalPlusActivity};

// ---- TrelvTupaSpeechEval ----

// (record, text, task, model, unit id, pron) -> score text, score, error, cleaned text, word
// scores, pronunciation, fluency, integrity, rhythm.
void On_TupaSpeechEval(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  TrelvScore result;
  std::string refText;
  double value = 0;
  try {
    if (!eval::EnsureLocalEngine()) result.error = eval::EngineNotReadyText();
    const int64_t start = TickMs();
    const ListValue& args = *message->GetArgumentList();
    if (dispatch::MatchesForm(args, "ssiiis")) {
      result.error.clear();
      const Entries e{args};
      const std::string text = e.Str(1);
      refText = eval::CleanRefText(ReplaceString(text, Ellipsis(), "...", true));
      const eval::TrelvChoice choice = eval::ChooseTrelvRequest(
          refText, eval::CountWords(refText), 0, {.alternativesOpen = true, .longWords = INT_MAX, .longBySeconds = false});
      TrelvEvalRequest request = eval::MakeTrelvRequest(choice.word ? args.GetString(1) : refText,
                                                        RecordingFile(e.Str(0)), choice.coreType, choice.qType);
      request.refTextUtf8 = choice.word;  // the word as the page wrote it
      request.customizedPron = args.GetString(5);
      eval::EvaluateInto(request, choice.coreType == kSentPro ? TrelvResolver::kSubScores : choice.resolver, result);
      value = result.Value();
      runner::SendOpenEvalLogEx(0, e.Int(4), "0", e.Str(0), "", value, 3, static_cast<int>(TickMs() - start), e.Int(3),
                                e.Int(2), 0, 0, 0, result.recordId, 0);
    }
  } catch (...) {
    result.score = "0.0";
    result.error = eval::EvalExceptionText(errno);
  }
  while (refText.find("  ") != std::string::npos) refText = ReplaceString(refText, "  ", " ", true);
  auto reply = dispatch::CreateReply(*message);
  auto out = reply->GetArgumentList();
  out->SetString(0, codepage::AnsiToUtf8(result.score));
  out->SetDouble(1, value);
  out->SetString(2, codepage::AnsiToUtf8(result.error));
  out->SetString(3, codepage::AnsiToUtf8(refText));
  out->SetString(4, codepage::AnsiToUtf8(result.detail));
  int i = 5;
  for (const char* sub : {"pronunciation", "fluency", "integrity", "rhythm"}) {
    auto it = result.subScores.find(sub);
    out->SetInt(i++, it == result.subScores.end() ? 0 : it->second);
  }
  dispatch::SendReply(browser, reply);
}

// ---- Exam parts A, B and C ----

// (record, -, -, -, unit id, activity folder, recording key[, unit type, model, task, action]);
// engine B alone, or with the local fallbacks in the long form. No reply for other forms.
void On_SpeechEvalPlusActivityABC(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  const ListValue& args = *message->GetArgumentList();
  const bool longForm = dispatch::MatchesForm(args, "siiiissiiii");
  if (!longForm && !dispatch::MatchesForm(args, "siiiiss")) return;
  eval::AbcScore out;
  std::string evalType;
  try {
    const Entries e{args};
    const std::string record = e.Str(0), folder = e.Str(5), key = e.Str(6);
    const int64_t start = eval::AbcTickMs();
    const eval::AbcRecording rec = eval::FindAbcRecording(ActivityFolder(folder), key, RecordingFile(record), true);
    evalType = rec.entry.evalType;
    if (longForm) {
      out = eval::ScoreAbcWithFallback(rec, start, {e.Int(7), e.Int(4), key, record, e.Int(8), e.Int(9), e.Int(10)},
                                       false);
    } else {
      out =
          eval::ScoreAbcOnEngineB(rec, start, [&](const std::string& file, double, const std::string& text, int spent) {
            runner::SendEvalLogUnitTypeText(folder, key, record, file, eval::ParseScore(text), 3, spent);
          });
    }
  } catch (...) {
    out.score = "0.0";
    out.error = eval::EvalExceptionText(errno);
  }
  SendReply(browser, *message, out.score, &evalType, out.error);
}

// The unit's exam-part jobs: engine B alone (short form) or with the local fallbacks.
JobReply PartAbcJob(const EvalJobRecord& job, bool withFallback) {
  eval::AbcScore out;
  std::string evalType;
  try {
    const int64_t start = eval::AbcTickMs();
    const eval::AbcRecording rec =
        eval::FindAbcRecording(UnitFolder(job.unitType, job.unitId), job.recKey, RecordingFile(job.recordName), false);
    evalType = rec.entry.evalType;
    if (withFallback) {
      out = eval::ScoreAbcWithFallback(rec, start,
                                       {job.unitType, job.unitId, job.recKey, job.recordName, job.evalModel,
                                        job.taskId, job.actionType},
                                       true);
    } else {
      out = eval::ScoreAbcOnEngineB(
          rec, start, [&](const std::string& file, double scaled, const std::string&, int spent) {
            runner::SendEvalLog(job.unitType, job.unitId, job.recKey, job.recordName, file, scaled, 3, spent);
          });
    }
  } catch (...) {
    out.score = "0.0";
    out.error = eval::EvalExceptionText(errno);
  }
  return {{out.score, evalType, out.error}};
}

void do_vbxeval(void* argument) {
  RunEvalJob(JobIdOf(argument), [](const EvalJobRecord& job) { return PartAbcJob(job, false); });
}
void do_vbxevalEx(void* argument) {
  RunEvalJob(JobIdOf(argument), [](const EvalJobRecord& job) { return PartAbcJob(job, true); });
}

void On_SpeechEvalPartAbc(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  QueueExamPartJob(browser, *message, &do_vbxeval, &do_vbxevalEx);
}

// ---- TrelvNewSpeechEvalPartAbc ----

// A question of the unit's "data.json" scored up to three times while the engine reports an
// error; the score scaled to the question's full marks. Reply: score, part id, full marks,
// error, then the last answer's record id, core type and compact result (UTF-8).
JobReply NewPartAbcJob(const EvalJobRecord& job) {
  const int64_t start = TickMs();
  const path::FsPath wav = RecordingFile(job.recordName);
  const path::FsPath unit = UnitFolder(job.unitType, job.unitId);
  const eval::PartQuestion q =
      eval::FindPartQuestion(path::Join(unit, "data.json"), job.partId, job.priority, job.questionId);
  TrelvScore s;
  std::string scoreText = "0.0";
  try {
    for (int attempt = 1;; ++attempt) {
      s.error.clear();
      auto open = [&](const std::string& text, int qType) {
        TrelvEvalRequest r = eval::MakeTrelvRequest(text, wav, kOpen, qType);
        r.keypoints = job.keypoints;
        r.keypointsWeight = job.keypointsWeight;
        r.negativeRefText = job.negativeRefText;
        r.negativeKeypoints = job.negativeKeypoints;
        eval::EvaluateInto(r, TrelvResolver::kOpenRecord, s, job.scoreType);
      };
      if (q.questionType == 10) {
        std::string text = q.text + " ";
        const int words = eval::CountWords(text);
        text = eval::CleanRefText(ReplaceString(text, Ellipsis(), "...", true));
        const eval::TrelvChoice c = eval::ChooseTrelvRequest(
            text, words, GetWavDuration(wav), {.alternativesOpen = true, .longWords = 50, .longIsOpen = true});
        if (c.open) {
          open(text, c.qType);
        } else {
          eval::EvaluateInto(eval::MakeTrelvRequest(text, wav, c.coreType), c.resolver, s, job.scoreType);
        }
      } else if (q.questionType == 11) {
        if (q.openEvalType == 0 || q.openEvalType == 4 || q.openEvalType == 6) {
          open(eval::CleanRefText(q.text), q.openEvalType);
        } else {
          eval::ResolveInto(TrelvResolver::kOpenRecord, s, job.scoreType);
        }
      }
      const double engine = s.Value();
      scoreText = eval::OneDecimal(engine * q.fullScore / 100);
      runner::SendOpenEvalLogEx(job.unitType, job.unitId, job.recKey, job.recordName, "",
                                eval::ParseScore(eval::OneDecimal(engine)), 3, static_cast<int>(TickMs() - start),
                                job.evalModel, job.taskId, job.actionType, q.questionType, q.openEvalType, s.recordId,
                                job.scoreType);
      if (s.error.empty() || attempt >= 3) break;
    }
  } catch (...) {
    scoreText = "0.0";
    s.error = eval::EvalExceptionText(errno);
  }
  return {{scoreText, q.found ? std::to_string(job.partId) : "", std::to_string(static_cast<int>(q.fullScore)),
           s.error, eval::GetRecordId(s.json), eval::GetRequestCoreType(s.json), eval::CompactEngineResult(s.json)},
          4};
}

void do_vbxevalExEx(void* argument) { RunEvalJob(JobIdOf(argument), NewPartAbcJob); }

// (record, unit id, unit type, sen id, priority, question id, part id, model, task, action,
// keypoints, keypoint weights, negative text, negative keypoints, score type); no reply for
// another form.
void On_NewSpeechEvalPartAbc(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  const ListValue& args = *message->GetArgumentList();
  if (!dispatch::MatchesForm(args, "siisiiiiiissssi")) return;
  const Entries e{args};
  const bool queued =
      runner::AddEvalJobFull(message->GetName(), browser, &do_vbxevalExEx, e.Int(2), e.Int(1), e.Str(0), e.Str(3),
                             e.Int(7), e.Int(8), e.Int(9), e.Int(4), e.Int(5), e.Int(6), args.GetString(10),
                             args.GetString(11), e.Str(12), args.GetString(13), e.Int(14));
  if (!queued && browser) {
    const std::string empty;
    SendReply(browser, *message, "0.0", &empty, "", {codepage::WideToAnsi(L"加入测评队列失败")});
  }
}

// In the table's name order; a name is taken alone or with "#" and a tag, so the order does
// not decide between rows.
constexpr dispatch::MessageBinding kMessages[] = {
    Bind<kCartoonSpeechEval>("TrelvCartoonSpeechEval"),
    {"TrelvNewSpeechEvalPartAbc", On_NewSpeechEvalPartAbc},
    {"TrelvSaveAudio", OnSaveAudio},
    Bind<kSpeechEval>("TrelvSpeechEval"),
    Bind<kSpeechEvalActivity>("TrelvSpeechEvalActivity"),
    {"TrelvSpeechEvalCustom", binding_audio::OnTrelvSpeechEvalCustom},
    Bind<kSpeechEvalListenTest>("TrelvSpeechEvalListenTest"),
    {"TrelvSpeechEvalPartAbc", On_SpeechEvalPartAbc, false, true},
    Bind<kSpeechEvalPlus>("TrelvSpeechEvalPlus"),
    Bind<kSpeechEvalPlusActivity>("TrelvSpeechEvalPlusActivity"),
    {"TrelvSpeechEvalPlusActivityABC", On_SpeechEvalPlusActivityABC},
    Bind<kTaotiSpeechEvalPlus>("TrelvTaotiSpeechEvalPlus"),
    {"TrelvTupaSpeechEval", On_TupaSpeechEval},
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_trelvspeechevaluation
