// The progress throttle of one upload, shared by the object-storage put and the multipart post:
// a report at most once per second (steady clock, first one a second after the start), none for
// callback id 0.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

// The line of a failed upload on the debugger output: "上传失败 id:<id>, uuid:<uuid>, localfile:<path>".
void ReportUploadFailure(int id, const std::string& uuid, const std::string& local_path);

class UploadProgress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Sends [callbackId, key, bytes per second, percent text].
  using Report = std::function<void(int bytes_per_second, int percent)>;

  UploadProgress(int callback_id, Report report, Clock clock = nullptr);

  // Called from the transfer with the bytes sent so far and the total; speed < 0: worked out
  // from the bytes since the start. True when it reported.
  bool OnProgress(int64_t sent, int64_t total, double speed = -1);
  // Milliseconds since the start.
  int64_t ElapsedMs() const;

 private:
  std::chrono::steady_clock::time_point Now() const;

  int callback_id_;
  Report report_;
  Clock clock_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
};
