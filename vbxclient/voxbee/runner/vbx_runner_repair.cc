// The start-up repair of the upload folders: what a kill or a failed save left between the files of
// "task_wav_up" and the rows that list them is put right before the queue is loaded.
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "platform/path/path.h"
#include "platform/system/system.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/db/upload_names.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/runner/vbx_runner_staging.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/util/whole_file.h"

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

// The folders directly under the upload folder.
std::vector<std::string> UploadFolders(const std::string& root) {
  std::vector<std::string> folders;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path::ToFs(root), ec)) {
    std::error_code e;
    if (entry.is_directory(e) && !entry.is_symlink(e))
      folders.push_back(path::Join(root, path::FromFs(entry.path().filename().string())));
  }
  return folders;
}

// The file an upload name has in its folder (with one of the upload extensions), "" when none.
std::string UploadFile(const std::string& folder, const std::string& name) {
  for (const char* ext : kUploadExts) {
    const std::string file = path::Join(folder, name + ext);
    if (FileExists(file)) return file;
  }
  return "";
}

class Repair {
 public:
  Repair(VbxRunner& runner, sql::Database* db)
      : db_(db), user_id_(runner.GetUserId()), app_(runner.GetAppDir()), user_(std::to_string(user_id_)),
        root_(path::Join(app_, kUploadFolder)) {}

  // Names every upload file a row or an open upload record lists; false when a table could not
  // be read.
  bool Listed() { return upload_names::Listed(*db_, user_id_, listed_); }

  // The results whose prepared files wait for the queue: a missing file is made again from its
  // recording (or blank.mp3), else its item leaves the row.
  bool Results() {
    sql::Table results(db_->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
    if (!results.exists()) return true;
    if (!results.open("isUploadedWav IN (1, 2) AND sendData IS NOT NULL AND sendData != ''")) return false;
    for (int i = 0; i < results.recordCount(); ++i) {
      sql::Record* row = results.getRecord(i);
      const std::string key = Text(row, "resultUuid");
      if (!IsPlainName(key)) continue;
      const std::string folder = path::Join(root_, key);
      std::vector<std::string> kept;
      bool dropped = false;
      for (const std::string& item : SplitString(Text(row, "sendData"), ";", false)) {
        const std::vector<std::string> fields = SplitString(item, "@", true);
        const std::string name = key + "@" + user_ + "@" + item;
        const bool book = item.find("pictureBook") != std::string::npos;
        if (fields.size() != 5 || !IsPlainName(name) || !UploadFile(folder, name).empty() ||
            (book && IsPlainName(fields[1]) && FileExists(path::Join(folder, fields[1])))) {
          kept.push_back(item);
          continue;
        }
        // A picture book's page is recorded under its folder's name.
        if (Remake(book ? key : fields[1], folder, name + ".mp3")) {
          kept.push_back(item);
          continue;
        }
        Log("no file for " + name + ": taken off its row");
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
  // leaves its row.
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
        const std::string folder = path::Join(root_, key);
        const std::string name = key + "@" + user_ + "@" + item;
        // The queue hands out a new-flow item only while its folder exists.
        if (fields.size() != 5 || !IsPlainName(key) || !IsPlainName(name) || !UploadFile(folder, name).empty() ||
            (new_flow && !DirectoryExists(folder))) {
          kept.push_back(item);
          continue;
        }
        bool made = false;
        for (const char* ext : kUploadExts) {
          const std::string copy = path::Join(app_, {kKeptFolder, name + ext});
          if (!made && FileExists(copy) && CreateDirectoryRecursive(folder))
            made = runner_staging::CopyWhole(copy, path::Join(folder, name + ext));
        }
        if (made) {
          Log("staged again from its kept copy: " + name);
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

  // Picture-book pages not yet handed in whose upload file a kill kept from being made.
  void Pages() {
    sql::Table pages(db_->getHandle(), "vbx_pictureBookLocalRecord",
                     sql::StaticFields(vbx_pictureBookLocalRecord_fields));
    if (!pages.exists() || !pages.open("userId == " + user_ + " AND isSummit == 0")) return;
    for (int i = 0; i < pages.recordCount(); ++i) {
      const std::string key = Text(pages.getRecord(i), "recordFile");
      const std::string name = key + "@" + user_ + "@100@" + Text(pages.getRecord(i), "recordUploadFile") + "@0@1@0";
      const std::string folder = path::Join(root_, key);
      if (key.empty() || !IsPlainName(key) || !IsPlainName(name) || !UploadFile(folder, name).empty()) continue;
      if (!FileExists(path::Join(app_, {"temp", key + ".wav"}))) continue;
      Remake(key, folder, name + ".mp3");
    }
  }

  // Scratch files a kill left, and the user's files that nothing lists.
  void Files(bool remove_unlisted) {
    for (const char* folder : {"temp", kKeptFolder}) whole_file::RemoveDeadScratch(path::Join(app_, folder));
    whole_file::RemoveDeadScratch(root_);
    for (const std::string& folder : UploadFolders(root_)) {
      if (whole_file::RemoveDeadScratch(folder) > 0) Log("scratch files removed in " + folder);
      if (!remove_unlisted) continue;
      std::vector<std::string> paths, names;
      ListFolderFiles(folder, paths, names);
      for (size_t i = 0; i < names.size(); ++i) {
        int owner = 0;
        if (!upload_names::Owner(names[i], &owner) || owner != user_id_ || listed_.count(names[i]) != 0 ||
            whole_file::IsScratchName(names[i]))
          continue;
        if (whole_file::Remove(paths[i])) Log("no row lists " + paths[i] + ": removed");
      }
      std::error_code ec;
      if (fs::is_empty(path::ToFs(folder), ec) && !ec) fs::remove(path::ToFs(folder), ec);
    }
  }

 private:
  bool Remake(const std::string& stem, const std::string& folder, const std::string& file) {
    if (!CreateDirectoryRecursive(folder)) return false;
    if (runner_staging::MakeUploadFile(app_, stem, path::Join(folder, file)) != runner_staging::Made::kMade)
      return false;
    Log("made again: " + path::Join(folder, file));
    return true;
  }

  sql::Database* db_;
  const int user_id_;
  const std::string app_, user_, root_;
  std::set<std::string> listed_;
};

}  // namespace

bool VbxRunner::RepairUploadFiles() {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    Repair repair(*this, db);
    bool read = true;
    {
      // The rows are mended and read under the file's write lock, one commit.
      sql::WriteTransaction write(db->getHandle());
      if (!write.active()) return false;
      read = repair.Results() && repair.Tracks();
      repair.Pages();
      read = read && repair.Listed() && write.commit();
    }
    repair.Files(read);
    return read;
  } catch (const sql::Exception&) {
    return false;
  }
}

void VbxRunner::RepairUploadFilesOnce() {
  const int user_id = GetUserId();
  if (repaired_user_.load() != user_id && RepairUploadFiles()) repaired_user_.store(user_id);
}
