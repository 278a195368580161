#include "VbxExamProtect/oss_manager.h"

#include "platform/oss/oss.h"
#include "platform/system/system.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

bool IsHttpStatusOk(int status) { return status > 0 && status / 100 == 2; }

// Each level of the folder made as a folder object, in order; the status of the last one made
// (200 for an empty folder), the first failing one ends it.
int CreateFolderLevels(oss::Client& client, const std::string& bucket, const std::string& folder) {
  int status = 200;
  std::string prefix;
  for (const std::string& piece : SplitString(folder, "/", false)) {
    prefix += piece + "/";
    status = client.CreateDirectory(bucket, prefix);
    if (!IsHttpStatusOk(status)) break;
  }
  return status;
}

}  // namespace

COSSClient::COSSClient(std::string access_id, std::string access_key, std::string host)
    : access_id_(std::move(access_id)), access_key_(std::move(access_key)), host_(std::move(host)) {}

bool COSSClient::PutObject(const std::string& bucket, const std::string& folder, const path::FsPath& local_path,
                           const std::string& object_name) {
  oss::Client client;
  if (client.Init(access_id_, access_key_, host_) != 0) return false;
  int status = CreateFolderLevels(client, bucket, folder);
  if (IsHttpStatusOk(status)) status = client.PutObject(bucket, local_path, folder + object_name);
  return IsHttpStatusOk(status);
}

bool COSSClient::AppendObject(const std::string& bucket, const std::string& folder, const std::string& object_name,
                              const std::string& text) {
  oss::Client client;
  if (client.Init(access_id_, access_key_, host_) != 0 || bucket.empty() || text.empty()) return false;
  int status = CreateFolderLevels(client, bucket, folder);
  if (!IsHttpStatusOk(status)) return false;
  // The end of an object that exists is its next append position, which the refusal names.
  const std::string key = folder + object_name;
  int64_t next = -1;
  status = client.AppendData(bucket, text, key, 0, &next);
  if (status == 409 && next > 0) status = client.AppendData(bucket, text, key, next, &next);
  return IsHttpStatusOk(status);
}

COSSManager* COSSManager::GetInstance() {
  static COSSManager instance;
  return &instance;
}

// The upload thread ends in the destructor, which runs at exit.
COSSManager::COSSManager() {
  StartCryptoLibrary();
  thread_ = std::thread([this] { ThreadFunc(); });
}

COSSManager::~COSSManager() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void COSSManager::SetPutObjectCallback(IOSSPutObjectCallback* callback) {
  std::lock_guard<std::mutex> calling(calling_);
  std::lock_guard<std::mutex> lock(lock_);
  put_callback_ = callback;
}

void COSSManager::SetAppendObjectCallback(IOSSAppendObjectCallback* callback) {
  std::lock_guard<std::mutex> calling(calling_);
  std::lock_guard<std::mutex> lock(lock_);
  append_callback_ = callback;
}

bool COSSManager::PutObject(const std::string& path, const OSSUploadJob& job) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    put_queue_.emplace(path, job);
  }
  wake_.Signal();
  return true;
}

bool COSSManager::AppendObject(const std::string& key, const OSSAppendJob& job) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    append_queue_.emplace(key, job);
  }
  wake_.Signal();
  return true;
}

void COSSManager::Stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!running_) return;
    put_callback_ = nullptr;
    append_callback_ = nullptr;
    put_queue_.clear();
    append_queue_.clear();
    running_ = false;
  }
  wake_.Signal();
}

template <typename Job>
std::optional<bool> COSSManager::Run(const char* what, Job job) {
  std::optional<bool> ok;
  try {
    ok = job();
  } catch (...) {
    sysinfo::DebugOutput(FormatString("COSSManager ThreadFunc %s Failed : %d\r\n", what, errno));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(Timings().oss_pause_ms));
  return ok;
}

void COSSManager::ThreadFunc() {
  while (running_) {
    if (!wake_.Wait(std::chrono::milliseconds(1000)) || !running_) continue;
    std::map<std::string, OSSUploadJob> puts;
    std::map<std::string, OSSAppendJob> appends;
    IOSSPutObjectCallback* put_callback;
    IOSSAppendObjectCallback* append_callback;
    {
      std::lock_guard<std::mutex> lock(lock_);
      puts.swap(put_queue_);
      appends.swap(append_queue_);
      put_callback = put_callback_;
      append_callback = append_callback_;
    }
    // The callback taken with the batch while it is still the one set and the queue runs; the
    // caller holds calling_, so that it is not taken away while it is called.
    auto still = [this](auto* taken, auto* const& registered) {
      std::lock_guard<std::mutex> lock(lock_);
      return registered == taken && running_ ? taken : nullptr;
    };
    for (const auto& [path, job] : puts) {
      if (!running_) break;
      const std::optional<bool> ok = Run("PutObject", [&job = job] {
        return COSSClient(job.info.accessId, job.info.accessKey, job.info.host)
            .PutObject(job.info.bucketName, job.folder, job.local_path, job.object_name);
      });
      std::lock_guard<std::mutex> calling(calling_);
      if (auto* callback = still(put_callback, put_callback_); ok && callback) callback->PutObjectResult(path, *ok);
    }
    for (const auto& [key, append] : appends) {
      if (!running_) break;
      const std::optional<bool> ok = Run("AppendObject", [&job = append.job, &text = append.text] {
        return COSSClient(job.info.accessId, job.info.accessKey, job.info.host)
            .AppendObject(job.info.bucketName, job.folder, job.object_name, text);
      });
      std::lock_guard<std::mutex> calling(calling_);
      if (auto* callback = still(append_callback, append_callback_); ok && callback)
        callback->AppendObjectResult(key, *ok);
    }
  }
}
