#include "vbxclient/voxbee/runner/vbx_runner.h"

#include <magic.h>
#include <uuid/uuid.h>

#include <ctime>
#include <utility>

#include "platform/window_messages/window_messages.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

std::atomic<VbxRunner*> g_instance{nullptr};

}  // namespace

VbxRunner::VbxRunner() { g_instance.store(this); }

timespec VbxRunner::StartTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

VbxRunner::~VbxRunner() {
  StopAnsweringPages();
  // Workers still running would call into a runner that is going away.
  recording_.StopRecord();
  StopJobPools();
  {
    std::lock_guard<std::mutex> lock(sonalo_wrapper_mutex_);
    sonalo_wrapper_.reset();
  }
  // A runner dropped without Shutdown still closes libmagic.
  if (magic_ != nullptr) magic_close(static_cast<magic_t>(std::exchange(magic_, nullptr)));
  VbxRunner* self = this;
  g_instance.compare_exchange_strong(self, nullptr);
}

VbxRunner* VbxRunner::Get() { return g_instance.load(); }

void VbxRunner::SetAppDir(const std::string& dir) {
  // Walk the text by characters: the trail byte of a double-byte character may be 0x5C ("\").
  size_t keep = 0;
  for (size_t i = 0; i < dir.size();) {
    unsigned char c = static_cast<unsigned char>(dir[i]);
    size_t width = (c >= 0x81 && c <= 0xFE && i + 1 < dir.size()) ? 2 : 1;
    bool separator = width == 1 && (c == '\\' || c == '/');
    i += width;
    if (!separator || i == 1) keep = i;
  }
  app_dir_ = dir.substr(0, keep);
  app_folder_ = path::ToFs(app_dir_);
}

void VbxRunner::SetAppFolder(path::FsPath folder) {
  std::string bytes = folder.str();
  while (bytes.size() > 1 && bytes.back() == path::kSeparator) bytes.pop_back();
  app_folder_ = path::FsPath::FromSystem(std::move(bytes));
  app_dir_ = path::FromSystemFolder(app_folder_.str());
  if (app_dir_.empty()) app_dir_ = path::FromFs(app_folder_);
}

std::string VbxRunner::GetAppDir() const { return app_dir_; }

void VbxRunner::SetCurUserId(int user_id) {
  {
    std::lock_guard<std::mutex> lock(user_db_mutex_);
    cur_user_id_.store(user_id);
    // Statements already running on the old connection finish on it; it closes after them.
    user_db_.close();
    user_db_failure_.clear();
  }
  // The previous user's module masks and score rules do not carry over to the next user.
  ClearUserModules();
  ClearScoreRules();
}

std::string VbxRunner::CreateUuid() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

std::string VbxRunner::GetLocalTimeString() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return FormatTimestamp14(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec);
}
