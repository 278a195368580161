/*
 * Scores one exam recording against the texts of its package entry and scales the engine's
 * percentage to the item's marks. FindAbcRecording fills the AbcRecording that both scoring paths
 * read. Each path tries the sentence ids first and goes on to the dictionary entry when that
 * branch did not score. Engine-B calls go through EvaluateInto, which leaves score, error text and
 * error code in one TrelvScore reused from call to call. The fallback path also works with the
 * runner's count of cloud failures, which decides whether engine B is asked at all.
 * FindPartQuestion stands apart and looks up a question in a JSON file.
 */
#include "vbxclient/voxbee/eval/trelv_abc.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/eval/trelv_text.h"
#include "vbxclient/voxbee/runner/eval_logs.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace eval {

namespace {

int Spent(int64_t startTick) { return static_cast<int>(AbcTickMs() - startTick); }

// The texts joined by "|", each cleaned after the replacements (one text alone: cleaned).
std::string JoinTexts(const std::vector<std::string>& texts, size_t count, bool replaceControls) {
  if (count == 1) return CleanRefText(texts[0]);
  std::string out;
  for (size_t i = 0; i < count && i < texts.size(); ++i) {
    std::string text = texts[i];
    // CleanRefText deletes line breaks and tabs, so turning them into blanks first keeps the words
    // apart: "one\ntwo" becomes "one two" here and would be "onetwo" without this step.
    if (replaceControls)
      for (const char* c : {"\n", "\t", "\b", "\f", "\""}) text = ReplaceString(text, c, " ", true);
    // The separator goes in after cleaning. "Yes." and "No." give "Yes |No ", since the full stop
    // turns into a blank and "|" is not among the marks the cleaner replaces.
    out += (i ? "|" : "") + CleanRefText(text);
  }
  return out;
}

}  // namespace

// Start ticks must come from this function: the steady clock has its own zero point and does not
// jump when the system time is changed.
int64_t AbcTickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

path::FsPath AbcRecording::SentenceFile() const { return PathInside(packageFolder, entry.datUrl); }
path::FsPath AbcRecording::DictionaryFile() const { return PathInside(packageFolder, entry.dicUrl); }

AbcRecording FindAbcRecording(const path::FsPath& packageFolder, const std::string& recordingKey,
                              const path::FsPath& recordingPath, bool itemScore) {
  AbcRecording r;
  // Without a package folder both paths stay empty, recordingPath included.
  if (packageFolder.empty()) return r;
  r.entry = ReadExamEntry(path::Join(packageFolder, "list.xml"), recordingKey);
  // recScore is the factor in the engine-B scaling below, so an item left at 0 would get 0 marks
  // whatever the engine answers.
  if (itemScore && r.entry.item.recScore == 0) r.entry.item.recScore = r.entry.itemScore;
  r.packageFolder = packageFolder;
  r.recordingPath = recordingPath;
  return r;
}

void ScoreByLength(const std::string& text, const path::FsPath& audioPath, int longQType, TrelvScore& out) {
  const int n = CountWords(text);
  if (n < 50) {
    EvaluateInto(MakeTrelvRequest(text, audioPath, 8, 0), TrelvResolver::kSentence, out);
    // A good open answer clears the error text and overwrites score and detail, so the caller then
    // sees no error from the first try.
    if (!out.error.empty()) EvaluateInto(MakeTrelvRequest(text, audioPath, 0, 0), TrelvResolver::kOpen, out);
  } else if (n > 50 && n < 250) {
    EvaluateInto(MakeTrelvRequest(text, audioPath, 3, 0), TrelvResolver::kPara, out);
  } else {
    EvaluateInto(MakeTrelvRequest(text, audioPath, 0, longQType), TrelvResolver::kOpen, out);
  }
}

