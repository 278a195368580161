// The start-up repair of the upload folders: what a kill or a failed save left between the files of
// "task_wav_up" and the rows that list them is put right before the queue is loaded.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/path/path.h"
#include "platform/system/system.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/db/upload_names.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/runner/vbx_runner_staging.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

namespace fs = std::filesystem;
using runner_rows::Text;

constexpr char kUploadFolder[] = "task_wav_up";
constexpr char kKeptFolder[] = "film_wav_dl";
const char* const kUploadExts[] = {".mp3", ".webm", ".mp4"};

void Log(const std::string& text) { sysinfo::DebugOutput("upload repair: " + text + "\n"); }

std::string JoinItems(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ";") + item;
  return out;
}

// Whether an entry was changed before the process started (a file another process may still be
// writing is newer); false when it cannot be told.
bool OlderThan(const fs::path& entry, const timespec& start) {
  struct stat st{};
  if (lstat(entry.c_str(), &st) != 0) return false;
  return st.st_mtim.tv_sec < start.tv_sec || (st.st_mtim.tv_sec == start.tv_sec && st.st_mtim.tv_nsec < start.tv_nsec);
}

// Whether the name the system gave an entry of folder is one GBK holds (the program's names are).
bool GbkName(const path::FsPath& folder, const std::string& fs_name) {
  return path::Join(folder, path::FromFs(fs_name)) == path::JoinFs(folder, fs_name);
}

// The folders directly under the upload folder whose names GBK holds.
std::vector<path::FsPath> UploadFolders(const path::FsPath& root) {
  std::vector<path::FsPath> folders;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root.fs(), ec)) {
    std::error_code e;
    const std::string fs_name = entry.path().filename().string();
    if (entry.is_directory(e) && !entry.is_symlink(e) && GbkName(root, fs_name))
      folders.push_back(path::JoinFs(root, fs_name));
  }
  return folders;
}

std::string ErrorText(const FileState& state) { return std::generic_category().message(state.error); }

class Repair {
 public:
  Repair(VbxRunner& runner, sql::Database* db, const timespec& start)
      : db_(db),
        user_id_(runner.GetUserId()),
        app_(runner.AppFolder()),
        user_(std::to_string(user_id_)),
        root_(path::Join(app_, kUploadFolder)),
        start_(start) {}

  // Names every upload file a row or an open upload record lists; false when a table could not
  // be read.
  bool Listed() { return upload_names::Listed(*db_, user_id_, listed_); }

  // False when a file could not be made again: the item stays listed, the repair runs again later.
  bool AllMade() const { return all_made_; }

