// The runner's job pools: records filed by id, tasks queued with the id, curl handles per pool.
#include <atomic>
#include <memory>
#include <utility>

#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/curl_pool.h"
#include "vbxclient/voxbee/util/thread_pool.h"

namespace {

std::atomic<int> g_job_id{0};

template <typename Record>
std::unique_ptr<Record> NewJob(const std::string& message_name, JobBrowser browser) {
  auto record = std::make_unique<Record>();
  record->jobId = VbxRunner::NextJobId();
  record->messageName = message_name;
  record->browser = std::move(browser);
  return record;
}

}  // namespace

bool JobPoolBase::Start(int threads, int queue_length, int curl_capacity) {
  CAutoLock guard(&lock_);
  if (threads_ != nullptr) return true;
  threads_ = ThreadPoolCreate(threads, queue_length, 0);
  if (threads_ == nullptr) return false;
  curl_capacity_ = curl_capacity;
  return true;
}

bool JobPoolBase::IsStarted() {
  CAutoLock guard(&lock_);
  return threads_ != nullptr;
}

bool JobPoolBase::Drain(int timeout_ms) {
  ThreadPool* threads = nullptr;
  {
    CAutoLock guard(&lock_);
    threads = threads_;
  }
  // Only the runner's shutdown stops a pool, and it drains before it stops, on the same thread.
  return threads == nullptr || ThreadPoolWaitIdle(threads, timeout_ms) == kThreadPoolOk;
}

void JobPoolBase::Stop() {
  ThreadPool* threads = nullptr;
  {
    CAutoLock guard(&lock_);
    threads = std::exchange(threads_, nullptr);
  }
  if (threads == nullptr) return;
  ThreadPoolDestroy(threads, 0);
  CAutoLock guard(&lock_);
  CurlPoolFree(std::exchange(curl_, nullptr));
  DeleteAllRecordsLocked();
}

bool JobPoolBase::QueueLocked(JobFunction function, int job_id) {
  return threads_ != nullptr && ThreadPoolAdd(threads_, function, JobArgument(job_id)) == kThreadPoolOk;
}

CURL* JobPoolBase::AcquireCurl() {
  CAutoLock guard(&lock_);
  if (threads_ == nullptr) return nullptr;
  if (curl_ == nullptr && (curl_ = CurlPoolCreate(curl_capacity_)) != nullptr) CurlPoolStart(curl_);
  CURL* handle = nullptr;
  if (curl_ == nullptr || !CurlPoolAcquire(curl_, &handle)) return nullptr;
  return handle;
}

bool JobPoolBase::ReleaseCurl(CURL* handle) {
  CAutoLock guard(&lock_);
  return curl_ != nullptr && handle != nullptr && CurlPoolRelease(curl_, handle);
}

int VbxRunner::NextJobId() { return g_job_id.fetch_add(1) + 1; }

bool VbxRunner::AddUploadJob(const std::string& message_name, JobBrowser browser, JobFunction function, int user_id,
                             const std::string& uuid, const std::wstring& file_text, const std::string& local_path,
                             int upload_id, const path::FsPath& local_file) {
  auto job = NewJob<UploadJobRecord>(message_name, std::move(browser));
  job->userId = user_id;
  job->uuid = uuid;
  job->localPath = local_path;
  job->localFile = local_file;
  job->fileText = file_text;
  job->uploadId = upload_id;
  return upload_jobs_.Add(std::move(job), function);
}

bool VbxRunner::AddUzfDownloadJob(const std::string& message_name, JobBrowser browser, JobFunction function,
                                  int unit_type, int unit_id, const std::string& remote_path,
                                  const std::string& paras_ext) {
  auto job = NewJob<UzfDownloadJobRecord>(message_name, std::move(browser));
  job->unitType = unit_type;
  job->unitId = unit_id;
  job->remotePath = remote_path;
  job->parasExt = paras_ext;
  return uzf_jobs_.Add(std::move(job), function);
}

