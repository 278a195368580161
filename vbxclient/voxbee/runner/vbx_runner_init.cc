// Start and end of the runner in the browser process and in a renderer process.
#include <magic.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/ffmpeg_command.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

struct PoolSize {
  int threads;
  int queue_length;
  int curl_handles;
};
constexpr PoolSize kSmallPool{2, 20, 2};
constexpr PoolSize kDownloadPool{20, 100, 20};
// Unit types whose folders may hold a unit changed by the service, looked at in this order.
constexpr int kChangedUnitTypes = 18;
// Shutdown delivers what the exam-message and upload queues still hold, but not for ever.
constexpr int kDrainTimeoutMs = 60000;

// libmagic with the system's database (the program brings none of its own).
void* OpenMagic() {
  magic_t magic = magic_open(MAGIC_MIME_TYPE);
  if (magic != nullptr && magic_load(magic, nullptr) != 0) {
    VBX_LOG("the system's magic database not loaded: %s", magic_error(magic) ? magic_error(magic) : "");
  }
  return magic;
}

}  // namespace

void VbxRunner::SetStartupServices(StartupServices services) { startup_services_ = std::move(services); }

bool VbxRunner::EnsureLocalEngine() {
  if (IsLocalEngineReady() || !startup_services_.ensure_local_engine) return IsLocalEngineReady();
  return startup_services_.ensure_local_engine();
}

void VbxRunner::OnServerVersionInfo(int forced, const std::string& version_no, const std::string& update_url,
                                    const std::string& remark) {
  if (startup_services_.server_version_info)
    startup_services_.server_version_info(forced, version_no, update_url, remark);
}

// libcurl is set up by whoever loads it first (its on-demand table, the curl handle pools), and
// the service's changed-units request waits for RefreshUnitsAtStart, which the browser's start runs
// once its first page is shown: neither holds the first paint.
void VbxRunner::Init(const std::string& token) {
  SetArgToken(token);
  // What an earlier run left in "temp" stays until the login's repair has made again what needs
  // its recordings (RepairUploadFilesOnce).
  CreateDirectoryRecursive(path::Join(AppFolder(), "temp"));
  StartMainCurlPoolOnDemand();
  if (startup_services_.prepare_cot_eval_dir) startup_services_.prepare_cot_eval_dir();
  CleanFfmpeg();
  recording_.SetSettingsFolder(AppFolder());
  recording_.OpenSettingsDatabase();
  const path::FsPath unit_zip_dl = path::Join(AppFolder(), "unit_zip_dl");
  if (!DirectoryExists(unit_zip_dl)) {
    CreateDirectoryRecursive(unit_zip_dl);
  } else {
    std::lock_guard<std::mutex> lock(unit_refresh_mutex_);
    unit_refresh_ = UnitRefresh::kBrowser;
  }
  StartJobPools();
  StartAnsweringPages();
}

void VbxRunner::InitRenderer(const std::string& token) {
  SetArgToken(token);
  is_renderer_.store(true);
  StartMainCurlPoolOnDemand();
  CleanFfmpeg();
  recording_.SetSettingsFolder(AppFolder(), false);
  recording_.PrepareDevicesLater();
  const path::FsPath unit_zip_dl = path::Join(AppFolder(), "unit_zip_dl");
  if (DirectoryExists(unit_zip_dl)) {
    std::lock_guard<std::mutex> lock(unit_refresh_mutex_);
    unit_refresh_ = UnitRefresh::kRenderer;
  } else {
    CreateDirectoryRecursive(unit_zip_dl);
  }
  StartJobPools();
}

// A use of the map that comes before the browser's start reached it runs the refresh itself; one
// that comes while it runs waits for its end.
void VbxRunner::RefreshUnitsAtStart() {
  std::lock_guard<std::mutex> lock(unit_refresh_mutex_);
  switch (std::exchange(unit_refresh_, UnitRefresh::kNone)) {
    case UnitRefresh::kNone: break;
    case UnitRefresh::kBrowser:
      RefreshChangedUnits();
      RebuildUnitZipMap(true);
      break;
    case UnitRefresh::kRenderer:
      // Nobody answers when no browser process runs for this folder.
      AskBrowser(BrowserAsk::kAwaitUnitRefresh);
      RebuildUnitZipMap(false);
      break;
  }
}

void VbxRunner::StartUnitRefresh() {
  if (!unit_refresh_thread_.joinable()) unit_refresh_thread_ = std::thread([this] { RefreshUnitsAtStart(); });
}