  // The results whose prepared files wait for the queue: a missing file is made again from its
  // recording, else its item leaves the row. False when a file's presence cannot be told (a
  // folder not mounted or not searchable): nothing may be taken off then.
  bool Results() {
    sql::Table results(db_->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
    if (!results.exists()) return true;
    if (!results.open("isUploadedWav IN (1, 2) AND sendData IS NOT NULL AND sendData != ''")) return false;
    for (int i = 0; i < results.recordCount(); ++i) {
      sql::Record* row = results.getRecord(i);
      const std::string key = Text(row, "resultUuid");
      if (!IsPlainName(key)) continue;
      const path::FsPath folder = path::Join(root_, key);
      std::vector<std::string> kept;
      bool dropped = false;
      for (const std::string& item : SplitString(Text(row, "sendData"), ";", false)) {
        const std::vector<std::string> fields = SplitString(item, "@", true);
        const std::string name = key + "@" + user_ + "@" + item;
        const bool book = item.find("pictureBook") != std::string::npos;
        if (fields.size() != 5 || !IsPlainName(name)) {
          kept.push_back(item);
          continue;
        }
        FileState state = UploadFile(folder, name);
        // A picture book's item may name its page's file itself.
        if (state.missing() && book && IsPlainName(fields[1])) state = Known(path::Join(folder, fields[1]));
        if (state.failed()) return false;
        // A picture book's page is recorded under its folder's name.
        if (state.exists() || Remake(book ? key : fields[1], folder, name + ".mp3") != runner_staging::Made::kNothing) {
          kept.push_back(item);
          continue;
        }
        Log("no recording for " + name + ": taken off its row");
        dropped = true;
      }
      if (!dropped) continue;
      const std::string list = JoinItems(kept);
      row->setString("sendData", list);
      if (list.empty()) row->setInteger("isUploadedWav", runner_rows::Int64(row, "isUploadedWav") == 2 ? 3 : 0);
      if (!results.updateRecordBound(row)) return false;
    }
    return true;
  }

  // Dubbing tracks: a missing staged file is copied again from its kept copy, else the track's item
  // leaves its row. False as for Results.
  bool Tracks() {
    sql::Table tracks(db_->getHandle(), "vbx_filmsharedtrack", sql::StaticFields(vbx_filmsharedtrack_fields));
    if (!tracks.exists()) return true;
    if (!tracks.open("isReady == 1 AND sendData IS NOT NULL AND sendData != ''")) return false;
    for (int i = 0; i < tracks.recordCount(); ++i) {
      sql::Record* row = tracks.getRecord(i);
      const bool new_flow = runner_rows::Int64(row, "isNewFlow") != 0;
      const bool published = runner_rows::Int64(row, "isPublished") != 0;
      if (new_flow == published) continue;  // not waiting for the queue
      std::vector<std::string> kept;
      bool dropped = false;
      for (const std::string& item : SplitString(Text(row, "sendData"), ";", false)) {
        const std::vector<std::string> fields = SplitString(item, "@", true);
        std::string key =
            new_flow ? std::string() : upload_names::TrackKey(Text(row, "resultUuid"), Text(row, "mp3File"), item);
        if (fields.size() == 5 && key.empty()) key = fields[1];
        const path::FsPath folder = path::Join(root_, key);
        const std::string name = key + "@" + user_ + "@" + item;
        if (fields.size() != 5 || !IsPlainName(key) || !IsPlainName(name)) {
          kept.push_back(item);
          continue;
        }
        const FileState state = UploadFile(folder, name);
        if (state.failed()) return false;
        // The queue hands out a new-flow item only while its folder exists.
        const FileState folder_state = new_flow && state.missing() ? Known(folder) : FileState{FileState::Kind::kExists};
        if (folder_state.failed()) return false;
        if (state.exists() || folder_state.missing()) {
          kept.push_back(item);
          continue;
        }
        bool made = false, copy_found = false;
        for (const char* ext : kUploadExts) {
          const path::FsPath copy = path::Join(app_, {kKeptFolder, name + ext});
          const FileState copy_state = Known(copy);
          if (copy_state.failed()) return false;
          if (made || !copy_state.exists()) continue;
          copy_found = true;
          made = CreateDirectoryRecursive(folder) && runner_staging::CopyWhole(copy, path::Join(folder, name + ext));
        }
        if (made) Log("staged again from its kept copy: " + name);
        if (copy_found && !made) {
          Log("not staged again from its kept copy: " + name);
          all_made_ = false;
        }
        if (copy_found) {
          kept.push_back(item);
          continue;
        }
        Log("no file for " + name + ": taken off its track");
        dropped = true;
      }
      if (!dropped) continue;
      row->setString("sendData", JoinItems(kept) + (new_flow && !kept.empty() ? ";" : ""));
      if (!tracks.updateRecordBound(row)) return false;
    }
    return true;
  }

  // The open upload records of items their row no longer lists (a re-save before the upload, an
  // item taken off above) are closed, so that the upload state finishes.
  bool Records() {
    sql::Table records(db_->getHandle(), "vbx_uploadrecord", sql::StaticFields(vbx_uploadrecord_fields));
    if (!records.exists()) return true;
    if (!records.open("uploadStatus != 3")) return false;
    std::set<std::string> keys;
    for (int i = 0; i < records.recordCount(); ++i) keys.insert(Text(records.getRecord(i), "resultUuid"));
    for (const std::string& key : keys)
      if (!upload_names::CloseUnlistedRecords(*db_, key)) return false;
    return true;
  }

  // Picture-book pages not yet handed in whose upload file a kill kept from being made.
  void Pages() {
    sql::Table pages(db_->getHandle(), "vbx_pictureBookLocalRecord",
                     sql::StaticFields(vbx_pictureBookLocalRecord_fields));
    if (!pages.exists() || !pages.open("userId == " + user_ + " AND isSummit == 0")) return;
    for (int i = 0; i < pages.recordCount(); ++i) {
      const std::string key = Text(pages.getRecord(i), "recordFile");
      const std::string name = key + "@" + user_ + "@100@" + Text(pages.getRecord(i), "recordUploadFile") + "@0@1@0";
      const path::FsPath folder = path::Join(root_, key);
      if (key.empty() || !IsPlainName(key) || !IsPlainName(name) || !UploadFile(folder, name).missing()) continue;
      if (!FileExists(path::Join(app_, {"temp", key + ".wav"}))) continue;
      Remake(key, folder, name + ".mp3");
    }
  }

  // Scratch files a kill left, and the user's files that nothing lists. Nothing newer than the
  // process's start goes (another process may be writing it), nor a name the program never makes.
  void Files(bool remove_unlisted) {
    for (const char* folder : {"temp", kKeptFolder}) whole_file::RemoveDeadScratch(path::Join(app_, folder));
    whole_file::RemoveDeadScratch(root_);
    for (const path::FsPath& folder : UploadFolders(root_)) {
      if (whole_file::RemoveDeadScratch(folder) > 0) Log("scratch files removed in " + path::FromFs(folder));
      if (!remove_unlisted) continue;
      const fs::path fs_folder = folder.fs();
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(fs_folder, ec)) {
        std::error_code e;
        if (!entry.is_regular_file(e) || entry.is_symlink(e)) continue;
        const std::string fs_name = entry.path().filename().string();
        const std::string name = path::FromFs(fs_name);
        int owner = 0;
        if (!upload_names::Owner(name, &owner) || owner != user_id_ || listed_.count(name) != 0 ||
            whole_file::IsScratchName(name) || !OlderThan(entry.path(), start_))
          continue;
        // A name GBK cannot hold is none the program makes (its rows are GBK): it stays.
        const path::FsPath file = path::JoinFs(folder, fs_name);
        if (!GbkName(folder, fs_name)) {
          Log("not a name of ours, left: " + path::FromFs(file));
          continue;
        }
        if (whole_file::Remove(file)) Log("no row lists " + path::FromFs(file) + ": removed");
      }
      if (fs::is_empty(fs_folder, ec) && !ec && OlderThan(fs_folder, start_)) fs::remove(fs_folder, ec);
    }
  }

