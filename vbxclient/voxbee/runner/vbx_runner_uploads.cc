// The upload queue: prepared recordings under "task_wav_up" handed to the page one at a time,
// their local files deleted once reported, and the progress rows of vbx_uploadrecord.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/path/path.h"
#include "platform/system/system.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/db/upload_names.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

namespace fs = std::filesystem;

constexpr char kUploadFolder[] = "task_wav_up";
const char* const kFinishedExts[] = {".wav", ".mp3", ".webm", ".mp4"};

std::string Join(const std::vector<std::string>& items, std::string_view sep, size_t from = 0) {
  std::string out;
  for (size_t i = from; i < items.size(); ++i) {
    if (i > from) out += sep;
    out += items[i];
  }
  return out;
}

bool IsOneOf(int64_t v, std::initializer_list<int64_t> set) {
  for (int64_t s : set)
    if (v == s) return true;
  return false;
}

std::string Text(sql::Record* row, const char* name) {
  const sql::Value* v = row->getValue(name);
  return v == nullptr || v->isNull() ? std::string() : v->asString();
}
int64_t Int(sql::Record* row, const char* name) {
  const sql::Value* v = row->getValue(name);
  return v == nullptr || v->isNull() ? 0 : v->asInteger();
}

// Whether an upload row for the key and item is still open; nullopt when the lookup failed.
std::optional<bool> HasOpenRecord(sql::Database* db, const std::string& key, const std::string& item, bool by_key) {
  sql::Table table(db->getHandle(), "vbx_uploadrecord", sql::StaticFields(vbx_uploadrecord_fields));
  const sql::Param both[] = {std::string_view(key), std::string_view(item)};
  const sql::Param only_item[] = {std::string_view(item)};
  bool opened = by_key ? table.openBound("resultUuid == ? AND wavItem == ? AND isDel == 0", both)
                       : table.openBound("wavItem == ?", only_item);
  if (!opened) return std::nullopt;
  return table.recordCount() > 0;
}

bool AddRecord(sql::Database* db, const std::string& key, const std::string& item, uint64_t size, int64_t type) {
  sql::Table table(db->getHandle(), "vbx_uploadrecord", sql::StaticFields(vbx_uploadrecord_fields));
  sql::Record row(table.fields());
  row.setString("resultUuid", key);
  row.setString("wavItem", item);
  row.setInteger("uploadTotal", static_cast<int64_t>(size));
  row.setInteger("uploadNow", 0);
  row.setInteger("uploadSpeed", 0);
  row.setInteger("uploadStatus", 0);
  row.setBool("isDel", false);
  row.setInteger("type", type);
  return table.addRecordBound(&row);
}

// Adds the item to the key's list (items joined by ";"), once.
void QueueItem(std::map<std::string, std::string>& queue, const std::string& key, const std::string& item) {
  std::string& list = queue[key];
  for (const std::string& queued : SplitString(list, ";", false))
    if (queued == item) return;
  list += list.empty() ? item : ";" + item;
}

// The items of a ";"-list that differ from the item, in order.
std::vector<std::string> WithoutItem(const std::string& list, const std::string& item) {
  std::vector<std::string> kept;
  for (const std::string& listed : SplitString(list, ";", false))
    if (listed != item) kept.push_back(listed);
  return kept;
}

// The key's list without the item; the key leaves the queue with its last item.
void RemoveItem(std::map<std::string, std::string>& queue, const std::string& key, const std::string& item) {
  auto it = queue.find(key);
  if (it == queue.end()) return;
  const std::vector<std::string> kept = WithoutItem(it->second, item);
  if (kept.empty()) queue.erase(it);
  else it->second = Join(kept, ";");
}

// The size of the last of the names that exists in the folder, 0 when none does.
uint64_t LastSize(const path::FsPath& folder, const std::string& stem, std::initializer_list<const char*> exts) {
  uint64_t size = 0;
  for (const char* ext : exts) {
    const path::FsPath file = path::Join(folder, stem + ext);
    if (FileExists(file)) size = GetFileSize64(file);
  }
  return size;
}

}  // namespace

void VbxRunner::SetUploadOnlineCheck(std::function<bool()> check) {
  CAutoLock guard(&runner_values_lock_);
  upload_online_check_ = std::move(check);
}

