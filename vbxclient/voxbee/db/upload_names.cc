/*
 * Works out which upload file names the database rows stand for, and reads the user back out of
 * such a name. Listed goes through four tables and feeds each row's key and item to a Names
 * helper, which builds the names in the caller's set; for dubbing tracks TrackKey supplies the
 * key. CloseUnlistedRecords works the other way round, marking records finished once nothing lists
 * their item, which also takes them out of what Listed reads. A table that does not exist counts
 * as empty, while a failed read or write ends the call with false.
 */
#include "vbxclient/voxbee/db/upload_names.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace upload_names {
namespace {

// Name adds an item under all of these, because an item does not say which extension its file has;
// the set can therefore hold names with no file behind them.
const char* const kUploadExts[] = {".mp3", ".webm", ".mp4"};

// A missing column and a null value both read as empty text, so callers need no null checks.
std::string Text(const sql::Record* row, std::string_view column) {
  const sql::Value* v = row->getValue(column);
  return v == nullptr || v->isNull() ? std::string() : v->asString();
}

// Keeps a reference to the caller's set, which must outlive this object.
class Names {
 public:
  Names(int user_id, std::set<std::string>& names) : user_(std::to_string(user_id)), names_(names) {}
  void Name(const std::string& key, const std::string& item) {
    const std::string name = key + "@" + user_ + "@" + item;
    for (const char* ext : kUploadExts) names_.insert(name + ext);
  }
  // For names that are already complete: no user or extension is added.
  void File(const std::string& name) { names_.insert(name); }
  const std::string& user() const { return user_; }

 private:
  const std::string user_;
  std::set<std::string>& names_;
};

}  // namespace

