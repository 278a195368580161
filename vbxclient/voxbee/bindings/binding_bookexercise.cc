// Messages of the bookexercise binding: "JsExt.SyncBookExerciseList" replaces vbx_bookexercise
// with the textbooks the service holds exercise questions for.
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/web/httpclient_bookExercise.h"

namespace binding_bookexercise {

namespace {

constexpr dispatch::MessageBinding kMessages[] = {
    bindings::StampedSyncRow<httpclient_getExamQuestionExistBook, &VbxRunner::GetServerUrl,
                             &VbxRunner::GetBookExerciseTimeStamp, &VbxRunner::SetBookExerciseTimeStamp>(
        "SyncBookExerciseList"),
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_bookexercise
