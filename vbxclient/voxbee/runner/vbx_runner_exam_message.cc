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
// The companion takes records of at most 1024 bytes: 12 bytes of header, the text and its NUL.
constexpr size_t kMaxCompanionRecord = 1024;
constexpr size_t kMaxExamText = kMaxCompanionRecord - 12 - 1;
// A hung companion must not hold a pool thread for longer.
constexpr int kExamMessageTimeoutMs = 5000;

std::atomic<int> g_next_job_id{1};

void RunExamMessageJob(void* argument) {
  if (VbxRunner* runner = VbxRunner::Get()) {
    runner->DoExamMessageJob(static_cast<int>(reinterpret_cast<intptr_t>(argument)));
  }
}

}  // namespace

struct VbxRunner::ExamPool {
  ThreadPool* pool = nullptr;
};

void VbxRunner::ExamPoolDeleter::operator()(ExamPool* p) const {
  if (p->pool != nullptr) ThreadPoolDestroy(p->pool, 0);
  delete p;
}

void VbxRunner::SendExamMessage(int msg_id, std::string text) {
  text.resize(strnlen(text.c_str(), text.size()));
  if (text.size() > kMaxExamText) {
    VBX_LOG("exam message %d refused: %zu bytes of text, at most %zu fit the record", msg_id, text.size(),
            kMaxExamText);
    return;
  }
  ThreadPool* pool = nullptr;
  {
    std::lock_guard<std::mutex> lock(exam_pool_mutex_);
    if (!exam_pool_) {
      exam_pool_.reset(new ExamPool);
      exam_pool_->pool = ThreadPoolCreate(kExamPoolThreads, kExamPoolQueue, 0);
    }
    pool = exam_pool_->pool;
  }
  if (pool == nullptr) return;
  const int job_id = g_next_job_id.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(exam_jobs_mutex_);
    exam_jobs_[job_id] = ExamMessageJob{msg_id, std::move(text)};
  }
  if (ThreadPoolAdd(pool, RunExamMessageJob, reinterpret_cast<void*>(static_cast<intptr_t>(job_id))) != kThreadPoolOk) {
    std::lock_guard<std::mutex> lock(exam_jobs_mutex_);
    exam_jobs_.erase(job_id);
  }
}

void VbxRunner::DoExamMessageJob(int job_id) {
  ExamMessageJob job;
  {
    std::lock_guard<std::mutex> lock(exam_jobs_mutex_);
    auto it = exam_jobs_.find(job_id);
    if (it == exam_jobs_.end()) return;
    job = it->second;
  }
  const int32_t length = static_cast<int32_t>(job.text.size() + 1);
  std::string record(12 + static_cast<size_t>(length), '\0');
  std::memcpy(record.data(), &kClientRole, 4);
  std::memcpy(record.data() + 4, &job.msg_id, 4);
  std::memcpy(record.data() + 8, &length, 4);
  std::memcpy(record.data() + 12, job.text.data(), job.text.size());
  auto result = window_messages::Send(kCompanionClass, kCompanionTitle, kExamMessageCode, record,
                                      std::chrono::milliseconds(kExamMessageTimeoutMs));
  if (result.status != window_messages::SendStatus::kDelivered &&
      result.status != window_messages::SendStatus::kNotFound) {
    sysinfo::DebugOutput(FormatString("do_exammsg exp %d\r\n", static_cast<int>(result.status)));
  }
  std::lock_guard<std::mutex> lock(exam_jobs_mutex_);
  exam_jobs_.erase(job_id);
}

size_t VbxRunner::PendingExamMessageCount() {
  std::lock_guard<std::mutex> lock(exam_jobs_mutex_);
  return exam_jobs_.size();
}
