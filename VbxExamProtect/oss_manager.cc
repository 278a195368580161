#include "VbxExamProtect/oss_manager.h"

#include "platform/oss/oss.h"
#include "platform/system/system.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

bool IsHttpStatusOk(int status) { return status > 0 && status / 100 == 2; }

}  // namespace

COSSClient::COSSClient(std::string access_id, std::string access_key, std::string host)
    : access_id_(std::move(access_id)), access_key_(std::move(access_key)), host_(std::move(host)) {}

bool COSSClient::PutObject(const std::string& bucket, const std::string& folder, const std::string& local_path,
                           const std::string& object_name) {
  oss::Client client;
  if (client.Init(access_id_, access_key_, host_) != 0) return false;
  int status = 200;
  std::string prefix;
  for (const std::string& piece : SplitString(folder, "/", false)) {
    prefix += piece + "/";
    status = client.CreateDirectory(bucket, prefix);
    if (!IsHttpStatusOk(status)) break;
  }
  if (IsHttpStatusOk(status)) status = client.PutObject(bucket, local_path, folder + object_name);
  return IsHttpStatusOk(status);
}

COSSManager* COSSManager::GetInstance() {
  static COSSManager instance;
  return &instance;
}

COSSManager::COSSManager() { thread_ = std::thread([this] { ThreadFunc(); }); }

COSSManager::~COSSManager() {
  Stop();
  if (thread_.joinable()) thread_.join();
}

void COSSManager::SetPutObjectCallback(IOSSPutObjectCallback* callback) {
  std::lock_guard<std::mutex> lock(lock_);
  put_callback_ = callback;
}

bool COSSManager::PutObject(const std::string& path, const OSSUploadJob& job) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    put_queue_.emplace(path, job);
  }
  wake_.Signal();
  return true;
}

void COSSManager::Stop() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!running_) return;
    put_callback_ = nullptr;
    put_queue_.clear();
    running_ = false;
  }
  wake_.Signal();
}

void COSSManager::ThreadFunc() {
  while (running_) {
    if (!wake_.Wait(std::chrono::milliseconds(1000)) || !running_) continue;
    std::map<std::string, OSSUploadJob> jobs;
    IOSSPutObjectCallback* callback;
    {
      std::lock_guard<std::mutex> lock(lock_);
      jobs.swap(put_queue_);
      callback = put_callback_;
    }
    for (const auto& [path, job] : jobs) {
      if (!running_) break;
      try {
        COSSClient client(job.info.accessId, job.info.accessKey, job.info.host);
        bool ok = client.PutObject(job.info.bucketName, job.folder, job.local_path, job.object_name);
        std::this_thread::sleep_for(std::chrono::milliseconds(Timings().oss_pause_ms));
        // A callback dropped by Stop meanwhile is not called.
        {
          std::lock_guard<std::mutex> lock(lock_);
          if (put_callback_ == nullptr) callback = nullptr;
        }
        if (callback != nullptr && running_) callback->PutObjectResult(path, ok);
      } catch (...) {
        sysinfo::DebugOutput(FormatString("COSSManager ThreadFunc PutObject Failed : %d\r\n", errno));
      }
    }
  }
}
