/*
 * Gathers what the unit exercise pages have in common and writes it into their templates.
 * Navigation comes from the runner's lesson part list, task results and flags from the user's
 * database, and texts from the textbook service. FetchLessonTexts leaves its list in the runner,
 * and FindEntry and SetEntryNeighbours work on such a list for the pages of a single entry.
 * Missing data or a failing database does not stop a page: the functions fall back to zeros, empty
 * texts or hidden links.
 */
#include "vbxclient/voxbee/pages/exercises/unit_steps.h"

#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/runner/stores.h"
#include "vbxclient/voxbee/runner/unit_maps.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/httpclient_textbook.h"

namespace exercises {

int ShowAnimal() {
  static const char* const kGrades[] = {"一年级", "二年级", "三年级", "四年级", "五年级", "六年级"};
  const std::string grade = runner::CurUserGradeName();
  for (const char* g : kGrades)
    if (grade == g) return 1;
  return 0;
}

// Walks the units of one type in list order. For 7, 8, 11 and unit 8 it gives 7 and 11. A unit
// that is not listed gets the last one as its previous and 0 as its next.
Neighbours UnitNeighbours(const std::string& part_list_json, int unit_type, int unit_id) {
  Neighbours n;
  rapidjson::Document doc;
  if (!kit::ParseJson(part_list_json, doc) || !doc.IsObject()) return n;
  const rapidjson::Value* data = kit::ArrayMember(&doc, "data");
  if (data == nullptr) return n;
  bool met = false;
  for (const rapidjson::Value& e : data->GetArray()) {
    if (!e.IsObject() || kit::Int(&e, "unitType") != unit_type) continue;
    const int id = kit::Int(&e, "unitId");
    // Tested before the id is compared, so the entry right after the match becomes the next one
    // and the walk stops.
    if (met) {
      n.next = id;
      break;
    }
    if (id == unit_id) {
      met = true;
    } else {
      n.prev = id;
    }
  }
  return n;
}

void SetUnitNavigation(tmpl::html_template& page, int obj_id, int unit_type, int unit_id) {
  // These are defaults. A later << to the same variable replaces the value and does not append to
  // it.
  page["PRE_GO_HIDDEN"] << "go_hidden";
  page["PRE_GO_UNITID"] << 0;
  page["NEXT_GO_HIDDEN"] << "go_hidden";
  page["NEXT_GO_UNITID"] << 0;
  if (obj_id > 0) return;
  const Neighbours n = UnitNeighbours(runner::LessonPartListJson(), unit_type, unit_id);
  // A neighbour whose package is not ready stays hidden; the search does not go on to a unit
  // further away.
  if (n.prev > 0 && runner::IsUnitZipFileReady(unit_type, n.prev)) {
    page["PRE_GO_HIDDEN"] << "";
    page["PRE_GO_UNITID"] << n.prev;
  }
  if (n.next > 0 && runner::IsUnitZipFileReady(unit_type, n.next)) {
    page["NEXT_GO_HIDDEN"] << "";
    page["NEXT_GO_UNITID"] << n.next;
  }
}

void SetStoredResult(tmpl::html_template& page, int obj_id, int unit_id, int unit_type, int action_type) {
  double score = 0.0;
  std::string uuid;
  if (obj_id > 0) {
    kit::Guarded([&] {
      sql::Database* db = kit::OpenUserDatabase();
      // Leaves the lambda alone, so the score 0 and the empty uuid are still written to the page
      // below.
      if (db == nullptr) return;
      sql::Table results = homework::UserTable(db, "vbx_resultlist", vbx_resultlist_fields);
      if (!results.exists()) return;
      // The condition is built from integers only, so it needs no quoting.
      if (results.open("objId ==" + std::to_string(obj_id) + " AND unitId ==" + std::to_string(unit_id) +
                       " AND type ==" + std::to_string(unit_type) + " AND actionType ==" +
                       std::to_string(action_type)) &&
          results.recordCount() > 0) {
        const sql::Record* r = results.getRecord(0);
        uuid = homework::Text(r, "resultUuid");
        score = homework::Double(r, "fraction");
      }
    });
  }
  page["RESULT_SCORE"] << score;
  page["RESULT_UUID"] << uuid;
}

std::string TaskSendDat(int obj_id) {
  std::string send_dat;
  if (obj_id < 1) return send_dat;
  kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table tasks = homework::UserTable(db, "vbx_tasklist", vbx_tasklist_fields);
    if (tasks.exists() && tasks.open("taskId == " + std::to_string(obj_id)) && tasks.recordCount() > 0)
      send_dat = homework::Text(tasks.getRecord(0), "sendDat");
  });
  return send_dat;
}

std::vector<LessonUnitText> FetchLessonTexts(const std::string& unit_id_text, int unit_id, int unit_type,
                                             bool with_tail) {
  std::vector<LessonUnitText> list;
  httpclient_getLessonUnitTextList request(runner::ServerUrl());
  request.setUnitId(unit_id_text);
  if (request.excutePost() && request.isSuccess()) list = request.getTextList(with_tail);
  // Also runs after a failed request, with an empty list.
  if (unit_id > 0) runner::SetUnitContentList(unit_id, unit_type, list);
  return list;
}

// The entry points into the caller's list and is valid only while that list lives unchanged. With
// indexes 5, 6, 7 and a closing entry, id 6 gives 5 and -1, since 7 is last. An unknown id leaves
// the entry null and the last index in prev.
Found FindEntry(const std::vector<LessonUnitText>& list, int id, bool closing_entry) {
  Found f;
  for (size_t i = 0; i < list.size(); ++i) {
    const int d = list[i].datIndex;
    if (f.entry != nullptr) {
      if (!closing_entry || i + 1 < list.size()) f.next = d;
      break;
    }
    if (d == id) {
      f.entry = &list[i];
    } else {
      f.prev = d;
    }
  }
  return f;
}

void SetEntryNeighbours(tmpl::html_template& page, const Found& f, const char* pre_id, const char* next_id) {
  // Zero is a valid datIndex, so "none" is -1 here, unlike the unit ids, where it is 0.
  page["PRE_GO_HIDDEN"] << (f.prev >= 0 ? "" : "go_hidden");
  page[pre_id] << f.prev;
  page["NEXT_GO_HIDDEN"] << (f.next >= 0 ? "" : "go_hidden");
  page[next_id] << f.next;
}

void SetFirstEntry(tmpl::html_template& page, const std::vector<LessonUnitText>& list, const char* name_key) {
  // An empty list leaves whatever defaults the caller has set.
  if (list.empty()) return;
  page["LESSON_NO"] << list.front().lessonId;
  if (name_key == nullptr) {
    page["UNIT_NAME"] << list.front().unitName;
    return;
  }
  kit::JsonWriter name;
  name.StartObject().Key("unitName").Text(list.front().unitName).EndObject();
  kit::StorePageData(page, "UNIT_NAME_JSON", name_key, name.str());
}

}  // namespace exercises