AbcScore ScoreAbcOnEngineB(const AbcRecording& rec, int64_t startTick, const AbcLogStep& log) {
  AbcScore result;
  const ExamEntry& e = rec.entry;
  TrelvScore s;
  s.score = "0.0";
  const double recScore = e.item.recScore;
  if ((e.evalType == "PA" || e.evalType == "PB") && !e.datUrl.empty() && !e.item.senIds.empty()) {
    const path::FsPath sentenceFile = rec.SentenceFile();
    if (!sentenceFile.empty() && FileExists(sentenceFile)) {
      float best = 0;
      // Texts and ids are paired by position and the shorter list ends the loop: three ids with
      // two texts make two evaluations. The id values themselves are not used here.
      for (size_t j = 0; j < e.item.senIds.size() && j < e.texts.size(); ++j) {
        ScoreByLength(CleanRefText(e.texts[j]), rec.recordingPath, 0, s);
        best = std::max(best, float(s.Value()));
      }
      // The engine's score is a percentage of the item's marks: a best of 85 with recScore 6 gives
      // 85 * 6 / 100 = 5.1.
      best = float(best * recScore / 100);
      result.score = OneDecimal(best);
      result.error = s.error;
      log(path::FromFs(sentenceFile), best, result.score, Spent(startTick));
      // Leaving here keeps the dictionary branch from scoring the recording a second time and
      // calling the log step again.
      return result;
    }
  }
  if (e.evalType.empty() || e.texts.empty() || e.dicUrl.empty()) return result;
  if (e.evalType == "PA") {
    // A long PA text skips the paragraph evaluation: 120 words go to the open one here, where
    // ScoreByLength would choose core type 3.
    const std::string text = CleanRefText(e.texts[0]);
    if (CountWords(text) < 50) {
      ScoreByLength(text, rec.recordingPath, 0, s);
    } else {
      EvaluateInto(MakeTrelvRequest(text, rec.recordingPath, 0, 0), TrelvResolver::kOpen, s);
    }
  } else if (e.evalType == "PB" || e.evalType == "PC") {
    const bool partB = e.evalType == "PB";
    float best = 0;
    for (const std::string& t : e.texts) {
      std::string text = t;
      if (partB) {
        // PB texts keep their punctuation for the paragraph evaluation and lose just control
        // characters and quotes, while PC texts are fully cleaned. Either way each text is
        // evaluated on its own and the best one counts.
        for (const char* c : {"\n", "\t", "\b", "\f", "\""}) text = ReplaceString(text, c, " ", true);
      } else {
        text = CleanRefText(text);
      }
      EvaluateInto(MakeTrelvRequest(text, rec.recordingPath, partB ? 3 : 0, partB ? 6 : 4),
                   partB ? TrelvResolver::kPara : TrelvResolver::kOpen, s);
      best = std::max(best, float(s.Value()));
    }
    // The best goes back into s so that the scaling below serves PA, PB and PC alike. Another
    // evalType keeps the "0.0" set at the top and is still logged.
    s.score = OneDecimal(best);
  }
  const double scaled = s.Value() * recScore / 100;
  result.score = OneDecimal(scaled);
  result.error = s.error;
  const path::FsPath dictionary = rec.DictionaryFile();
  log(path::FromFs(dictionary.empty() ? path::Join(rec.packageFolder, e.dicUrl) : dictionary), scaled, result.score,
      Spent(startTick));
  return result;
}