void VbxRunner::SetUploadProgress(int upload_id, int64_t uploaded, int64_t speed) {
  if (upload_id <= 0) return;
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return;
    sql::Table records(db->getHandle(), "vbx_uploadrecord", sql::StaticFields(vbx_uploadrecord_fields));
    const sql::Param id[] = {int64_t{upload_id}};
    if (!records.openBound("_ID == ? AND uploadStatus != 3", id) || records.recordCount() <= 0) return;
    sql::Record* row = records.getRecord(0);
    row->setInteger("uploadStatus", 1);
    row->setInteger("uploadNow", uploaded);
    row->setInteger("uploadSpeed", speed);
    records.updateRecordBound(row);
  } catch (const sql::Exception&) {
  }
}

bool VbxRunner::LoadUploadJobs() {
  // The first load of a user's queue puts right what an earlier run left.
  RepairUploadFilesOnce();
  std::map<std::string, std::string> pending;
  // The service is asked at most once per load, never under the upload lock.
  std::optional<bool> online;
  auto reachable = [&] {
    if (!online) {
      std::function<bool()> check;
      {
        CAutoLock guard(&runner_values_lock_);
        check = upload_online_check_;
      }
      online = !IsUploadTestScore() && check && check();
    }
    return *online;
  };
  const path::FsPath root = path::Join(AppFolder(), kUploadFolder);
  const std::string user = std::to_string(GetUserId());
  try {
    sql::Database* db = GetUserDatabase();
    if (db->isOpen()) {
      sql::Table results(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
      if (results.exists() &&
          results.open("(objId <> 0  OR type in (91, 92, 93))  AND isReady == 1 AND isLocalOnly == 0 AND type not "
                       "in(42,41,31,12,13,14,21,22,11)")) {
        for (int i = 0; i < results.recordCount(); ++i) {
          sql::Record* row = results.getRecord(i);
          if (row == nullptr) continue;
          const int64_t obj_id = Int(row, "objId"), type = Int(row, "type");
          if (obj_id >= 0 && type == 10) continue;
          if (IsOneOf(type, {91, 92, 93}) && reachable()) break;
          const std::string send_data = Text(row, "sendData"), key = Text(row, "resultUuid");
          if (send_data.empty() || key.empty()) continue;
          pending.emplace(key, send_data);
          const path::FsPath folder = path::Join(root, key);
          const bool has_folder = IsPlainName(key) && DirectoryExists(folder);
          for (const std::string& item : SplitString(send_data, ";", false)) {
            // The lookup and the registration under the file's write lock.
            sql::WriteTransaction write(db->getHandle());
            if (!write.active()) continue;
            std::optional<bool> open = HasOpenRecord(db, key, item, true);
            if (!open || *open) continue;
            uint64_t size = 0;
            if (has_folder) {
              const std::string stem = key + "@" + user + "@" + item;
              if (IsPlainName(stem)) size = LastSize(folder, stem, {".mp3", ".webm"});
              const std::vector<std::string> fields = SplitString(item, "@", true);
              if (item.find("pictureBook") != std::string::npos && fields.size() == 5 && IsPlainName(fields[1])) {
                const path::FsPath file = path::Join(folder, fields[1]);
                if (FileExists(file)) size = GetFileSize64(file);
              }
            }
            if (AddRecord(db, key, item, size, type)) write.commit();
          }
        }
      }
      sql::Table tracks(db->getHandle(), "vbx_filmsharedtrack", sql::StaticFields(vbx_filmsharedtrack_fields));
      if (tracks.exists()) {
        if (tracks.open("isReady == 1 AND isPublished == 1", " _ID DESC")) {
          for (int i = 0; i < tracks.recordCount(); ++i) {
            sql::Record* row = tracks.getRecord(i);
            if (row == nullptr) continue;
            const std::string send_data = Text(row, "sendData");
            const int64_t type = Int(row, "unitType");
            std::string key = Text(row, "resultUuid");
            const sql::Value* new_flow = row->getValue("isNewFlow");
            if (new_flow != nullptr && !new_flow->isNull() && new_flow->asBool()) continue;
            if (IsOneOf(type, {4, 5, 6}) && reachable()) break;
            const std::vector<std::string> fields = SplitString(send_data, "@", true);
            if (fields.size() != 5) continue;
            key = upload_names::TrackKey(key, Text(row, "mp3File"), send_data);
            if (key.empty() || send_data.empty()) continue;
            pending.emplace(key, send_data);
            const path::FsPath folder = path::Join(root, key);
            // The lookup and the registration under the file's write lock.
            sql::WriteTransaction write(db->getHandle());
            if (!write.active()) continue;
            std::optional<bool> open = HasOpenRecord(db, key, send_data, true);
            if (!open || *open) continue;
            const std::string stem = key + "@" + user + "@" + send_data;
            uint64_t size = 0;
            if (IsPlainName(key) && IsPlainName(stem) && DirectoryExists(folder))
              size = LastSize(folder, stem, {".mp3", ".webm", ".mp4"});
            if (AddRecord(db, key, send_data, size, type)) write.commit();
          }
        }
        if (tracks.open("isReady = 1 AND isPublished = 0 AND isNewFlow = 1", " _ID DESC")) {
          for (int i = 0; i < tracks.recordCount(); ++i) {
            sql::Record* row = tracks.getRecord(i);
            if (row == nullptr) continue;
            const int64_t type = Int(row, "unitType");
            std::string key;
            for (const std::string& item : SplitString(Text(row, "sendData"), ";", false)) {
              const std::vector<std::string> fields = SplitString(item, "@", true);
              if (fields.size() == 5) key = fields[1];
              const path::FsPath folder = path::Join(root, key);
              if (key.empty() || !IsPlainName(key) || !DirectoryExists(folder)) continue;
              QueueItem(pending, key, item);
              // The lookup and the registration under the file's write lock.
              sql::WriteTransaction write(db->getHandle());
              if (!write.active()) continue;
              std::optional<bool> open = HasOpenRecord(db, key, item, false);
              if (!open || *open) continue;
              const std::string stem = key + "@" + user + "@" + item;
              const path::FsPath file = path::Join(folder, stem + ".mp3");
              if (AddRecord(db, key, item, IsPlainName(stem) && FileExists(file) ? GetFileSize64(file) : 0, type))
                write.commit();
            }
          }
        }
      }
    }
  } catch (const sql::Exception&) {
    // What was gathered so far is queued.
  }
  WithResultWavDatas([&](std::map<std::string, std::string>& map) { map.swap(pending); });
  return true;
}

std::string VbxRunner::HandOverUpload(int upload_id, const std::string& finished, bool json, int64_t* next_id) {
  std::string key, remaining, finished_item;
  bool reported = false, track_reported = false;
  const std::vector<std::string> fields = SplitString(finished, "@", true);
  if (!finished.empty() && fields.size() == 7) {
    key = fields[0];
    const std::string item = Join(fields, "@", 2);
    const bool track = json ? (key == fields[3] || fields[5] == "99") : key == fields[3];
    finished_item = item;
    bool db_open = false, recorded = false;
    try {
      sql::Database* db = GetUserDatabase();
      db_open = db->isOpen();
      // The row that lists the item keeps only what is still to be uploaded, and the item's upload
      // record counts as uploaded (by its id, or by key and item): the finds and both writes under
      // the file's write lock, one commit.
      std::optional<sql::WriteTransaction> write;
      if (db_open) write.emplace(db->getHandle());
      bool written = db_open && write->active();
      if (db_open && !written) {
        sysinfo::DebugOutput("upload hand-over: no write lock for " + finished + "\n");
      } else if (db_open && !track) {
        sql::Table table(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
        const sql::Param k[] = {std::string_view(key)};
        if (table.exists() && table.openBound("resultUuid == ?", k) && table.recordCount() > 0) {
          sql::Record* row = table.getRecord(0);
          remaining = Join(WithoutItem(Text(row, "sendData"), item), ";");
          row->setString("sendData", remaining);
          row->setInteger("isUploadedWav", remaining.empty() ? 3 : 2);
          written = table.updateRecordBound(row);
        }
      } else if (db_open) {
        // A published track holds the item alone, a sentence dubbing among its sentences.
        sql::Table table(db->getHandle(), "vbx_filmsharedtrack", sql::StaticFields(vbx_filmsharedtrack_fields));
        const sql::Param i[] = {std::string_view(item)};
        if (table.exists() && table.openBound("instr(sendData, ?) > 0", i)) {
          for (int r = 0; r < table.recordCount(); ++r) {
            sql::Record* row = table.getRecord(r);
            if (row == nullptr) continue;
            const std::string listed = Text(row, "sendData");
            const std::vector<std::string> kept = WithoutItem(listed, item);
            if (kept.size() == SplitString(listed, ";", false).size()) continue;
            row->setString("sendData", Join(kept, ";"));
            written = table.updateRecordBound(row);
            break;
          }
        }
      }
      if (written) {
        sql::Table records(db->getHandle(), "vbx_uploadrecord", sql::StaticFields(vbx_uploadrecord_fields));
        const sql::Param id[] = {int64_t{upload_id}};
        const sql::Param both[] = {std::string_view(key), std::string_view(item)};
        bool opened = json ? records.openBound("_ID == ?", id)
                           : records.openBound("resultUuid == ? AND wavItem == ? AND isDel == 0", both);
        if (opened && records.recordCount() > 0) {
          sql::Record* row = records.getRecord(0);
          row->setInteger("uploadStatus", 3);
          written = records.updateRecordBound(row);
        }
      }
      recorded = written && write->commit();
      if (written && !recorded) sysinfo::DebugOutput("upload hand-over: not written for " + finished + "\n");
      if (recorded && json)
        sysinfo::DebugOutput(track ? "上传成功---vbx_filmsharedtrack\n" : "上传成功---vbx_resultlist\n");
    } catch (const sql::Exception&) {
      recorded = false;
    }
    // Nothing is deleted unless the rows no longer list the file; an item not recorded as handed
    // over stays queued and is handed out again.
    const path::FsPath folder = path::Join(AppFolder(), {kUploadFolder, key});
    if (recorded && IsPlainName(key) && IsPlainName(finished) && DirectoryExists(folder)) {
      std::error_code ec;
      for (const char* ext : kFinishedExts) whole_file::Remove(path::Join(folder, finished + ext));
      if (fs::is_empty(folder.fs(), ec) && !ec) fs::remove(folder.fs(), ec);
    } else if (!key.empty() && (!IsPlainName(key) || !IsPlainName(finished))) {
      sysinfo::DebugOutput("upload hand-over: not a plain name: " + finished + "\n");
    }
    // With a closed database the key leaves this queue (its rows still list the file for the next load).
    reported = recorded || !db_open;
    // A track's key may queue several items (the sentences of one dubbing): only this one is done.
    track_reported = track && db_open;
  }
  std::string answer, answer_key, answer_item;
  const std::string user = std::to_string(GetUserId());
  WithResultWavDatas([&](std::map<std::string, std::string>& map) {
    if (reported && !key.empty()) {
      if (track_reported) RemoveItem(map, key, finished_item);
      else if (remaining.empty()) map.erase(key);
      else map[key] = remaining;
    }
    for (auto it = map.begin(); it != map.end();) {
      const std::vector<std::string> items = SplitString(it->second, ";", false);
      if (items.empty()) {
        it = map.erase(it);
        continue;
      }
      answer_key = it->first;
      answer_item = items[0];
      answer = answer_key + "@" + user + "@" + answer_item;
      break;
    }
  });
  if (next_id != nullptr) {
    *next_id = 0;
    if (!answer.empty()) {
      try {
        sql::Database* db = GetUserDatabase();
        if (db->isOpen()) {
          sql::Table records(db->getHandle(), "vbx_uploadrecord", sql::StaticFields(vbx_uploadrecord_fields));
          const sql::Param both[] = {std::string_view(answer_key), std::string_view(answer_item)};
          if (records.openBound("resultUuid == ? AND wavItem == ?", both) && records.recordCount() > 0)
            *next_id = Int(records.getRecord(0), "_ID");
        }
      } catch (const sql::Exception&) {
        *next_id = 0;
      }
    }
  }
  if (finished.empty() && answer.empty()) LoadUploadJobs();
  return answer;
}

std::string VbxRunner::GetNextUploadResultWav(const std::string& finished) {
  return HandOverUpload(0, finished, false, nullptr);
}

std::string VbxRunner::GetNextUploadResultWavJson(int uploadId, const std::string& finished) {
  int64_t id = 0;
  const std::string answer = HandOverUpload(uploadId, finished, true, &id);
  return "{\"uploadid\":" + std::to_string(id) + ",\"nextresultwav\":\"" + JsonStringContent(answer) + "\" }";
}

bool VbxRunner::HasUploadJobs() {
  if (!WithResultWavDatas([](auto& map) { return map.empty(); })) return true;
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table results(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
    if (results.exists() &&
        results.open("(objId <> 0  OR type in (91, 92, 93)) AND isLocalOnly == 1 AND isReady == 1")) {
      for (int i = 0; i < results.recordCount(); ++i) {
        sql::Record* row = results.getRecord(i);
        if (row == nullptr) continue;
        if (Int(row, "objId") > 0 || IsOneOf(Int(row, "type"), {91, 92, 93})) return true;
      }
    }
    sql::Table tracks(db->getHandle(), "vbx_filmsharedtrack", sql::StaticFields(vbx_filmsharedtrack_fields));
    if (tracks.exists() && tracks.open("isReady == 1 AND isPublished == 0") && tracks.recordCount() > 0) return true;
  } catch (const sql::Exception&) {
    return false;
  }
  return false;
}

bool VbxRunner::HasUploadJobsJson(std::string& json) {
  bool waiting = !WithResultWavDatas([](auto& map) { return map.empty(); });
  int64_t total = 0, uploaded = 0, total_size = 0, uploaded_size = 0, current = 0, speed = 0, type = 0;
  bool ok = true;
  try {
    sql::Database* db = GetUserDatabase();
    if (db->isOpen()) {
      sql::Table records(db->getHandle(), "vbx_uploadrecord", sql::StaticFields(vbx_uploadrecord_fields));
      if (records.exists() && records.open(" isDel == 0 ")) {
        for (int i = 0; i < records.recordCount(); ++i) {
          sql::Record* row = records.getRecord(i);
          if (row == nullptr) continue;
          ++total;
          total_size += Int(row, "uploadTotal");
          const int64_t status = Int(row, "uploadStatus");
          type = Int(row, "type");
          if (status == 1) {
            current = Int(row, "_ID");
            speed = Int(row, "uploadSpeed");
            uploaded_size += Int(row, "uploadNow");
          } else if (status == 3) {
            ++uploaded;
            uploaded_size += Int(row, "uploadNow");
          }
        }
        // Every record uploaded: all are marked deleted in one write, or none (the write lock is
        // given back also on an exception).
        bool marked = true;
        if (total == uploaded && total > 0) {
          sql::WriteTransaction write(db->getHandle());
          marked = write.active() && records.open(" isDel == 0 ");
          for (int i = 0; marked && i < records.recordCount(); ++i) {
            sql::Record* row = records.getRecord(i);
            if (row == nullptr) continue;
            row->setBool("isDel", true);
            marked = records.updateRecordBound(row);
          }
          marked = marked && write.commit();
          if (!marked) sysinfo::DebugOutput("upload records: not marked deleted\n");
        }
        ok = marked;
      }
    }
  } catch (const sql::Exception&) {
    ok = false;
  }
  json = "{\"totalupload\":" + std::to_string(total) + ",\"uploaded\":" + std::to_string(uploaded) +
         ",\"totaluploadSize\":" + std::to_string(total_size) + ",\"uploadedSize\":" + std::to_string(uploaded_size) +
         ",\"uploadid\":" + std::to_string(current) + ",\"speed\":" + std::to_string(speed) +
         ",\"showMsg\":" + std::to_string(GetUploadShowMsg()) + "}";
  if (IsOneOf(type, {4, 5, 6, 91, 92, 93}) && total == uploaded && total > 0) SetUploadTestScore(false);
  SetUploadShowMsg(0);
  if (total > uploaded) waiting = true;
  return ok && waiting;
}

bool VbxRunner::AllUploadRecordsFinished() {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_uploadrecord", vbx_uploadrecord_fields);
    return table.open("uploadStatus != 3") && table.recordCount() == 0;
  } catch (const sql::Exception&) {
    return false;
  }
}
