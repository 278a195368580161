/*
 * Stages a page recording as a shared track: MP3 copies in the upload and local folders first,
 * then the database row that names the upload address. StageSharedTrack runs the whole sequence
 * under the runner's upload files lock, and the TrackVariant decides the route of the copies, how
 * the row is looked up and what happens afterwards. The order matters: a row is written only for
 * files that were made, and older files are pruned only once that row is in.
 */
#include "vbxclient/voxbee/dispatch/shared_track.h"

#include <string_view>

#include "platform/path/path.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/audio/mp3_encoder.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_staging.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace query {
namespace {

// Each file is written whole under its name (a scratch file renamed over it): the target is
// either the old file or the whole new one.
bool EncodeReplacing(const path::FsPath& wav, const path::FsPath& target) { return EncodeUploadMp3(wav, target); }

bool CopyReplacing(const path::FsPath& source, const path::FsPath& target) {
  return runner_staging::CopyWhole(source, target);
}

// A placeholder copy never replaces a file.
bool CopyKeeping(const path::FsPath& source, const path::FsPath& target) {
  return FileExists(target) || runner_staging::CopyWhole(source, target);
}

// Updates the row that matches the variant's lookup, or adds a new one when none does. A closed
// database, a failed query and an SQL exception all come back as false, so the caller has a single
// failure path.
bool WriteRow(VbxRunner& runner, const TrackVariant& variant, const Track& track, const std::string& address,
              const std::string& now) {
  try {
    sql::Database* db = runner.GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_filmsharedtrack", vbx_filmsharedtrack_fields);
    const int64_t user = runner.GetUserId();
    const sql::Param by_unit[] = {user, int64_t{track.unit_id}};
    const sql::Param by_tag[] = {user, int64_t{track.unit_id}, std::string_view(track.tag)};
    const bool opened = variant.row_by_tag ? table.openFirstBound("userId == ? AND unitId == ? AND sendData == ?", by_tag)
                                           : table.openFirstBound("userId == ? AND unitId == ?", by_unit);
    // A failed lookup is not the same as no match: going on here could add a second row for the
    // same track.
    if (!opened) return false;
    sql::Record* found = table.getTopRecord();
    sql::Record fresh(table.fields());
    sql::Record& row = found != nullptr ? *found : fresh;
    row.setInteger("userId", user);
    row.setInteger("unitId", track.unit_id);
    row.setInteger("publicType", 0);
    row.setDouble("fraction", track.fraction);
    row.setString("taskTime", now);
    row.setString("publicName", runner.GetCurUserName());
    row.setString("mp3File", address);
    row.setBool("isPublished", variant.published);
    row.setBool("isReady", true);
    row.setString("sendData", track.tag);
    row.setBool("isDel", false);
    row.setInteger("unitType", track.unit_type);
    // Variants that don't write this column leave the value of an updated row as it was.
    if (variant.writes_result_uuid) row.setString("resultUuid", track.result_uuid);
    return found != nullptr ? table.updateRecordBound(&row) : table.addRecordBound(&row);
  } catch (const sql::Exception&) {
    return false;
  }
}

}  // namespace

// PlainTag("k1", "88") gives "0@k1@88@1@0".
std::string PlainTag(const std::string& key, const std::string& digits) { return "0@" + key + "@" + digits + "@1@0"; }

std::string ExamTag(const std::string& rec_id, const std::string& key) { return rec_id + "@" + key + "@0@99@0"; }

std::string TrackFileName(const Track& track, int user_id) {
  return track.owner + "@" + std::to_string(user_id) + "@" + track.tag + ".mp3";
}

// The key and the folder key become path components of their own. The owner and the tag reach the
// disk only inside the file name, so checking that name covers them too.
bool CanStage(const Track& track, int user_id) {
  return IsPlainName(track.key) && IsPlainName(track.folder_key) && IsPlainName(TrackFileName(track, user_id));
}

bool StageSharedTrack(VbxRunner& runner, const TrackVariant& variant, const Track& track, std::string* address) {
  const path::FsPath app = runner.AppFolder();
  const std::string name = TrackFileName(track, runner.GetUserId());
  const std::string url = ReadOssBaseUrlSetting() + name;
  // Set before any file is touched, so the caller has the address even when staging fails or finds
  // nothing to hand over. A null address is allowed.
  if (address != nullptr) *address = url;
  const path::FsPath recording = path::Join(app, {"temp", track.key + ".wav"});
  const path::FsPath blank = path::Join(app, "blank.mp3");
  const path::FsPath folder = path::Join(app, {"task_wav_up", track.folder_key});
  const path::FsPath upload = path::Join(folder, name);
  const path::FsPath local = path::Join(app, {"film_wav_dl", name});
  // For key "k1" this is temp\k11.wav. In the through_temp variants it holds the encoded MP3,
  // whatever its extension says.
  const path::FsPath between = path::Join(app, {"temp", track.key + "1.wav"});

  // The files and the row under the upload files' lock: the repair never runs in between.
  CAutoLock files(&runner.UploadFilesLock());
  CreateDirectoryRecursive(folder);
  // Taken before anything is written: a failure below may remove only an upload file that this
  // call created, never one that was there before. A state that cannot be read does not count as
  // missing.
  const bool fresh = GetFileState(upload).missing();
  CreateDirectoryRecursive(path::Join(app, "film_wav_dl"));
  // A recording that cannot be told is not absent: no blank in its place.
  const FileState recorded = GetFileState(recording);
  bool made = true;
  if (recorded.failed()) {
    made = false;
  } else if (recorded.exists()) {
    const path::FsPath& encoded = variant.through_temp ? between : upload;
    // The chain stops at the first failure, so the local copy is made only after the upload copy
    // is in place.
    made = EncodeReplacing(recording, encoded) && (!variant.through_temp || CopyReplacing(encoded, upload)) &&
           CopyReplacing(encoded, local);
  } else if (FileExists(blank)) {
    const path::FsPath& source = variant.through_temp ? between : blank;
    made = (!variant.through_temp || CopyKeeping(blank, between)) && CopyKeeping(source, upload) &&
           CopyKeeping(source, local);
  } else {
    return true;  // nothing to hand over: no file, no row
  }
  if (!made) {
    if (fresh) whole_file::Remove(upload);
    sysinfo::DebugOutput("shared track not staged: " + path::FromFs(upload) + "\n");
    return false;
  }
  const std::string now = VbxRunner::GetLocalTimeString();
  if (!WriteRow(runner, variant, track, url, now)) {
    // Without its row a new upload file would belong to no track, so it goes again.
    if (fresh) whole_file::Remove(upload);
    return false;
  }
  // The folder's earlier files go once the row that lists the new one is in.
  if (variant.empties_folder) runner_staging::PruneFolder(folder, {name});
  if (variant.shows_upload_message) runner.SetUploadShowMsg(1);
  return true;
}

}  // namespace query
