// Three small modules: "JsExt.SafetyGetConfig" (binding_safetyconfig) hands the service's common
// configuration to the page, "JsExt.SendExamMessage" (binding_exammessage) sends one message to
// the exam guard companion and waits for it, "JsExt.ShowSysBtn" (binding_sysbtn) takes a flag
// and answers false.
#include <string>

#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/runner/exam_messages.h"
#include "vbxclient/voxbee/web/httpclient_results.h"

namespace {

using bindings::Args;
using bindings::kBool;
using bindings::Row;
using bindings::WrongList;
using embed::ListValue;

constexpr char kBoolText[] = "bs";

// [true, the reply as received] when the service answered "code" 0.
void SafetyGetConfig(VbxRunner& runner, const Args&, ListValue& out) {
  httpclient_getCommonConfig request(bindings::ServerUrl(runner));
  std::string stamp = runner::LocalTimeString();
  runner::MakeUniqueTimeId(stamp);
  request.setParams(stamp);
  if (!bindings::Send(request)) return;
  out.SetBool(0, true);
  out.SetString(1, request.getRawResponse());
}

// (message id, text) -> [the companion took it]; a text it cannot take is refused.
void SendExamMessage(VbxRunner&, const Args& args, ListValue& out) {
  out.SetBool(0, runner::DeliverExamMessage(args.Int(0), args.Utf8(1)));
}

void ShowSysBtn(VbxRunner&, const Args&, ListValue&) {}

constexpr dispatch::MessageBinding kSafetyConfig[] = {Row<kBoolText, SafetyGetConfig>("SafetyGetConfig")};
constexpr dispatch::MessageBinding kExamMessage[] = {
    Row<kBool, SendExamMessage>("SendExamMessage", "is", WrongList::kDrop)};
constexpr dispatch::MessageBinding kSysBtn[] = {Row<kBool, ShowSysBtn>("ShowSysBtn", "b", WrongList::kDrop)};

}  // namespace

namespace binding_safetyconfig {
std::span<const dispatch::MessageBinding> Messages() { return kSafetyConfig; }
}  // namespace binding_safetyconfig
namespace binding_exammessage {
std::span<const dispatch::MessageBinding> Messages() { return kExamMessage; }
}  // namespace binding_exammessage
namespace binding_sysbtn {
std::span<const dispatch::MessageBinding> Messages() { return kSysBtn; }
}  // namespace binding_sysbtn