bool Listed(sql::Database& db, int user_id, std::set<std::string>& names) {
  Names n(user_id, names);
  sql::Table results(db.getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
  if (results.exists()) {
    if (!results.open("sendData IS NOT NULL AND sendData != ''")) return false;
    for (int i = 0; i < results.recordCount(); ++i) {
      const std::string key = Text(results.getRecord(i), "resultUuid");
      for (const std::string& item : SplitString(Text(results.getRecord(i), "sendData"), ";", false)) {
        n.Name(key, item);
        const std::vector<std::string> fields = SplitString(item, "@", true);
        if (fields.size() == 5) n.File(fields[1]);  // a picture book's own recording file
      }
    }
  }
  sql::Table tracks(db.getHandle(), "vbx_filmsharedtrack", sql::StaticFields(vbx_filmsharedtrack_fields));
  if (tracks.exists()) {
    if (!tracks.open("1 = 1")) return false;
    for (int i = 0; i < tracks.recordCount(); ++i) {
      const sql::Record* row = tracks.getRecord(i);
      n.File(GetFileNameFromPath(Text(row, "mp3File")));
      for (const std::string& item : SplitString(Text(row, "sendData"), ";", false)) {
        const std::vector<std::string> fields = SplitString(item, "@", true);
        // The item is entered under its track key and, if it has five parts, under its second part
        // too. When TrackKey falls back to that part, both names are equal and the set keeps one.
        n.Name(TrackKey(Text(row, "resultUuid"), Text(row, "mp3File"), item), item);
        if (fields.size() == 5) n.Name(fields[1], item);
      }
    }
  }
  sql::Table pages(db.getHandle(), "vbx_pictureBookLocalRecord", sql::StaticFields(vbx_pictureBookLocalRecord_fields));
  if (pages.exists()) {
    // The user text was made from an int, so joining it into the condition can only add a number.
    if (!pages.open("userId == " + n.user())) return false;
    // Page rows hold no ready item, so the five-part form is put together here, with recordFile as
    // the key.
    for (int i = 0; i < pages.recordCount(); ++i)
      n.Name(Text(pages.getRecord(i), "recordFile"), "100@" + Text(pages.getRecord(i), "recordUploadFile") + "@0@1@0");
  }
  sql::Table records(db.getHandle(), "vbx_uploadrecord", sql::StaticFields(vbx_uploadrecord_fields));
  if (records.exists()) {
    // Status 3 means finished. SQL also leaves out rows whose uploadStatus is null, as a
    // comparison with null is not true.
    if (!records.open("uploadStatus != 3")) return false;
    for (int i = 0; i < records.recordCount(); ++i)
      n.Name(Text(records.getRecord(i), "resultUuid"), Text(records.getRecord(i), "wavItem"));
  }
  return true;
}

std::string TrackKey(std::string_view result_uuid, std::string_view row_file, std::string_view item) {
  if (!result_uuid.empty()) return std::string(result_uuid);
  const std::string name = GetFileNameFromPath(std::string(row_file));
  const size_t key_end = name.find('@');
  const size_t user_end = key_end == std::string::npos ? key_end : name.find('@', key_end + 1);
  if (key_end != std::string::npos && key_end > 0 && user_end != std::string::npos &&
      name.compare(user_end + 1, item.size(), item) == 0 && name.size() > user_end + 1 + item.size() &&
      name[user_end + 1 + item.size()] == '.')
    return name.substr(0, key_end);
  const std::vector<std::string> fields = SplitString(item, "@", true);
  return fields.size() == 5 ? fields[1] : std::string();
}

// Opens no transaction of its own, so after false some records may already be closed unless the
// caller holds one.
bool CloseUnlistedRecords(sql::Database& db, const std::string& key, const std::string* row_items) {
  std::string items;
  if (row_items == nullptr) {
    sql::Table results(db.getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
    const sql::Param k[] = {std::string_view(key)};
    if (!results.exists()) return true;
    if (!results.openBound("resultUuid == ?", k)) return false;
    // Without a row there is no list to compare with, so nothing may be closed. A row with null
    // sendData is different: it lists nothing, and its records can be closed.
    if (results.recordCount() <= 0) return true;
    items = Text(results.getRecord(0), "sendData");
  } else {
    items = *row_items;
  }
  const std::vector<std::string> listed = SplitString(items, ";", false);
  sql::Table records(db.getHandle(), "vbx_uploadrecord", sql::StaticFields(vbx_uploadrecord_fields));
  if (!records.exists()) return true;
  const sql::Param k[] = {std::string_view(key)};
  if (!records.openBound("resultUuid == ? AND uploadStatus != 3", k)) return false;
  for (int i = 0; i < records.recordCount(); ++i) {
    sql::Record* record = records.getRecord(i);
    const std::string item = Text(record, "wavItem");
    if (std::find(listed.begin(), listed.end(), item) != listed.end()) continue;
    // A dubbing track's item may share the key: it stays the track's.
    sql::Table tracks(db.getHandle(), "vbx_filmsharedtrack", sql::StaticFields(vbx_filmsharedtrack_fields));
    const sql::Param i_param[] = {std::string_view(item)};
    if (tracks.exists()) {
      // instr finds the item anywhere in the text, even inside a longer one, so a doubtful match
      // leaves the record open.
      if (!tracks.openBound("instr(sendData, ?) > 0", i_param)) return false;
      if (tracks.recordCount() > 0) continue;
    }
    record->setInteger("uploadStatus", 3);
    record->setBool("isDel", true);
    if (!records.updateRecordBound(record)) return false;
  }
  return true;
}

// Leaves user_id untouched on false. The count of seven must be exact, so an extra @ in the key or
// item makes the name fail.
bool Owner(std::string_view file_name, int* user_id) {
  const std::vector<std::string> fields = SplitString(file_name, "@", true);
  if (fields.size() != 7 || fields[1].empty()) return false;
  int id = 0;
  const char* end = fields[1].data() + fields[1].size();
  const auto [ptr, ec] = std::from_chars(fields[1].data(), end, id);
  // The whole part must be a number that fits an int: "7a" stops early and is refused, as is a
  // value out of range.
  if (ec != std::errc() || ptr != end) return false;
  *user_id = id;
  return true;
}

}  // namespace upload_names
