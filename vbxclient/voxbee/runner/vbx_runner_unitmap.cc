// The map that names every unit of the user's catalogs by (unit id, unit type), and task remarks.
#include <rapidjson/document.h>

#include <mutex>
#include <string>

#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/json_util.h"

namespace {

using runner_rows::Int32;
using runner_rows::Text;
using UnitMap = std::map<std::pair<int, int>, UnitTypeContent>;

// How a catalog table yields its units: from a JSON list column, or one unit per row with its columns.
enum class Shape { kLessonList, kUnitList, kRow };

struct Source {
  const char* table;
  const sql::Field* fields;
  Shape shape;
  // Columns of a row unit; unused for the JSON lists.
  const char* name_column;
  const char* zip_column;
};

// Read in this order; the first record of a key stays.
const Source kSources[] = {
    {"vbx_bookcatalog", vbx_bookcatalog_fields, Shape::kLessonList, nullptr, nullptr},
    {"vbx_partabccatalog", vbx_partabccatalog_fields, Shape::kRow, "unitName", "zipFile"},
    {"vbx_testcatalog", vbx_testcatalog_fields, Shape::kUnitList, nullptr, nullptr},
    {"vbx_phoneticcatalog", vbx_phoneticcatalog_fields, Shape::kLessonList, nullptr, nullptr},
    {"vbx_bookextcatalog", vbx_bookextcatalog_fields, Shape::kLessonList, nullptr, nullptr},
    {"vbx_phonicscatalog", vbx_phonicscatalog_fields, Shape::kLessonList, nullptr, nullptr},
    {"vbx_filmtrackcatalog", vbx_filmtrackcatalog_fields, Shape::kRow, "unitName", "zipFile"},
    {"vbx_filmtrackNewcatalog", vbx_filmtrackNewcatalog_fields, Shape::kRow, "name", "zipUrl"},
    {"vbx_evaluation", vbx_evaluation_fields, Shape::kRow, "paperName", "zipFile"},
};

void Insert(UnitMap& map, UnitTypeContent unit) {
  map.try_emplace({unit.unitId, unit.unitType}, std::move(unit));
}

int JsonInt(const rapidjson::Value& object, const char* member) {
  auto it = object.FindMember(member);
  return it != object.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

std::string JsonText(const rapidjson::Value& object, const char* member) {
  auto it = object.FindMember(member);
  if (it == object.MemberEnd() || !it->value.IsString()) return "";
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

// The units of a JSON array of unit objects; anything that is not an object gives nothing.
void InsertUnitArray(UnitMap& map, const rapidjson::Value& units) {
  for (const rapidjson::Value& u : units.GetArray()) {
    if (!u.IsObject()) continue;
    Insert(map, UnitTypeContent{JsonInt(u, "unitId"), JsonInt(u, "unitType"), JsonText(u, "unitName"),
                                JsonText(u, "zipFile"), JsonText(u, "content")});
  }
}

// A JSON list column: an array of units, or of lessons each holding its "unitList" array.
void InsertJsonList(UnitMap& map, const std::string& text, bool lessons) {
  rapidjson::Document doc;
  if (text.empty() || !ParseJson(text, doc) || !doc.IsArray()) return;
  if (!lessons) {
    InsertUnitArray(map, doc);
    return;
  }
  for (const rapidjson::Value& lesson : doc.GetArray()) {
    if (!lesson.IsObject()) continue;
    auto it = lesson.FindMember("unitList");
    if (it != lesson.MemberEnd() && it->value.IsArray()) InsertUnitArray(map, it->value);
  }
}

void InsertRow(UnitMap& map, const Source& s, const sql::Record* row) {
  int unit_id = Int32(row, "unitId");
  if (s.fields == vbx_evaluation_fields) {
    unit_id = Int32(row, "testId");
    if (unit_id == 0) unit_id = Int32(row, "paperId");
  }
  Insert(map, UnitTypeContent{unit_id, Int32(row, "unitType"), Text(row, s.name_column), Text(row, s.zip_column),
                              Text(row, "content")});
}

}  // namespace

// Holds the map's lock from the emptying to the last insertion, so a lookup sees the old map or the
// new one, never a half-built one.
bool VbxRunner::LoadUnitTypeContentMap() {
  std::lock_guard<std::mutex> lock(unit_content_mutex_);
  unit_content_map_.clear();
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    for (const Source& s : kSources) {
      sql::Table table(db->getHandle(), s.table, s.fields);
      if (!table.exists()) continue;
      if (!table.open("isDel <> 1")) return false;
      for (int i = 0; i < table.recordCount(); ++i) {
        const sql::Record* row = table.getRecord(i);
        switch (s.shape) {
          case Shape::kLessonList: InsertJsonList(unit_content_map_, Text(row, "lessonList"), true); break;
          case Shape::kUnitList: InsertJsonList(unit_content_map_, Text(row, "unitList"), false); break;
          case Shape::kRow: InsertRow(unit_content_map_, s, row); break;
        }
      }
    }
    return true;
  } catch (const sql::Exception&) {
    return false;
  }
}

namespace {
const UnitTypeContent* Lookup(const UnitMap& map, int unit_id, int unit_type) {
  auto it = map.find({unit_id, unit_type});
  return it == map.end() ? nullptr : &it->second;
}
}  // namespace

bool VbxRunner::FindUnitTypeContent(int unit_id, int unit_type, std::string& unit_name, std::string& zip_file) {
  std::lock_guard<std::mutex> lock(unit_content_mutex_);
  const UnitTypeContent* unit = Lookup(unit_content_map_, unit_id, unit_type);
  if (unit == nullptr) return false;
  unit_name = unit->unitName;
  zip_file = unit->zipFile;
  return true;
}

bool VbxRunner::GetUnitTypeContent(int unit_id, int unit_type, std::string& unit_name, std::string& content) {
  std::lock_guard<std::mutex> lock(unit_content_mutex_);
  const UnitTypeContent* unit = Lookup(unit_content_map_, unit_id, unit_type);
  if (unit == nullptr) return false;
  unit_name = unit->unitName;
  content = unit->content;
  return true;
}

std::string VbxRunner::GetTaskRemark(int task_id) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return "";
    sql::Table table(db->getHandle(), "vbx_taskremark", vbx_taskremark_fields);
    // The finished-homework page asks once per task: the first row only, by a bound id.
    const sql::Param id[] = {int64_t(task_id)};
    if (!table.exists() || !table.openFirstBound("taskId == ?", id) || table.recordCount() == 0) return "";
    return Text(table.getTopRecord(), "content");
  } catch (const sql::Exception&) {
    return "";
  }
}
