// Messages of the engine-B binding: recordings scored by the trelv cloud through the wrapper,
// on the evaluation frame the local binding uses. Rows without a handler take their message
// and drop it until their work is available.
#include <cerrno>

#include "platform/path/path.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/eval_frame.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/eval/trelv_text.h"
#include "vbxclient/voxbee/eval/trelv_wrapper.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace binding_trelvspeechevaluation {

namespace {

using namespace eval_frame;
using embed::Browser;
using embed::ListValue;
using embed::ProcessMessage;
using embed::RefPtr;
using eval::TrelvEvaluationWrapper;

// Core-type indices of the wrapper.
constexpr int kPara = 3, kWordPro = 7, kSentPro = 8;

// One resolved evaluation.
struct Scored {
  std::string score = "0";
  std::string detail;
  std::string error;
  std::string recordId;
  double Value() const { return eval::ParseScore(score); }
};

// The recording against the text with the core type, resolved by the core type's resolver
// (record forms, the "overall" score).
Scored EvaluateText(const std::string& text, const std::string& recording, int coreType) {
  eval::TrelvEvalRequest request;
  request.refText = text;
  request.audioPath = recording;
  request.coreType = coreType;
  const std::string json = TrelvEvaluationWrapper::Get().Evaluate(request);
  Scored s;
  if (coreType == kPara) {
    TrelvEvaluationWrapper::paraResolve(json, s.score, s.detail, s.error, s.recordId);
  } else if (coreType == kWordPro) {
    TrelvEvaluationWrapper::WordResolve(json, s.score, s.detail, s.error, s.recordId, 0);
  } else {
    TrelvEvaluationWrapper::sensResolve(json, s.score, s.detail, s.error, s.recordId, 0);
  }
  return s;
}

// ---- TrelvSpeechEval ----

// (record, unit id, unit type, sentence file, item index[, model, task, action]).
void On_SpeechEval(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  Scored result;
  try {
    const bool ready = eval::EnsureLocalEngine();
    if (!ready) result.error = eval::EngineNotReadyText();
    const int64_t start = TickMs();
    const ListValue& args = *message->GetArgumentList();
    const bool longForm = dispatch::MatchesForm(args, "siisiiii");
    if (longForm || dispatch::MatchesForm(args, "siisi")) {
      result.error.clear();
      const Entries e{args};
      const std::string record = e.Str(0);
      const int unitId = e.Int(1), unitType = e.Int(2), index = e.Int(4);
      const std::string unit = UnitFolder(unitType, unitId);
      const std::string wav = RecordingPath(record);
      std::string datFile;
      int openEvalType = 0;
      VbxRunner* runner = VbxRunner::Get();
      if (IsRemoteUnit(unitType)) {
        const std::string text = eval::DataJsonText(path::Join(unit, "data.json"));
        if (longForm || eval::CountWords(text) >= 200) {
          result = EvaluateText(eval::CleanRefTextEx(text), wav, kPara);
        } else {
          const Scored para = EvaluateText(eval::CleanRefTextEx(text), wav, kPara);
          const Scored sentence = EvaluateText(eval::CleanRefText(text), wav, kSentPro);
          if (sentence.error.empty()) {
            result = sentence.Value() > para.Value() ? sentence : para;
            result.error.clear();
          } else {
            result = para;
          }
        }
      } else {
        std::string text;
        bool found = false;
        if (longForm && runner) {
          const auto list = runner->GetUnitContentList(unitId, unitType);
          if (!list.empty()) {
            found = true;
            if (index >= 0 && size_t(index) < list.size()) text = list[size_t(index)].evalContent;
            if (unitType == 0) openEvalType = 1;
          }
        }
        if (!found && ready) {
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
          const Scored word = EvaluateText(text, wav, kWordPro);
          const Scored sentence = EvaluateText(text, wav, kSentPro);
          result = word.error.empty() && word.Value() > sentence.Value() ? word : sentence;
        } else {
          result = EvaluateText(text, wav, kSentPro);
        }
      }
      const int spent = static_cast<int>(TickMs() - start);
      if (runner && longForm) {
        runner->SendOpenEvalLogEx(unitType, unitId, std::to_string(index), record, datFile, result.Value(), 3, spent,
                                  e.Int(5), e.Int(6), e.Int(7), 10, openEvalType, result.recordId, 0);
      } else if (runner) {
        runner->SendEvalLog(unitType, unitId, std::to_string(index), record, datFile, result.Value(), 3, spent);
      }
    }
  } catch (...) {
    result.score = "0.0";
    result.error = eval::EvalExceptionText(errno);
  }
  SendReply(browser, *message, result.score, nullptr, result.error);
}

// In the table's name order; a name is taken alone or with "#" and a tag, so the order does
// not decide between rows.
constexpr dispatch::MessageBinding kMessages[] = {
    {"TrelvCartoonSpeechEval"},
    {"TrelvNewSpeechEvalPartAbc"},
    {"TrelvSaveAudio", OnSaveAudio},
    {"TrelvSpeechEval", On_SpeechEval},
    {"TrelvSpeechEvalActivity"},
    {"TrelvSpeechEvalCustom"},
    {"TrelvSpeechEvalListenTest"},
    {"TrelvSpeechEvalPartAbc"},
    {"TrelvSpeechEvalPlus"},
    {"TrelvSpeechEvalPlusActivity"},
    {"TrelvSpeechEvalPlusActivityABC"},
    {"TrelvTaotiSpeechEvalPlus"},
    {"TrelvTupaSpeechEval"},
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_trelvspeechevaluation
