// Messages of the coteval binding: "JsExt.CotEval", a whole exam paper scored by the outside
// evaluator.
#include <array>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/eval/cot_eval.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace binding_coteval {

namespace {

// (time-out seconds, unit id, unit type, second unit file, first unit file, ten record names)
// -> (run succeeded, the 46 result texts as JSON).
void On_CotEval(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  eval::CotEvalResult result;
  bool ok = false;
  try {
    const embed::ListValue& args = *message->GetArgumentList();
    const path::FsPath app = runner::AppFolder();
    if (!app.empty() && dispatch::MatchesForm(args, "iiissssssssssss")) {
      const path::FsPath unit =
          path::Join(app, {"unit_zip_dl", std::to_string(args.GetInt(2)), std::to_string(args.GetInt(1))});
      const path::FsPath first = eval::PathInside(unit, codepage::Utf8ToAnsi(args.GetString(4)));
      const path::FsPath second = eval::PathInside(unit, codepage::Utf8ToAnsi(args.GetString(3)));
      std::array<path::FsPath, 10> recordings;
      for (size_t i = 0; i < recordings.size(); ++i) {
        const std::string name = codepage::Utf8ToAnsi(args.GetString(5 + i));
        if (name.empty()) continue;
        if (IsPlainName(name)) {
          recordings[i] = path::Join(app, {"temp", name + ".wav"});
        } else {
          VBX_LOG("record name %s is not a plain name: listed as blank", name.c_str());
        }
      }
      eval::CotEvalProcess process(args.GetInt(0));
      if (eval::WriteCotEvalTestList(process, first, second, recordings) && process.Run()) {
        ok = true;
        result = eval::ParseCotEvalOutput(process);
      }
    }
  } catch (...) {
    ok = false;
    result = {};
  }
  auto reply = dispatch::CreateReply(*message);
  reply->GetArgumentList()->SetBool(0, ok);
  reply->GetArgumentList()->SetString(1, eval::CotEvalResultJson(result));
  dispatch::SendReply(browser, reply);
}

constexpr dispatch::MessageBinding kMessages[] = {
    {"CotEval", On_CotEval},
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_coteval
