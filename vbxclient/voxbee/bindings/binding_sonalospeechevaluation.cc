// Messages of the engine-A binding: recordings scored by the sonalo cloud through the runner's
// wrapper, on the evaluation frame the other evaluation bindings use. The exam parts, the
// listening tests and the custom evaluation fall back on the local engine or VbxEvalCOT.
#include <rapidjson/document.h>

#include <algorithm>
#include <cerrno>

#include "platform/path/path.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/eval_frame.h"
#include "vbxclient/voxbee/eval/exam_part.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/eval/sonalo_eval.h"
#include "vbxclient/voxbee/eval/trelv_text.h"
#include "vbxclient/voxbee/runner/eval_jobs.h"
#include "vbxclient/voxbee/runner/eval_logs.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace binding_sonalospeechevaluation {

namespace {

using namespace eval_frame;
using embed::Browser;
using embed::ListValue;
using embed::ProcessMessage;
using embed::RefPtr;
using W = SonaloEvaluationWrapper;

constexpr int kCloudFailLimit = 3;

// ---- Engine requests ----

using Resolver = std::string (*)(const std::string&, std::string&, std::string&, std::string&, std::string&, int*);

// A core type of the wrapper and the resolver that reads its result.
struct Request {
  int core;
  Resolver resolve;
};
constexpr Request kSentence{0, &W::sensResolve};
constexpr Request kWord{1, &W::WordResolve};
constexpr Request kParagraph{2, &W::paraResolveEx};
constexpr Request kParagraphOpen{2, &W::openResolve};
constexpr Request kRetell{4, &W::retellResolve};
constexpr Request kPictureTalk{5, &W::pchaResolve};

// What the resolvers leave of one or more engine calls.
struct Scored {
  std::string score = "0";
  std::string detail;
  std::string error;
  std::string recordId;
  std::string failId;  // the last resolver's error id, "" when the engine reported none
  double Value() const { return eval::ParseScore(score); }
};

// One engine call resolved into s (a result without a score leaves s's texts as they were).
void Evaluate(Scored& s, const std::string& text, const path::FsPath& recording, const Request& request) {
  std::shared_ptr<W> wrapper = W::OfProcess();
  const std::string json = wrapper ? wrapper->Evaluate(text, recording, request.core, "wav") : std::string();
  s.failId = request.resolve(json, s.score, s.detail, s.error, s.recordId, nullptr);
}

// The length rule: one word, the recording's length, the word count, by thresholds.
struct LengthRule {
  bool wordCase;       // exactly one word: a word evaluation
  bool longRecording;  // 90 seconds or more: a paragraph
  int paragraphWords;  // this many words or more: a paragraph (0: never)
};
constexpr LengthRule kItemRule{true, false, 0};
constexpr LengthRule kPlusRule{true, true, 20};
constexpr LengthRule kWordsOnlyRule{false, false, 20};

Request ByLength(int words, const path::FsPath& recording, const LengthRule& rule) {
  if (rule.wordCase && words == 1) return kWord;
  if (rule.longRecording && GetWavDuration(recording) >= 90.0) return kParagraph;
  if (rule.paragraphWords > 0 && words >= rule.paragraphWords) return kParagraph;
  return kSentence;
}

// The text with one blank appended, its words counted there, every "…" made "...".
std::string LengthText(const std::string& text, int& words) {
  std::string out = text + " ";
  words = eval::CountWords(out);
  return ReplaceString(out, codepage::WideToAnsi(L"…"), "...", true);
}

// Accepted answers separated by "|": a first answer of more than 20 words asks for `longForm`,
// any other text for `shortForm`.
Request OpenQuestion(const std::string& text, const Request& longForm, const Request& shortForm) {
  if (!text.empty()) {
    const auto answers = SplitString(text, "|", false);
    if (!answers.empty() && eval::CountWords(answers[0]) > 20) return longForm;
  }
  return shortForm;
}

bool HasBar(const std::string& text) { return text.find('|') != std::string::npos; }

// The "data.json" paragraph of a package folder, cleaned for the engine.
std::string ParagraphText(const path::FsPath& folder) {
  if (folder.empty() || !PackagesPresent()) return {};
  return eval::CleanRefTextExA(eval::DataJsonText(path::Join(folder, "data.json"), false));
}

// The "list.xml" item of a package folder ("" without the package folder).
std::string ItemText(const path::FsPath& folder, int itemId, bool templateFirst) {
  if (folder.empty() || !PackagesPresent()) return {};
  return eval::ListItemContent(path::Join(folder, "list.xml"), itemId, templateFirst);
}

std::string RemoveWideChars(const std::string& text) {
  return HasDoubleByteChars(text) ? RemoveDoubleByteChars(text) : text;
}

// E2: the local engine made ready; its failure text stays only with a wrong list.
bool ReadyStep(Scored& r) {
  const bool ready = eval::EnsureLocalEngine();
  if (!ready) r.error = eval::EngineNotReadyText();
  return ready;
}

int Spent(int64_t start) { return static_cast<int>(TickMs() - start); }

// ---- Sentence and word evaluations ----

// (record, unit id, unit type, sentence file, sentence id, model, task, action).
void SpeechEval(const ListValue& args, Scored& r) {
  const bool ready = ReadyStep(r);
  const int64_t start = TickMs();
  if (dispatch::MatchesForm(args, "siisiiii")) {
    r.error.clear();
    const Entries e{args};
    const std::string record = e.Str(0);
    const path::FsPath wav = RecordingFile(record);
    const int unitId = e.Int(1), unitType = e.Int(2), senId = e.Int(4);
    const path::FsPath unit = UnitFolder(unitType, unitId);
    std::string text;
    path::FsPath datFile;
    Request request = kParagraph;
    if (IsRemoteUnit(unitType)) {
      text = ParagraphText(unit);
    } else {
      if (ready) {
        datFile = eval::PathInside(unit, e.Str(3));
        text = eval::SentenceFileText(datFile, senId);
      } else {
        text = eval::CleanRefTextA(ItemText(unit, senId, false));
      }
      text += " ";
      request = ByLength(eval::CountWords(text), wav, kItemRule);
    }
    Evaluate(r, text, wav, request);
    runner::SendOpenEvalLogEx(unitType, unitId, std::to_string(senId), record, path::FromFs(datFile), r.Value(), 4,
                              Spent(start), e.Int(5), e.Int(6), e.Int(7), 10, 0, r.recordId, 0);
  }
}

// The eight entries of SpeechEval, or nine with the page's own text.
void SpeechEvalPlus(const ListValue& args, Scored& r) {
  const bool ready = ReadyStep(r);
  const int64_t start = TickMs();
  const bool pageText = dispatch::MatchesForm(args, "siisiiiis");
  if (pageText || dispatch::MatchesForm(args, "siisiiii")) {
    r.error.clear();
    const Entries e{args};
    const std::string record = e.Str(0);
    const path::FsPath wav = RecordingFile(record);
    const int unitId = e.Int(1), unitType = e.Int(2), senId = e.Int(4);
    const path::FsPath unit = UnitFolder(unitType, unitId);
    std::string text;
    if (pageText) {
      // UTF-8 as the page sent it; its ellipsis is made "..." like the code page's below.
      text = ReplaceString(args.GetString(8), "\xE2\x80\xA6", "...", true);
    } else if (ready) {
      text = eval::SentenceFileText(eval::PathInside(unit, e.Str(3)), senId);
    } else {
      text = ItemText(unit, senId, true);
      if (unitType == 1 && unitId == 0) text = "hi i'm mike this is my family ";
      text = eval::CleanRefTextA(text);
      bool header = false;
      for (const char* mark : {"From:", "To:", "Subject:", "Date:"})
        header = header || text.find(mark) != std::string::npos;
      if (!header) text = eval::StripSpeakerLabel(text);
      text = ReplaceString(text, ":", " ", true);
    }
    int words = 0;
    text = LengthText(text, words);
    Evaluate(r, text, wav, ByLength(words, wav, kPlusRule));
    runner::SendOpenEvalLogEx(unitType, unitId, std::to_string(senId), record, path::FromFs(path::Join(unit, e.Str(3))),
                              r.Value(), 4, Spent(start), e.Int(5), e.Int(6), e.Int(7), 10, 0, r.recordId, 0);
  }
}

// (record, text, question type, unit id text, model, -, action, task).
void TaotiSpeechEvalPlus(const ListValue& args, Scored& r) {
  ReadyStep(r);
  const int64_t start = TickMs();
  if (dispatch::MatchesForm(args, "ssisiiii")) {
    r.error.clear();
    const Entries e{args};
    const std::string record = e.Str(0);
    const path::FsPath wav = RecordingFile(record);
    const int questionType = e.Int(2);
    std::string text = e.Str(1);
    int openEvalType = 0;
    if (questionType == 10 || questionType == 11) {
      int words = 0;
      if (questionType == 10) {
        text = eval::CleanRefTextA(LengthText(text, words));
      } else {
        text = eval::CleanRefTextA(text);
        words = eval::CountWords(text);
      }
      Request request = ByLength(words, wav, questionType == 10 ? kPlusRule : kWordsOnlyRule);
      if (HasBar(text)) {
        request = OpenQuestion(text, kRetell, kPictureTalk);
        openEvalType = request.core == kRetell.core ? 4 : 6;
      }
      Evaluate(r, text, wav, request);
    }
    runner::SendOpenEvalLog(0, e.Str(3), "0", record, "", r.Value(), 4, Spent(start), e.Int(4), e.Int(7), e.Int(6),
                            questionType, openEvalType, r.recordId);
  }
}

// ---- Activity evaluations ----

// (record, unit id, activity, -, sentence id, model, task, action): the whole text as a paragraph.
void SpeechEvalActivity(const ListValue& args, Scored& r) {
  ReadyStep(r);
  const int64_t start = TickMs();
  if (dispatch::MatchesForm(args, "sissiiii")) {
    r.error.clear();
    const Entries e{args};
    const std::string record = e.Str(0);
    const path::FsPath folder = ActivityFolder(e.Str(2));
    Evaluate(r, ParagraphText(folder), RecordingFile(record), kParagraph);
    runner::SendOpenEvalLogEx(131, e.Int(1), std::to_string(e.Int(4)), record,
                              folder.empty() ? std::string() : path::FromFs(path::Join(folder, kAllSentences)),
                              r.Value(), 4, Spent(start), e.Int(5), e.Int(6), e.Int(7), 10, 0, r.recordId, 0);
  }
}

// (record, activity, sentence file, item, unit id, unit type, model, task, action).
void SpeechEvalPlusActivity(const ListValue& args, Scored& r) {
  const bool ready = eval::EnsureLocalEngine();
  const int64_t start = TickMs();
  if (dispatch::MatchesForm(args, "sssiiiiii")) {
    const Entries e{args};
    const std::string record = e.Str(0);
    const path::FsPath wav = RecordingFile(record), folder = ActivityFolder(e.Str(1));
    const int item = e.Int(3);
    const path::FsPath datFile = folder.empty() ? path::FsPath() : eval::PathInside(folder, e.Str(2));
    std::string text = ready ? eval::SentenceFileText(datFile, item)
                             : eval::StripSpeakerLabel(eval::CleanRefTextA(ItemText(folder, item, true)));
    text += " ";
    Evaluate(r, text, wav, ByLength(eval::CountWords(text), wav, kPlusRule));
    const double value = r.Value();
    r.score = eval::OneDecimal(static_cast<float>(value));
    runner::SendOpenEvalLogEx(e.Int(5), e.Int(4), std::to_string(item), record, path::FromFs(datFile), value, 4,
                              Spent(start), e.Int(6), e.Int(7), e.Int(8), 10, 0, r.recordId, 0);
  }
}

// ---- Exam parts: the cloud with retries, then the local engine or VbxEvalCOT ----

// How the unit job differs from the activity message.
struct ExamPartRow {
  bool itemScoreMarks;    // full marks from the item when the slot has none
  int sentencePathType;   // evalType of the sentence path's cloud logs
  bool logDataFiles;      // the cloud logs name the sentence file and the dictionary
  bool scorerOneDecimal;  // the scorer's score as "%.1f", else in the stream form
};
constexpr ExamPartRow kActivityPart{true, 3, false, false};
constexpr ExamPartRow kUnitPart{false, 4, true, true};

struct ExamPartRequest {
  path::FsPath folder;  // the package
  std::string record;
  std::string recKey;
  int unitType = 0, unitId = 0, evalModel = 0, taskId = 0, actionType = 0;
};

struct ExamPartResult {
  std::string score = "0.0";
  std::string letter;
  std::string error;
  int failures = 0;  // the runner's count as this message last saw it
};

std::string JoinCleaned(const std::vector<std::string>& texts, size_t count, bool blankControls) {
  std::string out;
  for (size_t i = 0; i < count && i < texts.size(); ++i) {
    std::string t = texts[i];
    if (blankControls)
      for (const char* c : {"\n", "\t", "\b", "\f", "\""}) t = ReplaceString(t, c, " ", true);
    if (i > 0) out += "|";
    out += eval::CleanRefTextA(t);
  }
  return out;
}

// A part-A text: a sentence under 20 words, else a paragraph.
Request PartAText(const std::string& text) { return ByLength(eval::CountWords(text), {}, kWordsOnlyRule); }

void RunExamPart(const ExamPartRow& row, const ExamPartRequest& q, ExamPartResult& out) {
  if (!runner::Present()) return;
  out.failures = runner::CloudEvalFailCount();
  const int64_t start = TickMs();
  const path::FsPath wav = RecordingFile(q.record);
  if (q.folder.empty()) return;
  const eval::ExamEntry entry = eval::ReadExamEntry(path::Join(q.folder, "list.xml"), q.recKey);
  if (!entry.loaded) return;
  out.letter = entry.evalType;
  double fullMarks = entry.found ? entry.item.recScore : -1.0;
  if (entry.found && fullMarks == 0 && row.itemScoreMarks) fullMarks = entry.itemScore;
  eval::Mp3RecItem item = entry.item;
  item.recScore = fullMarks;
  const std::vector<std::string>& texts = entry.texts;
  Scored s;
  s.score = out.score;
  // One logged cloud attempt; the count rises when the engine reported an error.
  auto attempt = [&](auto&& call) {
    do {
      call();
      if (!s.failId.empty()) out.failures = runner::AddCloudEvalFailure();
    } while (!s.failId.empty() && out.failures < kCloudFailLimit);
  };
  auto cloudLog = [&](int evalType, const path::FsPath& dataFile, int questionType, int openEvalType) {
    runner::SendOpenEvalLogEx(q.unitType, q.unitId, q.recKey, q.record, row.logDataFiles ? path::FromFs(dataFile) : "",
                              eval::ParseScore(s.score), evalType, Spent(start), q.evalModel, q.taskId, q.actionType,
                              questionType, openEvalType, s.recordId, 0);
  };
  bool done = false;
  const bool partA = out.letter == "PA", partB = out.letter == "PB";
  if ((partA || partB) && !entry.datUrl.empty() && !item.senIds.empty()) {
    const path::FsPath sentenceFile = eval::PathInside(q.folder, entry.datUrl);
    const bool present = !sentenceFile.empty() && FileExists(sentenceFile);
    if (out.failures < kCloudFailLimit && present) {
      attempt([&] {
        const size_t m = item.senIds.size();
        float best = 0;
        if (partA) {
          for (size_t i = 0; i < m && i < texts.size(); ++i) {
            const std::string text = eval::CleanRefTextA(texts[i]);
            Evaluate(s, text, wav, PartAText(text));
            best = std::max(best, static_cast<float>(s.Value()));
          }
        } else {
          Evaluate(s, JoinCleaned(texts, m > 1 ? m : 1, false), wav, kPictureTalk);
          best = static_cast<float>(s.Value());
        }
        done = true;
        s.score = eval::OneDecimal(static_cast<float>(best * fullMarks / 100.0));
        cloudLog(row.sentencePathType, sentenceFile, partA ? 10 : 11, partA ? 0 : 6);
      });
    }
    if (out.failures >= kCloudFailLimit) {
      s.error.clear();
      if (present) {
        s.score = eval::SpeechEvalPlus(eval::ReadRecording(wav), sentenceFile, item, s.error);
        done = true;
        runner::SendTaskEvalLog(q.unitType, q.unitId, q.recKey, q.record, path::FromFs(sentenceFile),
                                eval::ParseScore(s.score), 1, Spent(start), q.evalModel, q.taskId, q.actionType);
      }
    }
  }
  if (!done && !out.letter.empty() && !texts.empty() && !entry.dicUrl.empty()) {
    const path::FsPath dictFile = eval::PathInside(q.folder, entry.dicUrl);
    if (out.failures < kCloudFailLimit) {
      attempt([&] {
        int questionType = 0, openEvalType = 0;
        if (partA) {
          const std::string text = eval::CleanRefTextA(texts[0]);
          Evaluate(s, text, wav, PartAText(text));
          questionType = 10;
        } else if (partB || out.letter == "PC") {
          Evaluate(s, JoinCleaned(texts, texts.size(), partB && texts.size() > 1), wav,
                   partB ? kPictureTalk : kRetell);
          s.score = eval::OneDecimal(static_cast<float>(s.Value()));
          questionType = 11;
          openEvalType = partB ? 6 : 4;
        } else {
          s.failId.clear();
        }
        s.score = eval::OneDecimal(s.Value() * fullMarks / 100.0);
        cloudLog(4, dictFile, questionType, openEvalType);
      });
    }
    if (out.failures >= kCloudFailLimit) {
      s.error.clear();
      const eval::ScorerOutcome scored =
          eval::ScoreWithScorer(out.letter, eval::ReadRecording(wav), texts, dictFile, runner::AppFolder(), fullMarks);
      if (scored.scored) {
        s.score = row.scorerOneDecimal ? eval::OneDecimal(scored.score) : eval::StreamNumber(scored.score);
      } else {
        s.score = "0.0";
        s.error = scored.error;
      }
      runner::SendTaskEvalLog(q.unitType, q.unitId, q.recKey, q.record, path::FromFs(dictFile),
                              eval::ParseScore(s.score), 1, Spent(start), q.evalModel, q.taskId, q.actionType);
    }
  }
  out.score = s.score;
  out.error = s.error;
  if (out.failures >= kCloudFailLimit) runner::ResetCloudEvalFailCount();
}

// (record, -, -, -, unit id, activity, recording key, unit type, model, task, action); a request
// of another form gets no reply.
void On_SpeechEvalPlusActivityABC(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  const ListValue& args = *message->GetArgumentList();
  if (!dispatch::MatchesForm(args, "siiiissiiii")) return;
  ExamPartResult result;
  try {
    const Entries e{args};
    RunExamPart(kActivityPart,
                {ActivityFolder(e.Str(5)), e.Str(0), e.Str(6), e.Int(7), e.Int(4), e.Int(8), e.Int(9), e.Int(10)},
                result);
  } catch (...) {
    result.score = "0.0";
    result.error = ExceptionReplyText();
  }
  dispatch::SendReply(browser, TextReply(message->GetName(), {result.score, result.letter, result.error}));
}

// The exam-part job of a unit package.
void do_vbxevalEx(void* argument) {
  const int jobId = JobIdOf(argument);
  const EvalJobRecord* found = runner::FindEvalJob(jobId);
  if (found == nullptr) return;
  const EvalJobRecord job = *found;
  ExamPartResult result;
  try {
    RunExamPart(kUnitPart,
                {UnitFolder(job.unitType, job.unitId), job.recordName, job.recKey, job.unitType, job.unitId,
                 job.evalModel, job.taskId, job.actionType},
                result);
  } catch (...) {
    // With no system error the values reached so far are replied.
    if (errno != 0) {
      result.score = "0.0";
      result.error = ExceptionReplyText();
    }
  }
  if (result.failures >= kCloudFailLimit && job.actionType == 19) {
    runner::ResetCloudEvalFailCount();
  } else {
    job.Reply(TextReply(job.messageName, {result.score, result.letter, result.error}));
  }
  runner::RemoveEvalJob(jobId);
}

// (record, unit id, unit type, recording key, model, task, action), queued from the receiving
// thread; a request of another form gets no reply.
void On_SpeechEvalPartAbc(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  const ListValue& args = *message->GetArgumentList();
  if (!dispatch::MatchesForm(args, "siisiii")) return;
  const Entries e{args};
  const bool queued = runner::AddEvalJobEx(message->GetName(), browser, &do_vbxevalEx, e.Int(2), e.Int(1), e.Str(0),
                                           e.Str(3), e.Int(4), e.Int(5), e.Int(6));
  if (!queued && browser)
    dispatch::SendReply(browser, TextReply(message->GetName(), {"0.0", "", codepage::WideToAnsi(L"加入测评队列失败")}));
}

// ---- New part evaluation job: the question of a "data.json" part ----

struct Question {
  bool found = false;
  std::string text;
  int fullMarks = 0;
  int openEvalType = 0;
  int questionType = 0;
};

int IntMember(const rapidjson::Value& v, const char* name) {
  auto it = v.FindMember(name);
  return it != v.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}
std::string TextMember(const rapidjson::Value& v, const char* name) {
  auto it = v.FindMember(name);
  return it != v.MemberEnd() && it->value.IsString() ? std::string(it->value.GetString(), it->value.GetStringLength())
                                                     : std::string();
}
const rapidjson::Value* ArrayMember(const rapidjson::Value& v, const char* name) {
  if (!v.IsObject()) return nullptr;
  auto it = v.FindMember(name);
  return it != v.MemberEnd() && it->value.IsArray() ? &it->value : nullptr;
}

// The question of the part, action priority and question id; a later match replaces an earlier.
// One whose full marks are out of range is not found.
Question FindQuestion(const path::FsPath& dataJson, int priority, int questionId, int partId) {
  Question q;
  rapidjson::Document d;
  if (!ParseJsonFile(dataJson, d) || !d.IsObject()) return q;
  const rapidjson::Value* parts = ArrayMember(d, "partList");
  if (parts == nullptr) return q;
  size_t index = 0;
  const auto ids = SplitString(TextMember(d, "partIds"), ",", true);
  for (size_t i = 0; i < ids.size(); ++i) {
    if (std::atoi(ids[i].c_str()) == partId) {
      index = i;
      break;
    }
  }
  if (index >= parts->Size()) return q;
  const rapidjson::Value* actions = ArrayMember((*parts)[rapidjson::SizeType(index)], "actionList");
  if (actions == nullptr) return q;
  for (const auto& action : actions->GetArray()) {
    const rapidjson::Value* questions = ArrayMember(action, "questionList");
    if (questions == nullptr) continue;
    for (const auto& question : questions->GetArray()) {
      if (!question.IsObject() || IntMember(action, "priority") != priority || IntMember(question, "id") != questionId)
        continue;
      // A question whose full marks are out of range is none.
      if (!eval::IsFullMarks(IntMember(question, "score"))) {
        q = Question{};
        break;
      }
      q.found = true;
      q.text = TextMember(question, "evalContent");
      q.fullMarks = IntMember(question, "score");
      q.openEvalType = IntMember(question, "openEvalType");
      q.questionType = IntMember(question, "questionType");
      break;
    }
  }
  return q;
}

void do_vbxevalExEx(void* argument) {
  const int jobId = JobIdOf(argument);
  const EvalJobRecord* found = runner::FindEvalJob(jobId);
  if (found == nullptr) return;
  const EvalJobRecord job = *found;
  const int64_t start = TickMs();
  Scored s;
  s.score.clear();
  std::string partText;
  Question q;
  try {
    const path::FsPath wav = RecordingFile(job.recordName);
    q = FindQuestion(path::Join(UnitFolder(job.unitType, job.unitId), "data.json"), job.priority, job.questionId,
                     job.partId);
    if (q.found) partText = std::to_string(job.partId);
    if (q.questionType == 10) {
      int words = 0;
      const std::string text = RemoveWideChars(eval::CleanRefTextA(LengthText(q.text, words)));
      const Request request =
          HasBar(text) ? OpenQuestion(text, kPictureTalk, kRetell) : ByLength(words, wav, kPlusRule);
      Evaluate(s, text, wav, request);
    } else if (q.questionType == 11) {
      const std::string text = RemoveWideChars(eval::CleanRefTextA(q.text));
      if (q.openEvalType == 0) Evaluate(s, text, wav, kParagraph);
      if (q.openEvalType == 4) Evaluate(s, text, wav, kRetell);
      if (q.openEvalType == 6) Evaluate(s, text, wav, kPictureTalk);
    }
    s.score = eval::OneDecimal(q.fullMarks * s.Value() / 100.0);
    runner::SendOpenEvalLogEx(job.unitType, job.unitId, job.recKey, job.recordName, "", eval::ParseScore(s.score), 4,
                              Spent(start), job.evalModel, job.taskId, job.actionType, q.questionType, q.openEvalType,
                              s.recordId, 0);
  } catch (...) {
    s.score = "0.0";
    s.error = ExceptionReplyText();
  }
  auto reply = TextReply(job.messageName, {s.score, partText, std::to_string(q.fullMarks), s.error});
  job.Reply(reply);
  runner::RemoveEvalJob(jobId);
}

// (record, unit id, unit type, sentence id, priority, question id, part id, model, task,
// action), moved to FILE only to be queued; a request of another form gets no reply.
void On_NewSpeechEvalPartAbc(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  const ListValue& args = *message->GetArgumentList();
  if (!dispatch::MatchesForm(args, "siisiiiiii")) return;
  const Entries e{args};
  const bool queued =
      runner::AddEvalJobFull(message->GetName(), browser, &do_vbxevalExEx, e.Int(2), e.Int(1), e.Str(0), e.Str(3),
                             e.Int(7), e.Int(8), e.Int(9), e.Int(4), e.Int(5), e.Int(6), "", "", "", "", 0);
  if (!queued && browser)
    dispatch::SendReply(browser,
                        TextReply(message->GetName(), {"0.0", "", "", codepage::WideToAnsi(L"加入测评队列失败")}));
}

// ---- Listening tests and the custom evaluation ----

// One recording against a sentence of a sentence file, by the local engine and the rules.
void ScoreLocally(const path::FsPath& wav, const path::FsPath& sentenceFile, int index, Scored& s, float& score) {
  const eval::SentenceOutcome outcome = eval::EvaluateSentence(eval::ReadRecording(wav), sentenceFile, index, {});
  score = outcome.score;
  s.score = eval::OneDecimal(outcome.score);
  if (!outcome.error.empty()) s.error = outcome.error;
}

// (record, unit id, unit type, sentence file, index[, model, task, action]).
void SpeechEvalListenTest(const ListValue& args, Scored& r) {
  const bool taskForm = dispatch::MatchesForm(args, "siisiiii");
  if (eval::EnsureLocalEngine() && runner::Present() && (taskForm || dispatch::MatchesForm(args, "siisi"))) {
    const Entries e{args};
    const int64_t start = TickMs();
    const std::string record = e.Str(0);
    const path::FsPath wav = RecordingFile(record);
    const int unitId = e.Int(1), unitType = e.Int(2), index = e.Int(4);
    const path::FsPath sentenceFile = eval::PathInside(UnitFolder(unitType, unitId), e.Str(3));
    if (taskForm) {
      int failures = runner::CloudEvalFailCount();
      while (failures < kCloudFailLimit) {
        r.recordId.clear();
        const std::string text = eval::SentenceFileText(sentenceFile, index) + " ";
        const int words = eval::CountWords(text);
        std::string mark;
        int questionType = 11, openEvalType = 7;
        if (words == 1) {
          Evaluate(r, text, wav, kWord);
          if (!r.error.empty()) Evaluate(r, text, wav, kParagraph);
          questionType = 10;
          openEvalType = 0;
        } else {
          Evaluate(r, text, wav, kPictureTalk);
          mark = r.failId;
          if (words >= 2 && words <= 39) openEvalType = 6;
        }
        runner::SendOpenEvalLogEx(unitType, unitId, std::to_string(index), record, path::FromFs(sentenceFile),
                                  r.Value(), 4, Spent(start), e.Int(5), e.Int(6), e.Int(7), questionType, openEvalType,
                                  r.recordId, 0);
        if (mark.empty()) break;
        failures = runner::AddCloudEvalFailure();
      }
      if (failures >= kCloudFailLimit) {
        r.error.clear();
        float score = 0;
        ScoreLocally(wav, sentenceFile, index, r, score);
        runner::SendTaskEvalLog(unitType, unitId, std::to_string(index), record, path::FromFs(sentenceFile), r.Value(),
                                1, Spent(start), e.Int(5), e.Int(6), e.Int(7));
        runner::ResetCloudEvalFailCount();
      }
    } else {
      const std::string text = eval::SentenceFileText(sentenceFile, index);
      const int words = eval::CountWords(text);
      if (words < 50) {
        Evaluate(r, text, wav, kSentence);
        if (!r.error.empty()) Evaluate(r, text, wav, kParagraphOpen);
      } else if (words >= 51 && words <= 249) {
        Evaluate(r, text, wav, kParagraph);
      } else {
        Evaluate(r, text, wav, kPictureTalk);
      }
      runner::SendEvalLog(unitType, unitId, std::to_string(index), record, path::FromFs(sentenceFile), r.Value(), 3,
                          Spent(start));
    }
  }
}

// (record, -, -, sentence file below the application folder, index): the local engine alone.
void SpeechEvalCustom(const ListValue& args, Scored& r) {
  if (!eval::EnsureLocalEngine()) {
    r.error = eval::EngineNotReadyText();
  } else if (dispatch::MatchesForm(args, "siisi")) {
    const Entries e{args};
    const int64_t start = TickMs();
    const std::string record = e.Str(0);
    const int index = e.Int(4);
    const path::FsPath sentenceFile = eval::PathInside(runner::AppFolder(), e.Str(3));
    float score = 0;
    ScoreLocally(RecordingFile(record), sentenceFile, index, r, score);
    runner::SendEvalLog(0, 0, std::to_string(index), record, path::FromFs(sentenceFile), score, 3, Spent(start));
  }
}

// In the table's name order; a name is taken alone or with "#" and a tag, so the order does
// not decide between rows.
constexpr dispatch::MessageBinding kMessages[] = {
    {"SonaloNewSpeechEvalPartAbc", On_NewSpeechEvalPartAbc},
    {"SonaloSaveAudio", OnSaveAudio},
    {"SonaloSpeechEval", OnEvaluation<Scored, SpeechEval, Second::kList>},
    {"SonaloSpeechEvalActivity", OnEvaluation<Scored, SpeechEvalActivity, Second::kEmptyText>},
    {"SonaloSpeechEvalCustom", OnEvaluation<Scored, SpeechEvalCustom, Second::kEmptyText>},
    {"SonaloSpeechEvalListenTest", OnEvaluation<Scored, SpeechEvalListenTest, Second::kEmptyText>},
    {"SonaloSpeechEvalPartAbc", On_SpeechEvalPartAbc, false, true},
    {"SonaloSpeechEvalPlus", OnEvaluation<Scored, SpeechEvalPlus, Second::kDetail>},
    {"SonaloSpeechEvalPlusActivity", OnEvaluation<Scored, SpeechEvalPlusActivity, Second::kDetail>},
    {"SonaloSpeechEvalPlusActivityABC", On_SpeechEvalPlusActivityABC},
    {"SonaloTaotiSpeechEvalPlus", OnEvaluation<Scored, TaotiSpeechEvalPlus, Second::kDetail>},
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_sonalospeechevaluation
