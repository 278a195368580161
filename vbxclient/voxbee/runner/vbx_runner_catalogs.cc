// Where a part-ABC unit or a test stands in its grade's catalog: its neighbours, the result saved
// under an object id and, for a unit, the playing data of its package's list.xml.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <pugixml.hpp>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/util/xml_util.h"

namespace {

using runner_rows::Int32;
using runner_rows::Text;
using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The catalogs' grade name of a senior grade code; "" (no grade condition) for any other code.
std::string GradeName(const std::string& code) {
  // The name serves twice: as the gradeName condition of the catalog queries and, in
  // GetTestUnitInfo, as the grade text of the JSON.
  if (code == "g10") return codepage::WideToAnsi(L"高一");
  if (code == "g11") return codepage::WideToAnsi(L"高二");
  if (code == "g12") return codepage::WideToAnsi(L"高三");
  return "";
}

// The defaults are also what the page receives when no result was looked up or found: an empty
// uuid and a score of 0.
struct SavedResult {
  std::string uuid;
  double score = 0;
};

// The first result row saved under (object, unit, type); a failed read leaves it empty.
SavedResult FindSavedResult(sql::Database* db, int obj_id, int unit_id, int type) {
  // GetTestUnitInfo uses this for whole tests too, passing the test id as the unit id together
  // with type 7.
  SavedResult result;
  try {
    sql::Table table(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
    sql::Record* row = runner_rows::OpenFirst(table, "objId ==" + sql::intToStr(obj_id) + " AND unitId ==" +
                                                         sql::intToStr(unit_id) + " AND type ==" +
                                                         sql::intToStr(type));
    if (row != nullptr) {
      result.uuid = Text(row, "resultUuid");
      result.score = row->getValue("fraction")->asDouble();
    }
  } catch (const sql::Exception&) {
  }
  return result;
}

// An id of 0 means that the test has no such unit or that its unit list could not be read.
struct TestUnits {
  int a = 0;  // type 4
  int b = 0;  // type 5
  int c = 0;  // any other type
};

struct UnitRef {
  int id = 0;
  int type = 0;
};

// Anything that is not a JSON integer in int range reads as 0, and so does a missing member or an
// element that is not an object. The text "12" gives 0, while the number 12 gives 12.
int JsonInt(const rapidjson::Value& object, const char* member) {
  if (!object.IsObject()) return 0;
  auto it = object.FindMember(member);
  return it != object.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

// The units of a test's unit list when it is a JSON array of exactly three elements.
bool ParseThreeUnits(const std::string& list, UnitRef (&units)[3]) {
  // On false the caller's array keeps its old content, so the result has to be checked before the
  // units are used.
  rapidjson::Document doc;
  if (list.empty() || !ParseJson(list, doc) || !doc.IsArray() ||
      doc.Size() != 3) {
    return false;
  }
  for (rapidjson::SizeType i = 0; i < 3; ++i) {
    // An element without usable members becomes a unit with id 0 and type 0; it does not make the
    // whole list fail.
    units[i] = UnitRef{JsonInt(doc[i], "unitId"), JsonInt(doc[i], "unitType")};
  }
  return true;
}

TestUnits SortUnits(const std::string& list) {
  TestUnits sorted;
  UnitRef units[3];
  if (!ParseThreeUnits(list, units)) return sorted;
  // The place of a unit follows from its type, not from its position. Ids 11, 12 and 13 with types
  // 5, 4 and 6 give b = 11, a = 12 and c = 13. If two units fall into the same place, the later
  // one stays.
  for (const UnitRef& u : units) (u.type == 4 ? sorted.a : u.type == 5 ? sorted.b : sorted.c) = u.id;
  return sorted;
}

// A neighbouring test counts only while every one of its three packages is ready.
int ReadyTestOrZero(VbxRunner& runner, int test_id, const std::string& list) {
  UnitRef units[3];
  // A list that is empty or not made of three units names no packages to check, so the id is
  // passed through unchanged. Only a list that was read can turn the neighbour into 0.
  if (test_id <= 0 || list.empty() || !ParseThreeUnits(list, units)) return test_id;
  for (const UnitRef& u : units) {
    if (!runner.IsUnitZipFileReady(u.type, u.id)) return 0;
  }
  return test_id;
}

// "hh:mm:ss" in seconds; 0 unless the text has exactly eight characters.
int FtimeSeconds(const std::string& t) {
  // "00:01:30" gives 0 + 60 + 30 = 90, while "0:01:30" has seven characters and gives 0. The parts
  // are taken from positions 0, 3 and 6, and the separators between them are not looked at.
  if (t.size() != 8) return 0;
  auto part = [&](size_t at) { return static_cast<int>(ParseInt64(t.substr(at, 2))); };
  return part(0) * 3600 + part(3) * 60 + part(6);
}

void WriteText(JsonWriter& w, const char* text) { w.String(text); }
void WriteText(JsonWriter& w, const std::string& text) {
  // Passes the length explicitly, so text with a zero byte inside is not cut short as it would be
  // through the overload above.
  w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

}  // namespace

// An object id of 0 asks for the neighbours in the catalog, and a positive one for the result
// saved under it; the fields of the other case stay 0 or empty. Both need the unit's unpacked
// package: without the unit_zip_dl folder or a readable list.xml the answer is an empty string.
std::string VbxRunner::GetPartAbcUnitInfo(int obj_id, int unit_id, int unit_type, const std::string& grade_code) {
  std::string grade = GradeName(grade_code);
  int previous = 0, next = 0;
  SavedResult saved;
  sql::Database* db = GetUserDatabase();
  if (obj_id == 0 && db->isOpen()) {
    try {
      sql::Table table(db->getHandle(), "vbx_partabccatalog", vbx_partabccatalog_fields);
      std::string where = "unitType == " + sql::intToStr(unit_type);
      if (!grade.empty()) where += " AND gradeName == '" + sql::escapeQuotes(grade) + "'";
      where += " AND isDel <> 1";
      if (table.open(where)) {
        // One pass finds both neighbours, in the order in which the table returns its rows. For
        // rows 3, 5, 9 and unit 5, previous becomes 3, the match sets `found`, and 9 is taken as
        // next and ends the loop.
        bool found = false;
        for (int i = 0; i < table.recordCount(); ++i) {
          int id = Int32(table.getRecord(i), "unitId");
          if (found) {
            next = id;
            break;
          }
          if (id == unit_id) {
            found = true;
          } else {
            previous = id;
          }
        }
      }
    } catch (const sql::Exception&) {
      return "";
    }
    // A neighbour whose package is not ready is dropped, not replaced by the next one further
    // along, so 0 can also mean that the neighbour exists but cannot be opened yet.
    if (previous > 0 && !IsUnitZipFileReady(unit_type, previous)) previous = 0;
    if (next > 0 && !IsUnitZipFileReady(unit_type, next)) next = 0;
  }
  if (obj_id > 0 && db->isOpen()) saved = FindSavedResult(db, obj_id, unit_id, unit_type);

  const path::FsPath zip_dir = path::Join(AppFolder(), "unit_zip_dl");
  if (!DirectoryExists(zip_dir)) return "";
  pugi::xml_document doc;
  if (!LoadXmlFile(path::Join(zip_dir, {std::to_string(unit_type), std::to_string(unit_id), "list.xml"}), doc))
    return "";
  // Missing elements need no checks below: pugixml hands back empty nodes, whose text reads as ""
  // and whose number reads as 0.
  pugi::xml_node root = doc.child("xml");

  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  w.Key("preUnitId");
  w.Int(previous);
  w.Key("nextUnitId");
  w.Int(next);
  w.Key("resultUuid");
  WriteText(w, saved.uuid);
  w.Key("resultScore");
  w.Double(saved.score);
  w.Key("xml");
  w.StartObject();
  w.Key("grade");
  WriteText(w, root.child("grade").text().get());
  w.Key("partName");
  WriteText(w, root.child("partName").text().get());
  w.Key("playUrl");
  // The address is relative to the page and mirrors the folder read above: type 4, unit 12 and a
  // playUrl of a.mp3 give ../unit_zip_dl/4/12/a.mp3.
  WriteText(w, "../unit_zip_dl/" + std::to_string(unit_type) + "/" + std::to_string(unit_id) + "/" +
                   root.child("playUrl").text().get());
  w.Key("config");
  WriteText(w, root.child("config").text().get());
  w.Key("items");
  w.StartArray();
  for (pugi::xml_node item : root.child("items").children("item")) {
    w.StartObject();
    w.Key("sid");
    w.Int(item.child("sid").text().as_int());
    w.Key("ftime");
    w.Int(FtimeSeconds(item.child("ftime").text().get()));
    w.Key("timelong");
    w.Int(item.child("timelong").text().as_int());
    w.Key("itemdata");
    WriteText(w, item.child("itemdata").text().get());
    w.Key("itemWavUrl");
    WriteText(w, "");
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Works from the database alone, without package files. A closed database or an unknown test still
// gives complete JSON with zeros and empty texts; only an sql::Exception while the catalog is read
// gives an empty string.
std::string VbxRunner::GetTestUnitInfo(int obj_id, int test_id, const std::string& grade_code) {
  std::string grade = GradeName(grade_code);
  int previous = 0, next = 0;
  std::string name;
  TestUnits units;
  SavedResult saved;
  sql::Database* db = GetUserDatabase();
  if (db->isOpen()) {
    try {
      sql::Table table(db->getHandle(), "vbx_testcatalog", vbx_testcatalog_fields);
      if (obj_id == 0) {
        std::string where = grade.empty() ? "isDel <> 1"
                                          : "gradeName == '" + sql::escapeQuotes(grade) + "' AND isDel <> 1";
        // The unit lists are kept next to the ids because readiness depends on the neighbour's own
        // three packages. Checking after the loop means that files are looked up for the two final
        // neighbours at most, not for each row passed.
        std::string previous_list, next_list;
        if (table.open(where)) {
          bool found = false;
          for (int i = 0; i < table.recordCount(); ++i) {
            const sql::Record* row = table.getRecord(i);
            int id = Int32(row, "testId");
            if (found) {
              next = id;
              next_list = Text(row, "unitList");
              break;
            }
            if (id == test_id) {
              found = true;
              name = Text(row, "testName");
              units = SortUnits(Text(row, "unitList"));
            } else {
              previous = id;
              previous_list = Text(row, "unitList");
            }
          }
        }
        previous = ReadyTestOrZero(*this, previous, previous_list);
        next = ReadyTestOrZero(*this, next, next_list);
      } else if (sql::Record* row = runner_rows::OpenFirst(table, "testId == " + sql::intToStr(test_id))) {
        // With an object id the test is read directly by its id, whatever its grade or isDel mark,
        // so a saved result can still show its name and units.
        name = Text(row, "testName");
        units = SortUnits(Text(row, "unitList"));
      }
    } catch (const sql::Exception&) {
      return "";
    }
    if (obj_id > 0) saved = FindSavedResult(db, obj_id, test_id, 7);
  }

  rapidjson::StringBuffer buffer;
  JsonWriter w(buffer);
  w.StartObject();
  w.Key("xml");
  w.StartObject();
  w.Key("grade");
  WriteText(w, grade);
  w.Key("partName");
  WriteText(w, name);
  w.Key("preUnitId");
  w.Int(previous);
  w.Key("nextUnitId");
  w.Int(next);
  w.EndObject();
  w.Key("resultUuid");
  WriteText(w, saved.uuid);
  w.Key("resultScore");
  w.Double(saved.score);
  w.Key("unitId_a");
  w.Int(units.a);
  w.Key("unitId_b");
  w.Int(units.b);
  w.Key("unitId_c");
  w.Int(units.c);
  w.EndObject();
  return std::string(buffer.GetString(), buffer.GetSize());
}
