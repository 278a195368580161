// Clearing the logged-in user's downloaded resources and local records, so that every page fetches
// its data again: user tables, the user's books and stamps, the shared catalogs, package folders.
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

// Emptied in this order; the first failure ends the clearing.
const char* const kUserTables[] = {
    "vbx_activitylist",          "vbx_activityhistorylist",     "vbx_activitystageinfo",
    "vbx_activityhistorystageinfo", "vbx_bookcatalog",          "vbx_bookextcatalog",
    "vbx_evaluation",            "vbx_evaluationScore",         "vbx_taskAnswerInfo",
    "vbx_filmsharedtrack",       "vbx_filmtrackcatalog",        "vbx_filmtrackNewcatalog",
    "vbx_cartoonTempData",       "vbx_cartoonAlbumList",        "vbx_filmMyDubUpload",
    "vbx_initializeInfo",        "vbx_partabccatalog",          "vbx_phoneticcatalog",
    "vbx_phonicscatalog",        "vbx_resultlist",              "vbx_testTimeInfo",
    "vbx_integrationvalue",      "vbx_integrationvaluerecord",  "vbx_uploadrecord",
    "vbx_noticelist",            "vbx_integralInfo",            "vbx_integalRecord",
    "vbx_tasklist",              "vbx_pictureBookLocalRecord",  "vbx_pictureBookCatalog",
    "vbx_pictureBookRecordCatalog", "vbx_compositionCorrectionRecord",
};

// Catalogs of "sys.db" that every user of the computer shares.
const char* const kSharedSysTables[] = {
    "vbx_wordExBookCatalog", "vbx_listenLibCatalog", "vbx_listenLibItem",  "vbx_lexiconLibCatalog",
    "vbx_lexiconLibItem",    "vbx_grammarLibCatalog", "vbx_grammarLibItem",
};

const char* const kUserStamps[] = {
    "bookCatalogTimeStamp", "partAbcCatalogTimeStamp", "testCatalogTimeStamp", "taskListTimeStamp",
    "taskRemarkTimeStamp",  "resultListTimeStamp",     "evaluationTimeStamp",  "testHistoryTimeStamp",
};

// The column definition of a table of the catalogue, by its exact name.
const sql::Field* FieldsOf(std::span<const schema::TableSpec> tables, const std::string& name) {
  for (const schema::TableSpec& t : tables) {
    if (name == t.name) return t.fields;
  }
  return nullptr;
}

bool Truncate(sql::Database* db, std::span<const schema::TableSpec> tables, const char* name) {
  const sql::Field* fields = FieldsOf(tables, name);
  if (fields == nullptr) return false;
  sql::Table table(db->getHandle(), name, fields);
  return table.truncate();
}

bool ClearUserTables(VbxRunner& runner) {
  try {
    sql::Database* db = runner.GetUserDatabase();
    if (!db->isOpen()) return false;
    for (const char* name : kUserTables) {
      if (!Truncate(db, schema::UserTables(), name)) return false;
    }
    return true;
  } catch (const sql::Exception&) {
    return false;
  }
}

bool ClearSystemTables(VbxRunner& runner) {
  try {
    sql::Database* db = runner.GetSysDatabase();
    if (!Truncate(db, schema::SysTables(), "vbx_system_ext")) return false;
    std::string where = " " + runner_rows::UserWhere(runner.GetUserId());
    sql::Table user(db->getHandle(), "vbx_user", FieldsOf(schema::SysTables(), "vbx_user"));
    if (user.open(where)) {
      if (sql::Record* row = user.getTopRecord()) {
        row->setInteger("curBookId", 0);
        for (const char* stamp : kUserStamps) row->setString(stamp, "");
        if (!user.updateRecord(row)) return false;
      }
    }
    sql::Table ext(db->getHandle(), "vbx_user_ext", FieldsOf(schema::SysTables(), "vbx_user_ext"));
    if (ext.open(where)) {
      if (sql::Record* row = ext.getTopRecord()) {
        row->setInteger("curBookExtId", 0);
        row->setInteger("curBookPhonicsId", 0);
        row->setString("filmTrackCatalogTimeStamp", "");
        row->setString("filmSharedTrackTimeStamp", "");
        row->setInteger("curBookExerciseId", 0);
        if (!ext.updateRecord(row)) return false;
      }
    }
    for (const char* name : kSharedSysTables) {
      if (!Truncate(db, schema::SysTables(), name)) return false;
    }
    return true;
  } catch (const sql::Exception&) {
    return false;
  }
}

// Deletes the folder with its contents and makes it again, empty. A folder that is not there counts
// as deleted. Links inside are removed as links, never followed.
bool RecreateFolder(const path::FsPath& folder) {
  std::error_code ec;
  if (FileExists(folder)) {
    std::filesystem::remove_all(folder.fs(), ec);
    if (ec) return false;
  }
  std::filesystem::create_directory(folder.fs(), ec);
  return true;
}

// Deletes the empty files of the folder whose names contain "mp4" (unfinished downloads).
void DeleteEmptyVideos(const path::FsPath& folder) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.fs(), ec);
  if (ec) return;
  for (const std::filesystem::directory_entry& entry : it) {
    if (!entry.is_regular_file(ec)) continue;
    if (entry.path().filename().string().find("mp4") == std::string::npos) continue;
    FILE* f = std::fopen(entry.path().c_str(), "rb");
    if (f == nullptr) continue;
    bool empty = std::fgetc(f) == EOF;
    std::fclose(f);
    if (empty) std::filesystem::remove(entry.path(), ec);
  }
}

}  // namespace

bool VbxRunner::ClearResourceAndRecord() {
  RefreshUnitsAtStart();  // not beside the start's refresh in the same folders
  const path::FsPath app = AppFolder();
  bool ok = ClearUserTables(*this) && ClearSystemTables(*this) && RecreateFolder(path::Join(app, "unit_zip_dl")) &&
            RecreateFolder(path::Join(app, "activity_img_dl"));
  if (!ok) return false;
  DeleteEmptyVideos(path::Join(app, "film_wav_dl"));
  SetBookListSynced(false);
  SetListenLibChecked(false);
  SetLexiconLibChecked(false);
  SetGrammarLibChecked(false);
  ClearUnitZipFileMap();
  return true;
}
