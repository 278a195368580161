// Messages of the speech-evaluation service binding: a recording scored by the service through
// its library (platform/msc), on FILE always (the login and every session run there). Rows
// without a handler take their message and drop it until their work is available.
#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/eval_frame.h"
#include "vbxclient/voxbee/eval/exam_part.h"
#include "vbxclient/voxbee/eval/iflytek_session.h"
#include "vbxclient/voxbee/eval/iflytek_text.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/runner/eval_logs.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace binding_speechevaluation {

namespace {

using namespace eval_frame;
using embed::Browser;
using embed::ListValue;
using embed::ProcessMessage;
using embed::RefPtr;

std::string Ansi(const wchar_t* wide) { return codepage::WideToAnsi(wide); }

// What a form's work gives the reply: the score text, the scores (a list) or the detail text,
// the error text.
struct IseResult {
  std::string score, detail, error;
  std::vector<float> scores;
};

// A message's forms (in the order they are tried) and their work, told which form matched.
using FormWork = void (*)(const Entries& e, int form, int64_t start, IseResult& r);
struct IseRow {
  std::array<std::string_view, 3> forms;
  FormWork work;
  bool scoreList;  // the second entry is the list of scores, else the detail text
};

// The shape of every handler, on FILE: the start, the login, the first matching form's work
// under a catch-all, the reply.
template <const IseRow& row>
void OnIse(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  const int64_t start = iflytek::NowMs();
  IseResult r;
  const ListValue& args = *message->GetArgumentList();
  if (!iflytek::Login()) {
    r.error = eval::EngineNotReadyText();
  } else {
    for (size_t form = 0; form < row.forms.size(); ++form) {
      if (row.forms[form].empty() || !dispatch::MatchesForm(args, row.forms[form])) continue;
      try {
        row.work(Entries{args}, static_cast<int>(form), start, r);
      } catch (...) {
        r.score = "0.0";
        r.error = ExceptionReplyText();
      }
      break;
    }
  }
  auto reply = dispatch::CreateReply(*message);
  auto out = reply->GetArgumentList();
  out->SetString(0, codepage::AnsiToUtf8(r.score));
  if (row.scoreList) {
    auto list = ListValue::Create();
    for (size_t i = 0; i < r.scores.size(); ++i) list->SetDouble(i, r.scores[i]);
    out->SetList(1, list);
  } else {
    out->SetString(1, codepage::AnsiToUtf8(r.detail));
  }
  out->SetString(2, codepage::AnsiToUtf8(r.error));
  dispatch::SendReply(browser, reply);
}

// The text could not be built: the error, a session end without a session.
void NoText(IseResult& r) {
  r.error = Ansi(L"加载测评文本失败");
  VBX_LOG("GetWordText failed\n");
  iflytek::EndNoSession();
}

// The task log with the rounded score, the plain one with the score itself.
void SendLog(const Entries& e, bool taskForm, int unitType, int unitId, int index, const IseResult& r, float score,
             int spent) {
  if (taskForm) {
    runner::SendTaskEvalLog(unitType, unitId, std::to_string(index), e.Str(0), "", eval::ParseScore(r.score), 2, spent,
                            e.Int(5), e.Int(6), e.Int(7));
  } else {
    runner::SendEvalLog(unitType, unitId, std::to_string(index), e.Str(0), "", score, 2, spent);
  }
}

// (record, unit id, unit type, sentence file, index[, model, task, action]): a word or a
// sentence of the unit, one score per word or sentence.
void SpeechEvaluation(const Entries& e, int form, int64_t start, IseResult& r) {
  const bool taskForm = form == 0;
  const int unitId = e.Int(1), unitType = e.Int(2), index = e.Int(4);
  const path::FsPath unit = UnitFolder(unitType, unitId);
  bool sentence = false;
  std::string text;
  float score = 0;
  iflytek::SessionOutcome session;
  if (iflytek::GetWordText(eval::PathInside(unit, e.Str(3)), index, sentence, text) ||
      iflytek::GetListXmlText(path::Join(unit, "list.xml"), index, sentence, text)) {
    const auto category = sentence ? iflytek::Params::kSentence : iflytek::Params::kWord;
    iflytek::RunIseSession(
        iflytek::ParamText(category, false), text, RecordingFile(e.Str(0)),
        [&](const std::string& xml) {
          return sentence ? iflytek::ParseReadSentenceResult(xml, score, r.scores)
                           : iflytek::ParseReadWordResult(xml, score, r.scores);
        },
        start, session);
    r.error = session.error;
  } else {
    NoText(r);
  }
  r.score = FormatString("%.1f", double(score));
  SendLog(e, taskForm, unitType, unitId, index, r, score, session.spendTime);
}
constexpr IseRow kSpeechEvaluation{{"siisiiii", "siisi"}, SpeechEvaluation, true};

// (record, unit id, unit type, -, item id[, model, task, action]): the unit's data.json passage or
// its list.xml item (or whole list), the words' scores, always with voice-activity detection.
void SpeechEvaluationPlus(const Entries& e, int form, int64_t start, IseResult& r) {
  const bool taskForm = form == 0;
  const int unitId = e.Int(1), unitType = e.Int(2), itemId = e.Int(4);
  const path::FsPath unit = UnitFolder(unitType, unitId);
  float score = 0;
  std::string text;
  bool haveText = true;
  if (IsRemoteUnit(unitType)) {
    text = PackagesPresent() ? iflytek::DataJsonIseText(path::Join(unit, "data.json")) : "[content]";
  } else {
    haveText = iflytek::GetPlusListXmlText(path::Join(unit, "list.xml"), unitType, itemId, text);
  }
  if (haveText) {
    const bool chapter = text.size() >= 300;
    iflytek::SessionOutcome session;
    iflytek::RunIseSession(
        iflytek::ParamText(chapter ? iflytek::Params::kChapter : iflytek::Params::kSentence, true), text,
        RecordingFile(e.Str(0)),
        [&](const std::string& xml) {
          return chapter ? iflytek::ParseReadChapterWordScores(xml, score, r.detail)
                          : iflytek::ParseReadSentenceWordScores(xml, score, r.detail);
        },
        start, session);
    if (!session.error.empty()) r.error = session.error;
  } else {
    NoText(r);
  }
  score = score < 0 ? 0 : score > 100 ? 100 : score;
  r.score = FormatString("%.1f", double(score));
  SendLog(e, taskForm, unitType, unitId, itemId, r, score, static_cast<int>(iflytek::NowMs() - start));
}
constexpr IseRow kSpeechEvaluationPlus{{"siisiiii", "siisi"}, SpeechEvaluationPlus, false};

// One session of a text whose category follows the sentence flag and the 300-byte switch, read
// for the words' scores (a word's own score only), the score clamped and written "%.1f".
float ScoreText(const std::string& text, bool sentence, bool vad, const path::FsPath& wav, int64_t start,
                IseResult& r) {
  float score = 0;
  const bool chapter = sentence && text.size() >= 300;
  const auto category = !sentence ? iflytek::Params::kWord : chapter ? iflytek::Params::kChapter
                                                                     : iflytek::Params::kSentence;
  std::vector<float> unused;
  iflytek::SessionOutcome session;
  iflytek::RunIseSession(
      iflytek::ParamText(category, vad), text, wav,
      [&](const std::string& xml) {
        if (!sentence) return iflytek::ParseReadWordResult(xml, score, unused);
        if (chapter) return iflytek::ParseReadChapterWordScores(xml, score, r.detail);
        return iflytek::ParseReadSentenceWordScores(xml, score, r.detail);
      },
      start, session);
  if (!session.error.empty()) r.error = session.error;
  return score;
}

// (record, activity, sentence file, item[, unit id, unit type, model, task, action]) or (record,
// unit id, activity, -, sentence id, model, task, action): an activity item, or its whole passage.
void SpeechEvaluationActivity(const Entries& e, int form, int64_t start, IseResult& r) {
  const bool passage = form == 1;
  const path::FsPath folder = ActivityFolder(e.Str(passage ? 2 : 1));
  float score = 0;
  try {
    if (passage) {
      const std::string text = PackagesPresent() && !folder.empty()
                                   ? iflytek::DataJsonIseText(path::Join(folder, "data.json"))
                                   : "[content]";
      score = ScoreText(text, true, true, RecordingFile(e.Str(0)), start, r);
    } else {
      bool sentence = true;
      std::string text;
      const path::FsPath list = folder.empty() ? path::FsPath() : path::Join(folder, "list.xml");
      const path::FsPath sentenceFile = folder.empty() ? path::FsPath() : eval::PathInside(folder, e.Str(2));
      if (iflytek::GetActivityWordText(list, sentenceFile, e.Int(3), sentence, text) ||
          iflytek::GetPlusListXmlText(list, 0, e.Int(3), text)) {
        score = ScoreText(text, sentence, false, RecordingFile(e.Str(0)), start, r);
      } else {
        NoText(r);
      }
    }
  } catch (...) {
    score = 0;
    r.error = ExceptionReplyText();
  }
  score = score < 0 ? 0 : score > 100 ? 100 : score;
  r.score = FormatString("%.1f", double(score));
  const int spent = static_cast<int>(iflytek::NowMs() - start);
  const double rounded = eval::ParseScore(r.score);
  if (form == 0) {
    runner::SendTaskEvalLog(e.Int(5), e.Int(4), std::to_string(e.Int(3)), e.Str(0), "", rounded, 2, spent, e.Int(6),
                            e.Int(7), e.Int(8));
  } else if (passage) {
    runner::SendTaskEvalLog(131, e.Int(1), std::to_string(e.Int(4)), e.Str(0), "", rounded, 2, spent, e.Int(5),
                            e.Int(6), e.Int(7));
  } else {
    runner::SendEvalLogUnitTypeText(e.Str(1), std::to_string(e.Int(3)), e.Str(0), "", score, 2, spent);
  }
}
constexpr IseRow kSpeechEvaluationActivity{{"sssiiiiii", "sissiiii", "sssi"}, SpeechEvaluationActivity, false};

// (record, unit id, unit type, dictionary, -, answers one per line, mode): the page's answers
// scored by the service (1 a word, 2 a text) or by VbxEvalCOT (3); the reply echoes the mode.
// A list of another form gets no reply.
void On_SpeechEvaluationListenTest(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  const int64_t start = iflytek::NowMs();
  const ListValue& args = *message->GetArgumentList();
  if (!dispatch::MatchesForm(args, "siisisi")) return;
  const Entries e{args};
  const int mode = e.Int(6);
  IseResult r;
  if (!iflytek::Login()) {
    r.error = eval::EngineNotReadyText();
  } else {
    try {
      const int unitId = e.Int(1), unitType = e.Int(2);
      const std::vector<std::string> lines = SplitString(e.Str(5), "\n", true);
      const path::FsPath wav = RecordingFile(e.Str(0));
      if (mode == 1 || mode == 2) {
        std::string text = mode == 1 ? "[word]" : "[content]";
        for (const std::string& line : lines) text += "\r\n" + line;
        const bool chapter = mode == 2 && text.size() >= 300;
        float whole = 0, best = 0;
        iflytek::SessionOutcome session;
        iflytek::RunIseSession(
            iflytek::ParamText(chapter ? iflytek::Params::kChapter : iflytek::Params::kSentence, false), text, wav,
            [&](const std::string& xml) {
              return chapter ? iflytek::ParseReadChapterBestScore(xml, whole, best)
                              : iflytek::ParseReadSentenceBestScore(xml, whole, best);
            },
            start, session);
        if (!session.error.empty()) r.error = session.error;
        float score = std::max(whole, best);
        score = score < 0 ? 0 : score > 100 ? 100 : score;
        r.score = FormatString("%.1f", double(score));
        runner::SendEvalLog(unitType, unitId, "0", e.Str(0), "", score, 2, static_cast<int>(iflytek::NowMs() - start));
      } else if (mode == 3 && !e.Str(3).empty()) {
        // The total of 24 on the 0..100 scale of the other modes.
        const path::FsPath dictFile = eval::PathInside(UnitFolder(unitType, unitId), e.Str(3));
        const eval::ScorerOutcome scored =
            eval::ScoreWithScorer("PC", eval::ReadRecording(wav), lines, dictFile, runner::AppFolder(), 100);
        if (scored.scored) {
          r.score = FormatString("%.1f", scored.score);
          runner::SendEvalLog(unitType, unitId, "0", e.Str(0), path::FromFs(dictFile), scored.score, 1,
                              static_cast<int>(iflytek::NowMs() - start));
        } else {
          r.score = "0.0";
          r.error = scored.error;
        }
      }
    } catch (...) {
      r.score = "0.0";
      r.error = ExceptionReplyText();
    }
  }
  auto reply = dispatch::CreateReply(*message);
  auto out = reply->GetArgumentList();
  out->SetString(0, codepage::AnsiToUtf8(r.score));
  out->SetInt(1, mode);
  out->SetString(2, codepage::AnsiToUtf8(r.error));
  dispatch::SendReply(browser, reply);
}

// ---- Exam parts: "PA" and "PB" by the service, "PC" by VbxEvalCOT, scaled to the full marks ----

// How the unit message differs from the activity one.
struct ExamPartRow {
  std::string_view taskForm, shortForm;
  bool startBeforeLogin;  // the spend time counts the login
  bool activity;          // the folder is an activity's, the short log names it as text
};
constexpr ExamPartRow kActivityPart{"siiiissiiii", "siiiiss", false, true};
constexpr ExamPartRow kUnitPart{"siisiii", "siis", true, false};

template <const ExamPartRow& row>
void OnExamPart(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  int64_t start = iflytek::NowMs();
  const ListValue& args = *message->GetArgumentList();
  std::string scoreText = "0.0", partType, text;
  auto reply = [&] {
    auto m = dispatch::CreateReply(*message);
    m->GetArgumentList()->SetString(0, codepage::AnsiToUtf8(scoreText));
    m->GetArgumentList()->SetString(1, partType);
    m->GetArgumentList()->SetString(2, codepage::AnsiToUtf8(text));
    dispatch::SendReply(browser, m);
  };
  if (!iflytek::Login()) {
    text = eval::EngineNotReadyText();
    return reply();
  }
  const bool taskForm = dispatch::MatchesForm(args, row.taskForm);
  if (!taskForm && !dispatch::MatchesForm(args, row.shortForm)) return;
  const Entries e{args};
  if (!row.startBeforeLogin) start = iflytek::NowMs();
  try {
    const path::FsPath folder = row.activity ? ActivityFolder(e.Str(5)) : UnitFolder(e.Int(2), e.Int(1));
    const std::string key = e.Str(row.activity ? 6 : 3);
    const eval::ExamEntry entry = folder.empty() ? eval::ExamEntry{}
                                                 : eval::ReadExamEntry(path::Join(folder, "list.xml"), key);
    if (!entry.found) {
      text = Ansi(L"加载测评文本失败");
      VBX_LOG("GetWordText failed\n");
    }
    partType = entry.evalType;
    const double fullMarks = entry.found ? entry.item.recScore : -1.0;
    const path::FsPath wav = RecordingFile(e.Str(0));
    double score = 0;
    int evalType = 0;
    std::string datFile;
    if (!partType.empty() && !entry.texts.empty() && (partType == "PA" || partType == "PB")) {
      std::string ise = "[content]";
      for (const std::string& t : entry.texts) ise += "\r\n" + t;
      const bool chapter = ise.size() >= 300;
      float whole = 0, best = 0;
      iflytek::SessionOutcome session;
      iflytek::RunIseSession(
          iflytek::ParamText(chapter ? iflytek::Params::kChapter : iflytek::Params::kSentence, false), ise, wav,
          [&](const std::string& xml) {
            return chapter ? iflytek::ParseReadChapterBestScore(xml, whole, best)
                            : iflytek::ParseReadSentenceBestScore(xml, whole, best);
          },
          start, session);
      if (!session.error.empty()) text = session.error;
      float v = std::max(whole, best);
      v = v < 0 ? 0 : v > 100 ? 100 : v;
      v = static_cast<float>(v / 100.0 * fullMarks);
      score = v;
      scoreText = FormatString("%.1f", double(v));
      evalType = 2;
    } else if (!partType.empty() && !entry.texts.empty() && !entry.dicUrl.empty() && partType == "PC") {
      const path::FsPath dictFile = eval::PathInside(folder, entry.dicUrl);
      datFile = path::FromFs(dictFile);
      const eval::ScorerOutcome scored =
          eval::ScoreWithScorer("PC", eval::ReadRecording(wav), entry.texts, dictFile, runner::AppFolder(), fullMarks);
      if (scored.scored) {
        score = scored.score;
        scoreText = eval::StreamNumber(scored.score);
        evalType = 1;
      } else {
        scoreText = "0.0";
        text = scored.error;
      }
    }
    if (evalType != 0) {
      const int spent = static_cast<int>(iflytek::NowMs() - start);
      if (taskForm && row.activity) {
        runner::SendTaskEvalLog(e.Int(7), e.Int(4), key, e.Str(0), datFile, eval::ParseScore(scoreText), evalType,
                                spent, e.Int(8), e.Int(9), e.Int(10));
      } else if (taskForm) {
        runner::SendTaskEvalLog(e.Int(2), e.Int(1), key, e.Str(0), datFile, eval::ParseScore(scoreText), evalType,
                                spent, e.Int(4), e.Int(5), e.Int(6));
      } else if (row.activity) {
        runner::SendEvalLogUnitTypeText(e.Str(5), key, e.Str(0), datFile, score, evalType, spent);
      } else {
        runner::SendEvalLog(e.Int(2), e.Int(1), key, e.Str(0), datFile, score, evalType, spent);
      }
    }
  } catch (...) {
    scoreText = "0.0";
    text = ExceptionReplyText();
  }
  reply();
}

constexpr dispatch::MessageBinding kMessages[] = {
    {"SpeechEvaluation", OnIse<kSpeechEvaluation>},
    {"SpeechEvaluationActivity", OnIse<kSpeechEvaluationActivity>},
    {"SpeechEvaluationListenTest", On_SpeechEvaluationListenTest},
    {"SpeechEvaluationPartAbc", OnExamPart<kUnitPart>},
    {"SpeechEvaluationPlus", OnIse<kSpeechEvaluationPlus>},
    {"SpeechEvaluationPlusActivityABC", OnExamPart<kActivityPart>},
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_speechevaluation