 private:
  // The state of a path, logged when it cannot be told.
  static FileState Known(const path::FsPath& file) {
    const FileState state = GetFileState(file);
    if (state.failed())
      Log("cannot tell whether " + path::FromFs(file) + " is there (" + ErrorText(state) + "): left as it is");
    return state;
  }

  // The upload file of a name in its folder (one of the upload extensions): there, missing under
  // every extension, or not to be told.
  static FileState UploadFile(const path::FsPath& folder, const std::string& name) {
    for (const char* ext : kUploadExts) {
      const FileState state = Known(path::Join(folder, name + ext));
      if (!state.missing()) return state;
    }
    return FileState{FileState::Kind::kMissing, ENOENT};
  }

  // Makes the file again from its real recording only (never a placeholder); a failure keeps the
  // item and fails the repair.
  runner_staging::Made Remake(const std::string& stem, const path::FsPath& folder, const std::string& file) {
    const path::FsPath target = path::Join(folder, file);
    runner_staging::Made made = runner_staging::Made::kFailed;
    if (CreateDirectoryRecursive(folder))
      made = runner_staging::MakeUploadFile(app_, stem, target, runner_staging::Blank::kNever);
    if (made == runner_staging::Made::kMade) Log("made again: " + path::FromFs(target));
    if (made == runner_staging::Made::kFailed) {
      Log("not made again, kept for a later start: " + path::FromFs(target));
      all_made_ = false;
    }
    return made;
  }

  sql::Database* db_;
  const int user_id_;
  const path::FsPath app_;
  const std::string user_;
  const path::FsPath root_;
  const timespec start_;
  std::set<std::string> listed_;
  bool all_made_ = true;
};

}  // namespace

bool VbxRunner::RepairUploadFiles(bool wait) {
  // No save of this client writes the upload folders meanwhile.
  CAutoLock files(&upload_files_lock_);
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    Repair repair(*this, db, started_);
    bool read = true;
    {
      const sql::Handle handle = db->getHandle();
      auto held = handle->lock();
      // Without waiting, another process's use of the file (a reader) fails the repair at once.
      struct BusyTime {
        sqlite3* raw;
        const bool wait;
        ~BusyTime() {
          if (!wait) sqlite3_busy_timeout(raw, sql::kBusyTimeoutMs);
        }
      } busy{handle->raw(), wait};
      if (!wait) sqlite3_busy_timeout(handle->raw(), 0);
      // The rows are mended and read under the file's write lock, one commit.
      sql::WriteTransaction write(handle);
      if (!write.active()) return false;
      read = repair.Results() && repair.Tracks() && repair.Records();
      repair.Pages();
      read = read && repair.Listed() && write.commit();
    }
    repair.Files(read);
    return read && repair.AllMade();
  } catch (const sql::Exception&) {
    return false;
  }
}

void VbxRunner::RepairUploadFilesOnce(bool wait) {
  const int user_id = GetUserId();
  if (repaired_user_.load() == user_id || !RepairUploadFiles(wait)) return;
  repaired_user_.store(user_id);
  // What an earlier run left in "temp" goes once the first repair no longer needs its recordings.
  if (!temp_emptied_.exchange(true)) EmptyEarlierTemp();
}

void VbxRunner::EmptyEarlierTemp() {
  const path::FsPath temp = path::Join(AppFolder(), "temp");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(temp.fs(), ec)) {
    if (!OlderThan(entry.path(), started_)) continue;
    const std::string fs_name = entry.path().filename().string();
    if (!GbkName(temp, fs_name)) continue;
    std::error_code e;
    if (entry.is_directory(e) && !entry.is_symlink(e)) {
      fs::remove_all(entry.path(), e);  // links inside go as links
    } else {
      whole_file::Remove(path::JoinFs(temp, fs_name));
    }
  }
}