void VbxRunner::JoinUnitRefresh() {
  if (unit_refresh_thread_.joinable()) unit_refresh_thread_.join();
}

void* VbxRunner::MagicHandle() {
  std::call_once(magic_once_, [this] { magic_ = OpenMagic(); });
  return magic_;
}

// Deletes the folders of the units the service reports changed since the stored stamp, each
// under the first unit-type folder that has it, and stores the service's new stamp.
void VbxRunner::RefreshChangedUnits() {
  if (!startup_services_.modified_units) return;
  std::vector<int> unit_ids;
  std::string new_stamp;
  if (!startup_services_.modified_units(GetZipLogTimeStamp(), unit_ids, new_stamp)) return;
  const path::FsPath unit_zip_dl = path::Join(AppFolder(), "unit_zip_dl");
  for (int unit_id : unit_ids) {
    if (unit_id <= 0) continue;
    for (int type = 0; type < kChangedUnitTypes; ++type) {
      const path::FsPath folder = path::Join(unit_zip_dl, {std::to_string(type), std::to_string(unit_id)});
      if (DirectoryExists(folder)) {
        DeleteFolder(folder);
        break;
      }
    }
  }
  if (!new_stamp.empty()) SetZipLogTimeStamp(new_stamp);
}

void VbxRunner::StartJobPools() {
  pools_ended_.store(false);
  upload_jobs_.Start(kSmallPool.threads, kSmallPool.queue_length, kSmallPool.curl_handles);
  uzf_jobs_.Start(kDownloadPool.threads, kDownloadPool.queue_length, kDownloadPool.curl_handles);
  eval_jobs_.Start(kSmallPool.threads, kSmallPool.queue_length, kSmallPool.curl_handles);
  recording_jobs_.Start(kSmallPool.threads, kSmallPool.queue_length, kSmallPool.curl_handles);
  record_post_jobs_.Start(kSmallPool.threads, kSmallPool.queue_length, kSmallPool.curl_handles);
  exam_jobs_.Start(kSmallPool.threads, kSmallPool.queue_length, kSmallPool.curl_handles);
  ifc_jobs_.Start(kDownloadPool.threads, kDownloadPool.queue_length, kDownloadPool.curl_handles);
}

// In the fixed order; queued uploads and exam messages are delivered before their pool stops.
void VbxRunner::StopJobPools() {
  pools_ended_.store(true);
  if (!upload_jobs_.Drain(kDrainTimeoutMs)) VBX_LOG("uploads still queued at exit are dropped");
  upload_jobs_.Stop();
  uzf_jobs_.Stop();
  eval_jobs_.Stop();
  recording_jobs_.Stop();
  record_post_jobs_.Stop();
  if (!exam_jobs_.Drain(kDrainTimeoutMs)) VBX_LOG("exam messages still queued at exit are dropped");
  exam_jobs_.Stop();
  ifc_jobs_.Stop();
}

void VbxRunner::CleanFfmpeg() {
  if (startup_services_.clean_ffmpeg_folder) {
    startup_services_.clean_ffmpeg_folder();
  } else {
    CleanFfmpegFolder(AppFolder());
  }
}

void VbxRunner::Shutdown() {
  JoinUnitRefresh();
  StopAnsweringPages();
  recording_.StopRecord();
  StopJobPools();
  StopMainCurlPool();
  WithResultWavDatas([](auto& pending) { pending.clear(); });
  if (magic_ != nullptr) magic_close(static_cast<magic_t>(std::exchange(magic_, nullptr)));
  CloseDatabases();
  if (IsLocalEngineReady() && startup_services_.release_local_engine) startup_services_.release_local_engine();
  if (IsIflytekLoggedIn() && startup_services_.logout_iflytek) startup_services_.logout_iflytek();
}

void VbxRunner::ShutdownRenderer() {
  JoinUnitRefresh();
  recording_.StopRecord();
  StopJobPools();
  StopMainCurlPool();
  recording_.CloseSettingsDatabase();
  WithResultWavDatas([](auto& pending) { pending.clear(); });
  if (magic_ != nullptr) magic_close(static_cast<magic_t>(std::exchange(magic_, nullptr)));
  CloseDatabases();
}

void VbxRunner::CloseDatabases() {
  try {
    {
      std::lock_guard<std::mutex> lock(sys_db_mutex_);
      sys_db_.close();
    }
    std::lock_guard<std::mutex> lock(user_db_mutex_);
    user_db_.close();
  } catch (...) {
    // A close that fails (sql::Exception or any other) must not stop the rest of the end.
  }
}