AbcScore ScoreAbcWithFallback(const AbcRecording& rec, int64_t startTick, const AbcLogIdentity& id, bool jobForm) {
  AbcScore result;
  if (!runner::Present()) return result;
  const ExamEntry& e = rec.entry;
  const double recScore = e.item.recScore;
  // When 3 or more failures are already counted on entry, both cloud loops are skipped and the
  // local scoring is used at once.
  int count = runner::CloudEvalFailCount();
  bool scored = false;
  TrelvScore s;
  s.score = "0.0";
  // One engine-B attempt's log; a reported engine error counts as a failure.
  auto attempted = [&](const std::string& file, int questionType, int openEvalType) {
    // The log is sent before the error is tested, so failed attempts are logged too. It reads
    // result.score, which the caller must therefore set before this call.
    runner::SendOpenEvalLogEx(id.unitType, id.unitId, id.senId, id.wavFileName, jobForm ? file : "",
                              ParseScore(result.score), 3, Spent(startTick), id.evalModel, id.taskId, id.actionType,
                              questionType, openEvalType, s.recordId, 0);
    // An evaluation that did not start leaves errorCode empty as well. It ends the loop like a
    // good answer, without being counted, and its error text is already in result.error.
    if (s.errorCode.empty()) return false;
    count = runner::AddCloudEvalFailure();
    return true;
  };
  auto fallbackLog = [&](const std::string& file) {
    runner::SendTaskEvalLog(id.unitType, id.unitId, id.senId, id.wavFileName, file, ParseScore(result.score), 1,
                            Spent(startTick), id.evalModel, id.taskId, id.actionType);
  };
  // Each attempt's error text is its own.
  auto fresh = [&] {
    // A good kOpenRecord answer does not clear the error text, and an evaluation that did not
    // start does not touch errorCode. Without this, a retry would carry the failure of the attempt
    // before it.
    s.error.clear();
    s.errorCode.clear();
  };

  if ((e.evalType == "PA" || e.evalType == "PB") && !e.datUrl.empty() && !e.item.senIds.empty()) {
    const path::FsPath sentenceFile = rec.SentenceFile();
    const bool present = !sentenceFile.empty() && FileExists(sentenceFile);
    while (count < 3 && present) {
      fresh();
      float best = 0;
      int questionType = 10, openEvalType = 0;
      if (e.evalType == "PA") {
        for (size_t j = 0; j < e.item.senIds.size() && j < e.texts.size(); ++j) {
          EvaluateInto(MakeTrelvRequest(CleanRefText(e.texts[j]), rec.recordingPath, 0, 0), TrelvResolver::kOpenRecord, s);
          best = std::max(best, float(s.Value()));
        }
      } else {
        questionType = 11, openEvalType = 6;
        // The number of sentence ids limits the join, so texts beyond it are left out of the
        // request.
        EvaluateInto(MakeTrelvRequest(JoinTexts(e.texts, e.item.senIds.size(), false), rec.recordingPath, 0, 6),
                     TrelvResolver::kOpenRecord, s);
        best = float(s.Value());
      }
      // Set for a failed attempt too: once the sentence file has been tried, the dictionary branch
      // below stays out.
      scored = true;
      best = float(best * recScore / 100);
      result.score = OneDecimal(best);
      result.error = s.error;
      if (!attempted(path::FromFs(sentenceFile), questionType, openEvalType)) break;
    }
    if (count >= 3) {
      // The cloud's error text must not stay beside a score made by the local engine.
      result.error.clear();
      if (present) {
        result.score = SpeechEvalPlus(ReadRecording(rec.recordingPath), sentenceFile, e.item, result.error);
        scored = true;
        fallbackLog(path::FromFs(sentenceFile));
      }
    }
  }

  if (!scored && !e.evalType.empty() && !e.texts.empty() && !e.dicUrl.empty()) {
    const path::FsPath dictionary = rec.DictionaryFile();
    const std::string dictionaryPath =
        path::FromFs(dictionary.empty() ? path::Join(rec.packageFolder, e.dicUrl) : dictionary);
    while (count < 3) {
      fresh();
      int questionType = 0, openEvalType = 0;
      if (e.evalType == "PA") {
        questionType = 10;
        EvaluateInto(MakeTrelvRequest(CleanRefText(e.texts[0]), rec.recordingPath, 0, 0), TrelvResolver::kOpenRecord, s);
      } else if (e.evalType == "PB" || e.evalType == "PC") {
        const bool partB = e.evalType == "PB";
        questionType = 11, openEvalType = partB ? 6 : 4;
        // Here the texts travel as alternatives in one request, where ScoreAbcOnEngineB evaluates
        // them one by one and keeps the best.
        EvaluateInto(MakeTrelvRequest(JoinTexts(e.texts, e.texts.size(), partB), rec.recordingPath, 0, openEvalType),
                     TrelvResolver::kOpenRecord, s);
        s.score = OneDecimal(float(s.Value()));
      }
      result.score = OneDecimal(s.Value() * recScore / 100);
      result.error = s.error;
      if (!attempted(dictionaryPath, questionType, openEvalType)) break;
    }
    if (count >= 3) {
      result.error.clear();
      const ScorerOutcome scorer = ScoreWithScorer(e.evalType, ReadRecording(rec.recordingPath), e.texts, dictionary,
                                                   runner::AppFolder(), recScore);
      if (scorer.scored) {
        result.score = jobForm ? OneDecimal(scorer.score) : StreamNumber(scorer.score);
      } else {
        result.score = "0.0";
        result.error = scorer.error;
      }
      if (scorer.scored || !jobForm) fallbackLog(dictionaryPath);
    }
  }
  if (count >= 3) runner::ResetCloudEvalFailCount();
  return result;
}

