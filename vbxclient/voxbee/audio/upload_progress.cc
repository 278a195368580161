/*
 * Spaces the progress reports of an upload a second apart and writes failed uploads to the
 * debugger output. The constructor fixes the start, from which ElapsedMs and a worked-out speed
 * are measured, while OnProgress moves last_ on. A clock passed in replaces the steady clock for
 * all of these times.
 */
#include "vbxclient/voxbee/audio/upload_progress.h"

#include <cstdio>
#include <utility>

#include "platform/system/system.h"

void ReportUploadFailure(int id, const std::string& uuid, const std::string& local_path) {
  char text[1024];
  // A line longer than the buffer is cut at 1023 characters, which with a long path also drops the
  // newline.
  std::snprintf(text, sizeof text, "\xC9\xCF\xB4\xAB\xCA\xA7\xB0\xDC id:%d, uuid:%s, localfile:%s\n", id, uuid.c_str(),
                local_path.c_str());
  sysinfo::DebugOutput(text);
}

UploadProgress::UploadProgress(int callback_id, Report report, Clock clock)
    : callback_id_(callback_id), report_(std::move(report)), clock_(std::move(clock)) {
  start_ = last_ = Now();
}

std::chrono::steady_clock::time_point UploadProgress::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

int64_t UploadProgress::ElapsedMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Now() - start_).count();
}

bool UploadProgress::OnProgress(int64_t sent, int64_t total, double speed) {
  if (total <= 0) return false;
  const auto now = Now();
  // A call inside the second is dropped, not put off, so an upload that ends there sends no 100
  // percent report.
  if (now - last_ < std::chrono::milliseconds(1000)) return false;
  last_ = now;
  if (callback_id_ == 0 || !report_) return false;
  if (speed < 0) {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    speed = seconds > 0 ? static_cast<double>(sent) / seconds : 0;
  }
  report_(static_cast<int>(speed), static_cast<int>(static_cast<double>(sent) / static_cast<double>(total) * 100));
  return true;
}
