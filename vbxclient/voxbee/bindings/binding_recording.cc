// Messages of the recording binding: "JsExt.Recording" records the microphone on the runner's
// recording pool and answers with level reports and one final status; "JsExt.RecordingStop"
// stops the running recording. Exact names only; both run on the thread that delivered them.
#include <optional>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/vbx_recording.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/jobs.h"

namespace binding_recording {

namespace {

using embed::ValueType;

// The seven values of every reply; texts are ANSI here and UTF-8 in the message.
embed::RefPtr<embed::ProcessMessage> Reply(const std::string& name, const char* status, const std::string& key,
                                           int id, int level, const std::string& file, const std::string& error,
                                           int rate) {
  auto reply = embed::ProcessMessage::Create(name);
  auto out = reply->GetArgumentList();
  out->SetString(0, status);
  out->SetString(1, codepage::AnsiToUtf8(key));
  out->SetInt(2, id);
  out->SetInt(3, level);
  out->SetString(4, codepage::AnsiToUtf8(file));
  out->SetString(5, codepage::AnsiToUtf8(error));
  out->SetInt(6, rate);
  return reply;
}

// On the recorder's writer thread; the job lives until DoRecording has its result.
void OnRecordingDecibel(int decibel, int job_id) {
  const RecordingJobRecord* job = runner::FindRecordingJob(job_id);
  if (job == nullptr || !job->browser) return;
  job->Reply(Reply(job->messageName, "VBX_DECIBEL", job->replyTag, job->echoValue, decibel, "", "", 0));
}

// On a recording-pool thread: records into "temp/<uuid>" and sends the final status.
void DoRecording(void* argument) {
  const int job_id = JobIdOf(argument);
  const RecordingJobRecord* job = runner::FindRecordingJob(job_id);
  if (job == nullptr) return;
  const std::string name = runner::CreateUuid();
  std::string error;
  int rate = 0;
  const char* status = "VBX_ERROR";
  if (VbxRecording* recording = VbxRecording::Get()) {
    recording->PrepareDevices();
    RecordRequest request;
    request.seconds = job->seconds;
    request.path = path::Join(runner::AppFolder(), {"temp", name});
    request.error = &error;
    request.sampleRate = &rate;
    request.callback = &OnRecordingDecibel;
    request.userData = job_id;
    if (recording->StartRecord(request)) status = "VBX_OK";
  }
  job->Reply(Reply(job->messageName, status, job->replyTag, job->echoValue, 0, name, error, rate));
  runner::RemoveRecordingJob(job_id);
}

// Arguments: callback key, callback id, seconds (a double).
void On_Recording(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  const auto args = message->GetArgumentList();
  if (args->GetSize() != 3 || args->GetType(0) != ValueType::kString || args->GetType(1) != ValueType::kInt ||
      args->GetType(2) != ValueType::kDouble)
    return;
  const std::string key = codepage::Utf8ToAnsi(args->GetString(0));
  const int id = args->GetInt(1);
  const std::optional<bool> queued =
      runner::AddRecordingJob(message->GetName(), browser, &DoRecording, key, id, args->GetDouble(2));
  if (queued && !*queued) {
    dispatch::SendReply(browser, Reply(message->GetName(), "VBX_ERROR", key, id, 0, "",
                                       "\xBC\xD3\xC8\xEB\xC2\xBC\xD2\xF4\xCF\xDF\xB3\xCC\xCA\xA7\xB0\xDC", 0));
  }
}

// Arguments: a text and an int, not used: whatever recording runs is stopped.
void On_RecordingStop(embed::RefPtr<embed::Browser>, embed::RefPtr<embed::ProcessMessage> message) {
  const auto args = message->GetArgumentList();
  if (args->GetSize() != 2 || args->GetType(0) != ValueType::kString || args->GetType(1) != ValueType::kInt) return;
  if (VbxRecording* recording = VbxRecording::Get()) recording->StopRecord();
}

constexpr dispatch::MessageBinding kMessages[] = {
    {"Recording", On_Recording, true, true},
    {"RecordingStop", On_RecordingStop, true, true},
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_recording