PartQuestion FindPartQuestion(const path::FsPath& dataJson, int partId, int priority, int questionId) {
  PartQuestion q;
  rapidjson::Document d;
  if (!ParseJsonFile(dataJson, d) || !d.IsObject() || !d.HasMember("partList") || !d["partList"].IsArray()) return q;
  size_t part = 0;
  if (d.HasMember("partIds") && d["partIds"].IsString()) {
    const std::vector<std::string> ids = SplitString(d["partIds"].GetString(), ",", true);
    for (size_t i = 0; i < ids.size(); ++i) {
      // With "partIds" of "3,5,7" and partId 5 the loop stops at index 1, so the second element of
      // "partList" is read.
      if (std::atoi(ids[i].c_str()) == partId) {
        part = i;
        break;
      }
    }
  }
  const auto& parts = d["partList"];
  // "partIds" may name more parts than "partList" holds, so the index is checked before it is
  // used.
  if (part >= parts.Size() || !parts[part].IsObject()) return q;
  auto actions = parts[part].FindMember("actionList");
  if (actions == parts[part].MemberEnd() || !actions->value.IsArray()) return q;
  auto intOf = [](const rapidjson::Value& o, const char* name) {
    // A missing or non-integer member reads as 0, so an action without "priority" matches priority
    // 0.
    auto it = o.FindMember(name);
    return it != o.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
  };
  for (const auto& action : actions->value.GetArray()) {
    if (!action.IsObject() || intOf(action, "priority") != priority) continue;
    auto questions = action.FindMember("questionList");
    if (questions == action.MemberEnd() || !questions->value.IsArray()) continue;
    for (const auto& question : questions->value.GetArray()) {
      if (!question.IsObject() || !question.HasMember("id") || !question["id"].IsInt() ||
          question["id"].GetInt() != questionId)
        continue;
      auto score = question.FindMember("score");
      const double full = score != question.MemberEnd() && score->value.IsNumber() ? score->value.GetDouble() : 0;
      // A question whose full score is out of range is none.
      if (!IsFullMarks(full)) {
        // This also drops what an earlier action of the same priority had found.
        q = PartQuestion{};
        break;
      }
      q.found = true;
      q.fullScore = full;
      auto text = question.FindMember("evalContent");
      q.text = text != question.MemberEnd() && text->value.IsString() ? codepage::Utf8ToAnsi(text->value.GetString())
                                                                      : std::string();
      q.openEvalType = intOf(question, "openEvalType");
      q.questionType = intOf(question, "questionType");
      // Ends the question loop alone: the first question with the id counts within an action,
      // while later actions are still searched and can replace it.
      break;
    }
  }
  return q;
}

}  // namespace eval
