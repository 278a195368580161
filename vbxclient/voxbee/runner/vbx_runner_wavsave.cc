// Recordings of a finished result or picture-book page made into MP3 files of the upload folder,
// one per item, named for the upload queue.
#include <optional>
#include <set>
#include <string>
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

namespace {

// The upload names of a result's five-field items.
std::set<std::string> UploadNames(const std::string& key, const std::string& user, const std::string& items) {
  std::set<std::string> names;
  for (const std::string& item : SplitString(items, ";", false))
    if (SplitString(item, "@", true).size() == 5) names.insert(key + "@" + user + "@" + item + ".mp3");
  return names;
}

}  // namespace

bool VbxRunner::PrepareResultWavs(const std::string& resultUuid, int enabled, const std::string& sendData,
                                  bool clear_local_only) {
  if (enabled == 0 || resultUuid.empty()) return false;
  if (!IsPlainName(resultUuid)) {
    sysinfo::DebugOutput("result recordings: not a plain name: " + resultUuid + "\n");
    return false;
  }
  const path::FsPath app = AppFolder();
  const path::FsPath folder = path::Join(app, {"task_wav_up", resultUuid});
  // The files and the row under the upload files' lock: the repair never runs in between.
  CAutoLock files(&upload_files_lock_);
  CreateDirectoryRecursive(folder);
  const std::string user = std::to_string(GetUserId());
  // The earlier files stay until the row stops listing them: each new file replaces its name
  // whole, and what neither the row nor this save lists goes once the row is written.
  std::vector<std::string> kept;
  bool dropped = false, all_made = true;
  for (const std::string& item : SplitString(sendData, ";", false)) {
    const std::vector<std::string> fields = SplitString(item, "@", true);
    if (fields.size() != 5) {
      kept.push_back(item);
      continue;
    }
    const std::string name = resultUuid + "@" + user + "@" + item + ".mp3";
    if (!IsPlainName(name) || !IsPlainName(fields[1])) {
      sysinfo::DebugOutput("result recordings: not a plain name: " + item + "\n");
      all_made = false;
      dropped = true;
      continue;
    }
    const runner_staging::Made made = DirectoryExists(folder)
                                          ? runner_staging::MakeUploadFile(app, fields[1], path::Join(folder, name))
                                          : runner_staging::Made::kFailed;
    if (made == runner_staging::Made::kMade) {
      kept.push_back(item);
      continue;
    }
    dropped = true;
    if (made == runner_staging::Made::kFailed) all_made = false;
  }
  std::string stored = sendData;
  if (dropped) {
    stored.clear();
    for (const std::string& item : kept) stored += (stored.empty() ? "" : ";") + item;
  }
  // What the row lists once this save ends: the new list when written, else the earlier one (no
  // row, no table: nothing). A row that could not be read leaves the folder to the start-up repair.
  bool read = false, written = false;
  std::string listed;
  try {
    sql::Database* db = GetUserDatabase();
    // The row and the upload records of the items it no longer lists, one commit.
    std::optional<sql::WriteTransaction> write;
    if (db->isOpen()) write.emplace(db->getHandle());
    if (db->isOpen() && write->active()) {
      sql::Table table(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
      const bool exists = table.exists();
      const sql::Param key[] = {std::string_view(resultUuid)};
      read = !exists || table.openBound("resultUuid == ?", key);
      sql::Record* row = exists && read && table.recordCount() > 0 ? table.getRecord(0) : nullptr;
      if (row != nullptr) {
        listed = runner_rows::Text(row, "sendData");
        // A save that lost a recording does not replace an earlier save's list: its files stay
        // listed and uploadable.
        if (all_made || listed.empty()) {
          row->setString("sendData", stored);
          row->setInteger("isUploadedWav", stored.empty() ? 0 : 1);
          if (clear_local_only) row->setBool("isLocalOnly", false);
          written = table.updateRecordBound(row) && upload_names::CloseUnlistedRecords(*db, resultUuid, &stored) &&
                    write->commit();
          if (written) listed = stored;
        }
      }
    }
  } catch (const sql::Exception&) {
    written = false;
  }
  if (read) runner_staging::PruneFolder(folder, UploadNames(resultUuid, user, listed));
  return written && all_made;
}

bool VbxRunner::TaskWavSave(std::string resultUuid, int enabled, const std::string& sendData) {
  return PrepareResultWavs(resultUuid, enabled, sendData, false);
}

bool VbxRunner::TaskWavSaveEx(std::string resultUuid, int enabled, const std::string& sendData) {
  return PrepareResultWavs(resultUuid, enabled, sendData, true);
}

bool VbxRunner::TupaWavSave(int bookId, int pageId, int level) {
  std::string record_file, upload_file;
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_pictureBookLocalRecord",
                     sql::StaticFields(vbx_pictureBookLocalRecord_fields));
    if (!table.exists()) return false;
    if (!table.open("pageId = " + std::to_string(pageId) + " AND bookId = " + std::to_string(bookId) +
                    " AND userId = " + std::to_string(GetUserId()) + " AND level = " + std::to_string(level)) ||
        table.recordCount() <= 0 || table.getRecord(0) == nullptr)
      return false;
    const sql::Value* file = table.getRecord(0)->getValue("recordFile");
    const sql::Value* upload = table.getRecord(0)->getValue("recordUploadFile");
    record_file = file == nullptr || file->isNull() ? "" : file->asString();
    upload_file = upload == nullptr || upload->isNull() ? "" : upload->asString();
  } catch (const sql::Exception&) {
    return false;
  }
  if (record_file.empty()) return false;
  const std::string name =
      record_file + "@" + std::to_string(GetUserId()) + "@100@" + upload_file + "@0@1@0.mp3";
  if (!IsPlainName(record_file) || !IsPlainName(name)) {
    sysinfo::DebugOutput("picture-book recording: not a plain name: " + record_file + "\n");
    return false;
  }
  const path::FsPath app = AppFolder();
  const path::FsPath folder = path::Join(app, {"task_wav_up", record_file});
  CAutoLock files(&upload_files_lock_);
  CreateDirectoryRecursive(folder);
  return runner_staging::MakeUploadFile(app, record_file, path::Join(folder, name)) == runner_staging::Made::kMade;
}
