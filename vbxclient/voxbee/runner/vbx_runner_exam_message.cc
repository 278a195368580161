// Messages to the exam guard companion: queued on the runner's exam-message pool and delivered
// to the companion's window as an ExamMessage record with code 2024.
#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/system/system.h"
#include "platform/window_messages/window_messages.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/util/thread_pool.h"

namespace {

constexpr char kCompanionClass[] = "VBXEXAMPROTECT";
constexpr char kCompanionTitle[] = "VbxExamProtect-OSS";
constexpr uint64_t kExamMessageCode = 2024;
constexpr int32_t kClientRole = 0;
constexpr int kExamPoolThreads = 2;
constexpr int kExamPoolQueue = 20;
constexpr int kExamPoolCurlHandles = 2;
// The companion takes records of at most 1024 bytes: 12 bytes of header, the text and its NUL.
constexpr size_t kMaxCompanionRecord = 1024;
constexpr size_t kMaxExamText = kMaxCompanionRecord - 12 - 1;
// A hung companion must not hold a pool thread for longer.
constexpr int kExamMessageTimeoutMs = 5000;

void RunExamMessageJob(void* argument) {
  if (VbxRunner* runner = VbxRunner::Get()) runner->DoExamMessageJob(JobIdOf(argument));
}

// The text up to its first NUL when it fits a record the companion takes; else logged and false.
bool FitsExamRecord(int msg_id, std::string& text) {
  text.resize(strnlen(text.c_str(), text.size()));
  if (text.size() <= kMaxExamText) return true;
  VBX_LOG("exam message %d refused: %zu bytes of text, at most %zu fit the record", msg_id, text.size(), kMaxExamText);
  return false;
}

}  // namespace

void VbxRunner::SendExamMessage(int msg_id, std::string text) {
  if (!FitsExamRecord(msg_id, text)) return;
  // Messages may be sent before the runner's start (the pool then starts on first use), never
  // after its end.
  if (!pools_ended_.load()) exam_jobs_.Start(kExamPoolThreads, kExamPoolQueue, kExamPoolCurlHandles);
  if (!AddExamMessageJob("", nullptr, RunExamMessageJob, msg_id, text)) {
    VBX_LOG("exam message %d dropped: the exam-message queue refused it", msg_id);
  }
}

bool VbxRunner::DeliverExamMessage(int msg_id, std::string text) {
  if (!FitsExamRecord(msg_id, text)) return false;
  const int32_t length = static_cast<int32_t>(text.size() + 1);
  std::string record(12 + static_cast<size_t>(length), '\0');
  std::memcpy(record.data(), &kClientRole, 4);
  std::memcpy(record.data() + 4, &msg_id, 4);
  std::memcpy(record.data() + 8, &length, 4);
  std::memcpy(record.data() + 12, text.data(), text.size());
  auto result = window_messages::Send(kCompanionClass, kCompanionTitle, kExamMessageCode, record,
                                      std::chrono::milliseconds(kExamMessageTimeoutMs));
  if (result.status != window_messages::SendStatus::kDelivered &&
      result.status != window_messages::SendStatus::kNotFound) {
    sysinfo::DebugOutput(FormatString("do_exammsg exp %d\r\n", static_cast<int>(result.status)));
  }
  return result.status == window_messages::SendStatus::kDelivered;
}

void VbxRunner::DoExamMessageJob(int job_id) {
  const ExamMessageJobRecord* job = FindExamMessageJob(job_id);
  if (job == nullptr) return;
  DeliverExamMessage(job->msgId, job->text);
  RemoveExamMessageJob(job_id);
}

size_t VbxRunner::PendingExamMessageCount() { return exam_jobs_.Count(); }
