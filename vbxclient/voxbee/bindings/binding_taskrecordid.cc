// Messages of the taskrecordid binding: "JsExt.GetTaskRecordId" submits a textbook evaluation
// result and keeps the record id the service gives it in the result's row.
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/web/httpclient_homework.h"

namespace binding_taskrecordid {

namespace {

// (resultUuid, data in the ANSI code page, taskId) -> [the service accepted the result]; the
// row of a non-empty uuid gets the record id. Any three values are taken; another count is
// dropped without a reply.
void GetTaskRecordId(VbxRunner& runner, const bindings::Args& args, embed::ListValue& reply) {
  const std::string resultUuid = args.Utf8(0);
  httpclient_submitEvaluationResult request(bindings::ServerUrl(runner));
  request.setParams(0, 0, args.Int(2), 0, args.Ansi(1));
  if (!bindings::Send(request)) return;
  reply.SetBool(0, true);
  request.saveRecordId(resultUuid, request.getRecordId());
}

constexpr dispatch::MessageBinding kMessages[] = {
    bindings::Row<bindings::kBool, GetTaskRecordId>("GetTaskRecordId", "???", bindings::WrongList::kDrop),
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_taskrecordid
