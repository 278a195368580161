// Play lists: named lists of audio files of the unit packages, in "vbx_playlist" and
// "vbx_playwavlist" of the user's database, and the joining of a unit's WAV files.
#include <string>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

constexpr char kLists[] = "vbx_playlist";
constexpr char kEntries[] = "vbx_playwavlist";

std::string TextIs(const char* column, const std::string& value) {
  return std::string(column) + " == '" + sql::escapeQuotes(value) + "'";
}

// The frame of every play-list operation: the user's database open, the table there, then the
// work; false on any of these failing or on an SQL error.
template <typename Work>
bool WithTable(VbxRunner& runner, const char* name, const sql::Field* fields, Work work) {
  try {
    sql::Database* db = runner.GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), name, fields);
    if (!table.exists()) return false;
    return work(*db, table);
  } catch (const sql::Exception&) {
    return false;
  }
}

// The folder of a unit under the application folder, as a file-system path or as GBK text.
template <typename Folder>
Folder UnitFolder(const Folder& app_dir, int type, int unit_id) {
  return path::Join(app_dir, {"unit_zip_dl", std::to_string(type), std::to_string(unit_id)});
}

}  // namespace

bool VbxRunner::NewPlayList(const std::string& playListId, const std::string& playListName,
                            const std::string& sourcePlayListId) {
  if (playListId.empty() || playListName.empty()) return false;
  return WithTable(*this, kLists, vbx_playlist_fields, [&](sql::Database& db, sql::Table& lists) {
    sql::Record row(lists.fields());
    row.setString("playListId", playListId);
    row.setString("playListName", playListName);
    if (!lists.addRecord(&row)) return false;
    sql::Table entries(db.getHandle(), kEntries, vbx_playwavlist_fields);
    if (sourcePlayListId.empty() || !entries.exists() || !entries.open(TextIs("playListId", sourcePlayListId)))
      return true;
    std::vector<sql::Record> copies;
    for (int i = 0; i < entries.recordCount(); ++i) {
      const sql::Record* source = entries.getRecord(i);
      sql::Record copy(entries.fields());
      copy.setString("playListId", playListId);
      copy.setInteger("unitId", source->getValue("unitId")->asInteger());
      copy.setInteger("type", source->getValue("type")->asInteger());
      copy.setString("wavUrl", source->getValue("wavUrl")->asString());
      copies.push_back(std::move(copy));
    }
    for (const sql::Record& copy : copies) entries.addRecord(&copy);
    return true;
  });
}

bool VbxRunner::AddWavToPlayList(const std::string& playListId, int unitId, int type, const std::string& wavUrl) {
  if (wavUrl.empty() || playListId.empty() || unitId < 1 || type < 0) return false;
  const std::string file = GetFileNameFromPath(wavUrl);
  if (!IsPlainName(file) || !FileExists(path::Join(UnitFolder(AppFolder(), type, unitId), file))) return false;
  return WithTable(*this, kEntries, vbx_playwavlist_fields, [&](sql::Database& db, sql::Table& entries) {
    // The old entry goes and the new one comes under one write lock: two processes adding the
    // same sound keep one entry.
    sql::WriteTransaction write(db.getHandle());
    if (!write.active()) return false;
    entries.deleteRecords(TextIs("playListId", playListId) + " AND unitId == " + sql::intToStr(unitId) +
                          " AND type == " + sql::intToStr(type));
    sql::Record row(entries.fields());
    row.setString("playListId", playListId);
    row.setInteger("unitId", unitId);
    row.setInteger("type", type);
    row.setString("wavUrl", file);
    return entries.addRecord(&row) && write.commit();
  });
}

bool VbxRunner::DelWavFromPlayList(int id) {
  if (id <= 0) return false;
  return WithTable(*this, kEntries, vbx_playwavlist_fields, [&](sql::Database&, sql::Table& entries) {
    entries.deleteRecords("_ID == " + sql::intToStr(id));
    return true;
  });
}

bool VbxRunner::RenamePlayList(const std::string& playListId, const std::string& playListName) {
  if (playListId.empty() || playListName.empty()) return false;
  return WithTable(*this, kLists, vbx_playlist_fields, [&](sql::Database&, sql::Table& lists) {
    if (lists.open(TextIs("playListId", playListId)) && lists.recordCount() > 0) {
      sql::Record* row = lists.getTopRecord();
      row->setString("playListName", playListName);
      lists.updateRecord(row);
    }
    return true;
  });
}

bool VbxRunner::ClearPlayList(const std::string& playListId) {
  if (playListId.empty()) return false;
  return WithTable(*this, kEntries, vbx_playwavlist_fields, [&](sql::Database&, sql::Table& entries) {
    entries.deleteRecords(TextIs("playListId", playListId));
    return true;
  });
}

bool VbxRunner::DelPlayList(const std::string& playListId) {
  if (playListId.empty()) return false;
  const bool done = WithTable(*this, kLists, vbx_playlist_fields, [&](sql::Database&, sql::Table& lists) {
    lists.deleteRecords(TextIs("playListId", playListId));
    return true;
  });
  if (done) ClearPlayList(playListId);
  return done;
}

bool VbxRunner::JoinWavFiles(int unitId, int type, const std::vector<std::string>& files,
                             const std::string& outputName) {
  if (!IsPlainName(outputName)) return false;
  return ::JoinWavFiles(UnitFolder(AppFolder(), type, unitId), files, outputName);
}
