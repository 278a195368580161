// Messages that hand work to the runner's upload and media operations and answer their results:
// result recordings prepared for upload (binding_taskwavsave), the upload list rebuilt
// (binding_resultwavlist), whether uploads wait (binding_uploadjobs) and recordings mixed into
// package videos (binding_mixedmp3tomp4). Rows of the reply frame: a list that does not fit the
// form gets the defaults at once.
#include <string>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

using bindings::Args;
using bindings::kBool;
using bindings::Row;
using embed::ListValue;

constexpr char kBoolText[] = "bs";
constexpr char kTwoTexts[] = "ss";

// Arguments: result uuid (UTF-8), flag, recordings (to the ANSI code page).
template <bool (VbxRunner::*Save)(std::string, int, const std::string&)>
void TaskWavSave(VbxRunner& runner, const Args& args, ListValue& reply) {
  reply.SetBool(0, (runner.*Save)(args.Utf8(0), args.Int(1), args.Ansi(2)));
}

// Arguments: book id, page id, level.
void TupaWavSave(VbxRunner& runner, const Args& args, ListValue& reply) {
  reply.SetBool(0, runner.TupaWavSave(args.Int(0), args.Int(1), args.Int(2)));
}

template <bool (VbxRunner::*Ask)()>
void RunnerBool(VbxRunner& runner, const Args&, ListValue& reply) {
  reply.SetBool(0, (runner.*Ask)());
}

void HasUploadJobsJson(VbxRunner& runner, const Args&, ListValue& reply) {
  std::string json;
  reply.SetBool(0, runner.HasUploadJobsJson(json));
  reply.SetString(1, codepage::AnsiToUtf8(json));
}

// The address of the mix and the video as the operation left it.
void ReplyMix(const std::string& result, const std::string& video, ListValue& reply) {
  reply.SetString(0, codepage::AnsiToUtf8(result));
  reply.SetString(1, codepage::AnsiToUtf8(video));
}

// Arguments: unit id, unit type, recording, background sound, video.
void MixedMp3ToMp4(VbxRunner& runner, const Args& args, ListValue& reply) {
  std::string video = args.Utf8(4);
  const std::string result = runner.MixedMp3ToMp4(args.Int(0), args.Int(1), args.Utf8(2), args.Utf8(3), video);
  ReplyMix(result, video, reply);
}

// Arguments: an int not used, activity folder (to the ANSI code page), recording, background sound, video.
void ActivityMixedMp3ToMp4(VbxRunner& runner, const Args& args, ListValue& reply) {
  std::string video = args.Utf8(4);
  const std::string result =
      runner.ActivityMixedMp3ToMp4(args.Int(0), args.Ansi(1), args.Utf8(2), args.Utf8(3), video);
  ReplyMix(result, video, reply);
}

constexpr dispatch::MessageBinding kTaskWavSave[] = {
    Row<kBool, TaskWavSave<&VbxRunner::TaskWavSave>>("TaskWavSave", "sis"),
    Row<kBool, TaskWavSave<&VbxRunner::TaskWavSaveEx>>("TaskWavSaveEx", "sis"),
    Row<kBool, TupaWavSave>("TupaWavSave", "iii"),
};
constexpr dispatch::MessageBinding kResultWavList[] = {
    Row<kBool, RunnerBool<&VbxRunner::LoadUploadJobs>>("LoadResultWavList"),
};
constexpr dispatch::MessageBinding kUploadJobs[] = {
    Row<kBool, RunnerBool<&VbxRunner::HasUploadJobs>>("HasUploadJobs"),
    Row<kBoolText, HasUploadJobsJson>("HasUploadJobsJson"),
};
constexpr dispatch::MessageBinding kMixedMp3ToMp4[] = {
    Row<kTwoTexts, ActivityMixedMp3ToMp4>("ActivityMixedMp3ToMp4", "issss"),
    Row<kTwoTexts, MixedMp3ToMp4>("MixedMp3ToMp4", "iisss"),
};

}  // namespace

namespace binding_taskwavsave {
std::span<const dispatch::MessageBinding> Messages() { return kTaskWavSave; }
}  // namespace binding_taskwavsave
namespace binding_resultwavlist {
std::span<const dispatch::MessageBinding> Messages() { return kResultWavList; }
}  // namespace binding_resultwavlist
namespace binding_uploadjobs {
std::span<const dispatch::MessageBinding> Messages() { return kUploadJobs; }
}  // namespace binding_uploadjobs
namespace binding_mixedmp3tomp4 {
std::span<const dispatch::MessageBinding> Messages() { return kMixedMp3ToMp4; }
}  // namespace binding_mixedmp3tomp4
