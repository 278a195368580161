// The listening, vocabulary and grammar libraries of "sys.db" as the library pages see them: what
// the user's grade still has to download, how many current items it offers, and item hit counts.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

using runner_rows::Int32;
using runner_rows::Text;

struct Library {
  const char* catalog;
  const sql::Field* catalog_fields;
  const char* items;
  const sql::Field* item_fields;
};

const Library kListen{"vbx_listenLibCatalog", vbx_listenLibCatalog_fields, "vbx_listenLibItem",
                      vbx_listenLibItem_fields};
const Library kLexicon{"vbx_lexiconLibCatalog", vbx_lexiconLibCatalog_fields, "vbx_lexiconLibItem",
                       vbx_lexiconLibItem_fields};
const Library kGrammar{"vbx_grammarLibCatalog", vbx_grammarLibCatalog_fields, "vbx_grammarLibItem",
                       vbx_grammarLibItem_fields};

// The grade code of a grade name (ANSI text, whole-text equality); "" for any other name.
std::string GradeCode(const std::string& grade_name) {
  static const std::vector<std::pair<std::string, std::string>> kGrades = [] {
    const wchar_t* names[] = {L"一年级", L"二年级", L"三年级", L"四年级", L"五年级", L"六年级",
                              L"七年级", L"八年级", L"九年级", L"高一",   L"高二",   L"高三"};
    std::vector<std::pair<std::string, std::string>> grades;
    for (int i = 0; i < 12; ++i) grades.emplace_back(codepage::WideToAnsi(names[i]), "g" + std::to_string(i + 1));
    return grades;
  }();
  for (const auto& [name, code] : kGrades) {
    if (name == grade_name) return code;
  }
  return "";
}