bool VbxRunner::AddEvalJob(const std::string& message_name, JobBrowser browser, JobFunction function, int unit_type,
                           int unit_id, const std::string& record_name, const std::string& rec_key) {
  auto job = NewJob<EvalJobRecord>(message_name, std::move(browser));
  job->unitType = unit_type;
  job->unitId = unit_id;
  job->recordName = record_name;
  job->recKey = rec_key;
  return eval_jobs_.Add(std::move(job), function);
}

bool VbxRunner::AddEvalJobEx(const std::string& message_name, JobBrowser browser, JobFunction function,
                             int unit_type, int unit_id, const std::string& record_name, const std::string& rec_key,
                             int eval_model, int task_id, int action_type) {
  return AddEvalJobFull(message_name, std::move(browser), function, unit_type, unit_id, record_name, rec_key,
                        eval_model, task_id, action_type, 0, 0, 0, "", "", "", "", 0);
}

bool VbxRunner::AddEvalJobFull(const std::string& message_name, JobBrowser browser, JobFunction function,
                               int unit_type, int unit_id, const std::string& record_name,
                               const std::string& rec_key, int eval_model, int task_id, int action_type,
                               int priority, int question_id, int part_id, const std::string& keypoints,
                               const std::string& keypoints_weight, const std::string& negative_ref_text,
                               const std::string& negative_keypoints, int score_type) {
  auto job = NewJob<EvalJobRecord>(message_name, std::move(browser));
  job->unitType = unit_type;
  job->unitId = unit_id;
  job->recordName = record_name;
  job->recKey = rec_key;
  job->evalModel = eval_model;
  job->taskId = task_id;
  job->actionType = action_type;
  job->priority = priority;
  job->questionId = question_id;
  job->partId = part_id;
  job->keypoints = keypoints;
  job->keypointsWeight = keypoints_weight;
  job->negativeRefText = negative_ref_text;
  job->negativeKeypoints = negative_keypoints;
  job->scoreType = score_type;
  return eval_jobs_.Add(std::move(job), function);
}

bool VbxRunner::AddRecordingJob(const std::string& message_name, JobBrowser browser, JobFunction function,
                                const std::string& reply_tag, int echo_value, double seconds) {
  auto job = NewJob<RecordingJobRecord>(message_name, std::move(browser));
  job->replyTag = reply_tag;
  job->echoValue = echo_value;
  job->seconds = seconds;
  return recording_jobs_.Add(std::move(job), function);
}

bool VbxRunner::AddRecordPostJob(const std::string& message_name, JobBrowser browser, JobFunction function,
                                 const std::string& files, int unit_type, int unit_id, float delay,
                                 int first_in_unit, int second_in_dubbing) {
  auto job = NewJob<RecordPostJobRecord>(message_name, std::move(browser));
  job->files = files;
  job->unitType = unit_type;
  job->unitId = unit_id;
  job->delay = delay;
  job->firstInUnit = first_in_unit;
  job->secondInDubbing = second_in_dubbing;
  return record_post_jobs_.Add(std::move(job), function);
}

bool VbxRunner::AddRecordPostJobEx(const std::string& message_name, JobBrowser browser, JobFunction function,
                                   const std::string& files, const std::string& activity_name, float delay,
                                   int first_in_unit, int second_in_dubbing) {
  auto job = NewJob<RecordPostJobRecord>(message_name, std::move(browser));
  job->files = files;
  job->activityName = activity_name;
  job->delay = delay;
  job->firstInUnit = first_in_unit;
  job->secondInDubbing = second_in_dubbing;
  return record_post_jobs_.Add(std::move(job), function);
}

bool VbxRunner::AddExamMessageJob(const std::string& message_name, JobBrowser browser, JobFunction function,
                                  int msg_id, const std::string& text) {
  auto job = NewJob<ExamMessageJobRecord>(message_name, std::move(browser));
  job->msgId = msg_id;
  job->text = text;
  return exam_jobs_.Add(std::move(job), function);
}

bool VbxRunner::AddIfcDownloadJob(JobFunction function, int request_number, const std::string& url) {
  auto job = std::make_unique<IfcDownloadJobRecord>();
  job->jobId = NextJobId();
  job->requestNumber = request_number;
  job->url = url;
  return ifc_jobs_.Add(std::move(job), function);
}
