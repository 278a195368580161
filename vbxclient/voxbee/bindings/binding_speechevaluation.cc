// Messages of the speech-evaluation service binding: a recording scored by the service through
// its library (platform/msc), on FILE always (the login and every session run there). Rows
// without a handler take their message and drop it until their work is available.
#include <cerrno>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/eval_frame.h"
#include "vbxclient/voxbee/eval/iflytek_session.h"
#include "vbxclient/voxbee/eval/iflytek_text.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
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

// A reply of the score text, the scores as a list of doubles and the error text.
void SendScoresReply(const RefPtr<Browser>& browser, const ProcessMessage& request, const std::string& score,
                     const std::vector<float>& scores, const std::string& error) {
  auto reply = dispatch::CreateReply(request);
  auto out = reply->GetArgumentList();
  out->SetString(0, codepage::AnsiToUtf8(score));
  auto list = ListValue::Create();
  for (size_t i = 0; i < scores.size(); ++i) list->SetDouble(i, scores[i]);
  out->SetList(1, list);
  out->SetString(2, codepage::AnsiToUtf8(error));
  dispatch::SendReply(browser, reply);
}

// (record, unit id, unit type, sentence file, index[, model, task, action]): a word or a
// sentence of the unit, one score per word or sentence.
void On_SpeechEvaluation(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  const int64_t start = iflytek::NowMs();
  std::string scoreText, error;
  std::vector<float> scores;
  const ListValue& args = *message->GetArgumentList();
  if (!iflytek::Login()) {
    error = eval::EngineNotReadyText();
  } else {
    const bool taskForm = dispatch::MatchesForm(args, "siisiiii");
    if (taskForm || dispatch::MatchesForm(args, "siisi")) {
      try {
        const Entries e{args};
        const std::string record = e.Str(0);
        const int unitId = e.Int(1), unitType = e.Int(2), index = e.Int(4);
        const std::string unit = UnitFolder(unitType, unitId);
        bool sentence = false;
        std::string text;
        float score = 0;
        iflytek::SessionOutcome session;
        if (iflytek::GetWordText(eval::PathInside(unit, e.Str(3)), index, sentence, text) ||
            iflytek::GetListXmlText(path::Join(unit, "list.xml"), index, sentence, text)) {
          const auto category = sentence ? iflytek::Params::kSentence : iflytek::Params::kWord;
          iflytek::RunIseSession(
              iflytek::ParamText(category, false), text, RecordingPath(record),
              [&](const std::string& xml) {
                if (sentence) {
                  iflytek::ParseReadSentenceResult(xml, score, scores);
                } else {
                  iflytek::ParseReadWordResult(xml, score, scores);
                }
              },
              start, session);
          error = session.error;
        } else {
          error = Ansi(L"加载测评文本失败");
          VBX_LOG("GetWordText failed\n");
          iflytek::EndNoSession();
        }
        scoreText = FormatString("%.1f", double(score));
        if (VbxRunner* runner = VbxRunner::Get()) {
          if (taskForm) {
            runner->SendTaskEvalLog(unitType, unitId, std::to_string(index), record, "", eval::ParseScore(scoreText),
                                    2, session.spendTime, e.Int(5), e.Int(6), e.Int(7));
          } else {
            runner->SendEvalLog(unitType, unitId, std::to_string(index), record, "", score, 2, session.spendTime);
          }
        }
      } catch (...) {
        scoreText = "0.0";
        error = ExceptionReplyText();
      }
    }
  }
  SendScoresReply(browser, *message, scoreText, scores, error);
}

constexpr dispatch::MessageBinding kMessages[] = {
    {"SpeechEvaluation", On_SpeechEvaluation},
    {"SpeechEvaluationActivity"},
    {"SpeechEvaluationListenTest"},
    {"SpeechEvaluationPartAbc"},
    {"SpeechEvaluationPlus"},
    {"SpeechEvaluationPlusActivityABC"},
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_speechevaluation