// Whether the library's comma-separated grade range holds the code as a whole piece (blanks around
// a piece do not count).
bool BelongsToGrade(const std::string& grad_range, const std::string& code) {
  if (code.empty()) return false;
  for (std::string piece : SplitString(grad_range, ",", false)) {
    if (Trim(piece) == code) return true;
  }
  return false;
}

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void WriteText(JsonWriter& w, const std::string& text) {
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// [{"libId":..,"libName":..,"libXml":..,"libZip":..},...] of the grade's libraries never downloaded.
std::string NeedDownloadLibs(VbxRunner& runner, const Library& lib) {
  std::string host = runner.GetResourceHost();
  std::string code = GradeCode(runner.GetCurUserGradeName());
  try {
    sql::Database* db = runner.GetSysDatabase();
    if (!db->isOpen()) return "[]";
    sql::Table table(db->getHandle(), lib.catalog, lib.catalog_fields);
    if (!table.exists() || !table.open() || table.recordCount() == 0) return "[]";
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartArray();
    for (int i = 0; i < table.recordCount(); ++i) {
      const sql::Record* row = table.getRecord(i);
      if (!Text(row, "libXml_old").empty() || !BelongsToGrade(Text(row, "gradRange"), code)) continue;
      w.StartObject();
      w.Key("libId");
      w.Int(Int32(row, "libId"));
      w.Key("libName");
      WriteText(w, Text(row, "libName"));
      w.Key("libXml");
      WriteText(w, GetFileNameFromPath(Text(row, "libXml")));
      w.Key("libZip");
      WriteText(w, host + Text(row, "libZip"));
      w.EndObject();
    }
    w.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
  } catch (const sql::Exception&) {
    return "[]";
  }
}

// [{"recId":..,"libId":..,"bookId":..,"itemCnt":..},...] of every item whose content is not current.
std::string NeedDownloadItems(VbxRunner& runner, const Library& lib) {
  std::string host = runner.GetResourceHost();
  try {
    sql::Database* db = runner.GetSysDatabase();
    if (!db->isOpen()) return "[]";
    sql::Table table(db->getHandle(), lib.items, lib.item_fields);
    if (!table.exists() || !table.open() || table.recordCount() == 0) return "[]";
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    w.StartArray();
    for (int i = 0; i < table.recordCount(); ++i) {
      const sql::Record* row = table.getRecord(i);
      std::string content = Text(row, "itemCnt");
      std::string downloaded = Text(row, "itemCnt_old");
      if (!downloaded.empty() && downloaded == content) continue;
      w.StartObject();
      w.Key("recId");
      w.Int(Int32(row, "_ID"));
      w.Key("libId");
      w.Int(Int32(row, "libId"));
      w.Key("bookId");
      w.Int(Int32(row, "bookId"));
      w.Key("itemCnt");
      WriteText(w, host + content);
      w.EndObject();
    }
    w.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
  } catch (const sql::Exception&) {
    return "[]";
  }
}

// The number of current items in the downloaded libraries of the user's grade.
int ItemsCountForUser(VbxRunner& runner, const Library& lib) {
  std::string code = GradeCode(runner.GetCurUserGradeName());
  if (code.empty()) return 0;
  try {
    sql::Database* db = runner.GetSysDatabase();
    if (!db->isOpen()) return 0;
    sql::Table catalog(db->getHandle(), lib.catalog, lib.catalog_fields);
    if (!catalog.open()) return 0;
    std::string ids;
    for (int i = 0; i < catalog.recordCount(); ++i) {
      const sql::Record* row = catalog.getRecord(i);
      if (Text(row, "libXml_old").empty() || !BelongsToGrade(Text(row, "gradRange"), code)) continue;
      if (!ids.empty()) ids += ",";
      ids += sql::intToStr(Int32(row, "libId"));
    }
    if (ids.empty()) return 0;
    // The count lands in the first column of the item definition.
    sql::RecordSet count(db->getHandle(), lib.item_fields);
    if (!count.query(std::string("select count(*) from ") + lib.items + " where libId in(" + ids +
                     ") AND itemCnt = itemCnt_old")) {
      return 0;
    }
    const sql::Value* n = count.firstValue();
    return n == nullptr ? 0 : static_cast<int>(n->asInteger());
  } catch (const sql::Exception&) {
    return 0;
  }
}

// Raises the item's hit count by one (a NULL count reads as 0).
bool HitCountItem(VbxRunner& runner, const Library& lib, int item_row_id) {
  try {
    sql::Database* db = runner.GetSysDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), lib.items, lib.item_fields);
    if (!table.open("_ID=" + sql::intToStr(item_row_id))) return false;
    sql::Record* row = table.getTopRecord();
    if (row == nullptr) return false;
    row->setInteger("hitCount", runner_rows::Int64(row, "hitCount") + 1);
    table.updateRecord(row);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

std::string VbxRunner::GetNeedDownloadLstLibsInfo() { return NeedDownloadLibs(*this, kListen); }
std::string VbxRunner::GetNeedDownloadLexLibsInfo() { return NeedDownloadLibs(*this, kLexicon); }
std::string VbxRunner::GetNeedDownloadGramLibsInfo() { return NeedDownloadLibs(*this, kGrammar); }
std::string VbxRunner::GetNeedDownloadLstItemsInfo() { return NeedDownloadItems(*this, kListen); }
std::string VbxRunner::GetNeedDownloadLexItemsInfo() { return NeedDownloadItems(*this, kLexicon); }
std::string VbxRunner::GetNeedDownloadGramItemsInfo() { return NeedDownloadItems(*this, kGrammar); }
int VbxRunner::GetLstlibItemsCountForUser() { return ItemsCountForUser(*this, kListen); }
int VbxRunner::GetLexlibItemsCountForUser() { return ItemsCountForUser(*this, kLexicon); }
int VbxRunner::GetGramlibItemsCountForUser() { return ItemsCountForUser(*this, kGrammar); }
bool VbxRunner::HitCountLstLibItem(int item_row_id) { return HitCountItem(*this, kListen, item_row_id); }
bool VbxRunner::HitCountLexLibItem(int item_row_id) { return HitCountItem(*this, kLexicon, item_row_id); }
bool VbxRunner::HitCountGramLibItem(int item_row_id) { return HitCountItem(*this, kGrammar, item_row_id); }

// The folder path comes from the page: a ".." step would test a marker outside "unit_zip_dl".
bool VbxRunner::IsWordExUnitZipFileReady(const std::string& dl_zip_path) {
  for (const std::string& step : SplitString(path::Native(dl_zip_path), "/", false)) {
    if (step == "..") return false;
  }
  return FileExists(path::Join(AppFolder(), {"unit_zip_dl", dl_zip_path, "__vbx__"}));
}
