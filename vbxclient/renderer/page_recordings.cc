// Recordings made in the renderer process itself: a job on the runner's recording pool drives
// the recorder; its level reports and final status are "JsExt.Recording" messages that never
// leave the process, dispatched on RENDERER to the page callback of the recording's handle.
#include <atomic>

#include "embed/api/threads.h"
#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/renderer/page_transfers.h"
#include "vbxclient/voxbee/audio/vbx_recording.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/jobs.h"

namespace {

constexpr char kRecording[] = "JsExt.Recording";
// The recording job and the level callback are static and get no object, so they find the live
// PageTransfers here.
std::atomic<PageTransfers*> g_transfers{nullptr};

// Builds the one seven-argument layout used for levels and final status alike; IsReport must be
// changed along with it. The handle, file and error come in the ANSI code page and travel as
// UTF-8.
embed::RefPtr<embed::ProcessMessage> Report(const char* status, const std::string& handle, int browser_id, int level,
                                            const std::string& file, const std::string& error, int rate) {
  auto message = embed::ProcessMessage::Create(kRecording);
  auto args = message->GetArgumentList();
  args->SetString(0, status);
  args->SetString(1, codepage::AnsiToUtf8(handle));
  args->SetInt(2, browser_id);
  args->SetInt(3, level);
  args->SetString(4, codepage::AnsiToUtf8(file));
  args->SetString(5, codepage::AnsiToUtf8(error));
  args->SetInt(6, rate);
  return message;
}

bool IsReport(const embed::ProcessMessage& message) {
  using embed::ValueType;
  auto a = message.GetArgumentList();
  // The size is tested before the types, so a short list is never indexed past its end.
  return message.GetName() == kRecording && a->GetSize() == 7 && a->GetType(0) == ValueType::kString &&
         a->GetType(1) == ValueType::kString && a->GetType(2) == ValueType::kInt &&
         a->GetType(3) == ValueType::kInt && a->GetType(4) == ValueType::kString &&
         a->GetType(5) == ValueType::kString && a->GetType(6) == ValueType::kInt;
}

}  // namespace

PageTransfers::PageTransfers(VbxRunner& runner) : runner_(runner) { g_transfers.store(this); }

PageTransfers::~PageTransfers() {
  PageTransfers* self = this;
  // Clears the pointer only if it still names this object, so a newer PageTransfers stays
  // registered. The exchange needs a local variable because it overwrites its first argument on
  // failure.
  g_transfers.compare_exchange_strong(self, nullptr);
}

// Without a callback the recording is still queued, but the returned handle is "" and its reports
// find nobody.
std::string PageTransfers::StartRecording(double seconds, int browser_id, embed::RefPtr<embed::ScriptContext> context,
                                          embed::RefPtr<embed::ScriptValue> callback) {
  std::string handle;
  if (callback && !callback->IsNull() && !callback->IsUndefined()) {
    handle = "recording#" + runner::CreateUuid();
    // Registered before the job is queued, so that even an immediate report finds its callback.
    recordings_.emplace(std::make_pair(handle, browser_id), PageCallback{context, callback});
  }
  // No result and a false result both count as failure. On RENDERER the error is then dispatched
  // at once, so the page's callback runs before this method returns the handle.
  if (!runner::AddRecordingJob(kRecording, nullptr, &PageTransfers::DoRecordingJob, handle, browser_id, seconds)
           .value_or(false)) {
    PostRecordingMessage(Report("VBX_ERROR", handle, browser_id, 0, "",
                                "\xBC\xD3\xC8\xEB\xC2\xBC\xD2\xF4\xCF\xDF\xB3\xCC\xCA\xA7\xB0\xDC", 0));
  }
  return handle;
}

bool PageTransfers::StopRecording(const std::string& handle, int browser_id) {
  // Fails for an unknown handle, one whose final report has been dispatched, or the "" of a
  // recording without a callback. The registration is kept, as the final status still has to be
  // delivered.
  if (recordings_.count({handle, browser_id}) == 0) return false;
  if (VbxRecording* recording = VbxRecording::Get()) recording->StopRecord();
  return true;
}

void PageTransfers::DoRecordingJob(void* argument) {
  const int job_id = JobIdOf(argument);
  const RecordingJobRecord* job = runner::FindRecordingJob(job_id);
  // The job is looked up by number; if its record is gone, nothing is recorded or reported.
  if (job == nullptr) return;
  const std::string uuid = runner::CreateUuid();
  std::string error;
  int rate = 0;
  const char* status = "VBX_ERROR";
  if (VbxRecording* recording = VbxRecording::Get()) {
    RecordRequest request;
    request.seconds = job->seconds;
    request.path = path::Join(runner::AppFolder(), {"temp", uuid});
    // error and rate are locals, so the recorder must not write through these pointers after this
    // function has returned.
    request.error = &error;
    request.sampleRate = &rate;
    request.callback = &PageTransfers::OnDecibel;
    request.userData = job_id;
    if (recording->StartRecord(request)) status = "VBX_OK";
  }
  // Posted before the job is removed, because the handle and browser id are read from its record.
  // The file is reported as the bare uuid, not as the full path under temp.
  PostRecordingMessage(Report(status, job->replyTag, job->echoValue, 0, uuid, error, rate));
  runner::RemoveRecordingJob(job_id);
}

void PageTransfers::OnDecibel(int level, int job_id) {
  const RecordingJobRecord* job = runner::FindRecordingJob(job_id);
  if (job == nullptr) return;
  PostRecordingMessage(Report("VBX_DECIBEL", job->replyTag, job->echoValue, level, "", "", 0));
}

void PageTransfers::PostRecordingMessage(embed::RefPtr<embed::ProcessMessage> message) {
  if (!embed::CurrentlyOn(embed::ThreadId::kRenderer)) {
    embed::PostTask(embed::ThreadId::kRenderer, [message] { PostRecordingMessage(message); });
    return;
  }
  // Loaded only after the hop to RENDERER, so a report that outlives its PageTransfers is dropped.
  if (PageTransfers* transfers = g_transfers.load()) transfers->DispatchRecordingMessage(message);
}

void PageTransfers::DispatchRecordingMessage(embed::RefPtr<embed::ProcessMessage> message) {
  if (!message || !IsReport(*message)) return;
  auto args = message->GetArgumentList();
  const std::string status = args->GetString(0);
  // The handle goes back to the ANSI form under which StartRecording stored it.
  auto it = recordings_.find({codepage::Utf8ToAnsi(args->GetString(1)), args->GetInt(2)});
  if (it == recordings_.end()) return;
  // Copied, and a final status erased, before the call: the callback may change recordings_
  // itself, and a second final report finds nothing. "VBX_DECIBEL" leaves the entry in place.
  const PageCallback callback = it->second;
  if (status == "VBX_OK" || status == "VBX_ERROR") recordings_.erase(it);
  if (callback.context && callback.function) CallPageCallback(callback.context, callback.function, *message);
}

void PageTransfers::ReleaseRecordingCallbacks(embed::RefPtr<embed::ScriptContext> context) {
  // The recording itself is not stopped; its later reports find no entry and are ignored.
  EraseContextCallbacks(recordings_, context);
}
