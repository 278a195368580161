// The stage row, the city groups and the stage lookup of the contest pages.
#include "vbxclient/voxbee/pages/contests/stage_rows.h"

#include "vbxclient/voxbee/db/schema/user_activity_tables.h"
#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/runner/init_items.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace contests {

namespace {

// Shared by the row and page overloads, so a cover is resolved by the same rule in both.
constexpr kit::CoverRule kStageCover{.make_absolute = true, .flat = true};

}  // namespace

// Writes nothing when the rule gives no cover. A row that may hold older values, or needs these
// slots set in any case, has to go through ClearStageCover first.
void SetStageCover(tmpl::row& row, const std::string& img) {
  kit::Cover cover;
  if (kit::ApplyCoverRule(img, "", kStageCover, cover)) kit::SetCover(row, cover, "STAGE_HAS_PIC", "STAGE_IMG_LOCAL", "STAGE_IMG_WEB");
}

void SetStageCover(tmpl::html_template& page, const std::string& img) {
  kit::Cover cover;
  if (kit::ApplyCoverRule(img, "", kStageCover, cover)) kit::SetCover(page, cover, "STAGE_HAS_PIC", "STAGE_IMG_LOCAL", "STAGE_IMG_WEB");
}

// Writes a default Cover to the same three slots that SetStageCover fills; the slot names must
// match in both.
void ClearStageCover(tmpl::row& row) { kit::SetCover(row, kit::Cover{}, "STAGE_HAS_PIC", "STAGE_IMG_LOCAL", "STAGE_IMG_WEB"); }

void ClearStageCover(tmpl::html_template& page) {
  kit::SetCover(page, kit::Cover{}, "STAGE_HAS_PIC", "STAGE_IMG_LOCAL", "STAGE_IMG_WEB");
}

std::string StageTimeline(const sql::Record* stage) {
  return FormatMsAsDate(runner_rows::Text(stage, "startTime")) + "-" + FormatMsAsDate(runner_rows::Text(stage, "endTime"));
}

// The join state is returned as well as stored, so a caller can act on it without asking again.
bool SetStageRow(tmpl::row& row, const sql::Record* stage) {
  const int activity_id = runner_rows::Int32(stage, "activityId");
  const int stage_id = runner_rows::Int32(stage, "stageId");
  row["ACTIVITY_ID"] = activity_id;
  row["STAGE_ID"] = stage_id;
  row["STAGE_STATUSDESC"] = runner_rows::Text(stage, "statusDesc");
  row["STAGE_NAME"] = runner_rows::Text(stage, "name");
  row["STAGE_ORGANIZER"] = runner_rows::Text(stage, "organizer");
  row["STAGE_TIMELINE"] = StageTimeline(stage);
  row["STAGE_IS_HOT"] = runner_rows::Int64(stage, "isHot") == 1;
  // Clearing comes first because SetStageCover leaves the slots alone when the image gives no
  // cover; the other way round, a cover just set would be wiped.
  ClearStageCover(row);
  SetStageCover(row, runner_rows::Text(stage, "img"));
  // Asked of the runner by activity and stage id, not read from the stage record.
  const bool joined = runner::IsUserJoined(activity_id, stage_id);
  row["STAGE_IS_JOINED"] = joined;
  return joined;
}

void ForStagesByCity(sql::Database* db, const char* table, const sql::Field* fields, const std::string& where,
                     const std::string& order, const std::function<void(const sql::Record* stage, bool own_city)>& row) {
  // The city id is text put into SQL, so it is escaped and quoted, once for both queries.
  const std::string city = "'" + sql::escapeQuotes(runner::CurUserCityId()) + "'";
  // Two passes over the same table and filter: the callback gets all stages of the user's city
  // first, then those of other cities, each group in the given order.
  for (const bool own : {true, false}) {
    sql::Table stages(db->getHandle(), table, fields);
    // The city condition is appended with " AND", so `where` must already hold a condition. If one
    // query fails, only that pass is skipped.
    if (!stages.open(where + (own ? " AND cityId == " : " AND cityId <> ") + city, order)) continue;
    for (int i = 0; i < stages.recordCount(); ++i) {
      // The record comes from a table that lives for this pass only, so the callback should copy
      // what it needs and not keep the pointer.
      const sql::Record* stage = stages.getRecord(i);
      if (stage != nullptr) row(stage, own);
    }
  }
}

StageInfo ReadStageInfo(sql::Database* db, int stage_id, bool history) {
  StageInfo info;
  // The table name and its field list are switched by the same flag and have to stay a pair.
  sql::Table table(db->getHandle(), history ? "vbx_activityhistorystageinfo" : "vbx_activitystageinfo",
                   history ? vbx_activityhistorystageinfo_fields : vbx_activitystageinfo_fields);
  // A failed query and a missing stage look alike to the caller: `found` stays false and the other
  // members keep their defaults. If several rows match, the top one is used.
  if (!table.open("stageId ==" + sql::intToStr(stage_id)) || table.recordCount() == 0) return info;
  const sql::Record* row = table.getTopRecord();
  if (row == nullptr) return info;
  info.found = true;
  info.key = runner_rows::Int32(row, "_ID");
  info.action_one_title = runner_rows::Text(row, "actionOneTitle");
  info.action_one_url = runner_rows::Text(row, "actionOneUrl");
  info.action_two_title = runner_rows::Text(row, "actionTwoTitle");
  info.action_two_url = runner_rows::Text(row, "actionTwoUrl");
  info.res_group_list = runner_rows::Text(row, "resGroupList");
  info.area_tips = runner_rows::Text(row, "areaTips");
  info.none_area_tips = runner_rows::Text(row, "noneAreaTips");
  info.show_score = runner_rows::Int32(row, "showScore");
  info.training_type = runner_rows::Int32(row, "trainingType");
  info.param_data = runner_rows::Text(row, "paramData");
  return info;
}

bool ParseGroups(const std::string& res_group_list, rapidjson::Document& groups) {
  if (res_group_list.empty() || !kit::ParseJson(res_group_list, groups) || !groups.IsArray()) {
    // A text such as "{}" parses but is no array. Resetting the document keeps such a value from
    // callers, and FindGroup on the null value simply returns nullptr.
    groups.SetNull();
    return false;
  }
  return true;
}

const rapidjson::Value* FindGroup(const rapidjson::Value& groups, int group_id) {
  if (!groups.IsArray()) return nullptr;
  // The first match wins. The pointer leads into `groups`, so it is valid only while that document
  // lives and is not changed.
  for (const rapidjson::Value& g : groups.GetArray())
    if (g.IsObject() && kit::Int(&g, "id") == group_id) return &g;
  return nullptr;
}

const rapidjson::Value* FindResource(const rapidjson::Value* group, int res_id) {
  // A group without a resList array gives nullptr, the same as an unknown resource id. The result
  // points into the group's document.
  const rapidjson::Value* list = kit::ArrayMember(group, "resList");
  if (list == nullptr) return nullptr;
  for (const rapidjson::Value& r : list->GetArray())
    if (r.IsObject() && kit::Int(&r, "id") == res_id) return &r;
  return nullptr;
}

std::string NameOrUnnamed(const rapidjson::Value* value, const char* member) {
  std::string name = kit::String(value, member);
  return name.empty() ? "[未命名]" : name;
}

GradeListing ReadGradeListing(const std::string& stage_reply, int grade_number) {
  rapidjson::Document doc;
  // An empty or unreadable reply counts as having no list, which callers can tell apart from a
  // list that lacks the grade.
  if (stage_reply.empty() || !kit::ParseJson(stage_reply, doc)) return GradeListing::kNoList;
  const rapidjson::Value* list = kit::ArrayMember(&doc, "gradeList");
  if (list == nullptr) return GradeListing::kNoList;
  for (const rapidjson::Value& g : list->GetArray())
    if (g.IsInt() && g.GetInt() == grade_number) return GradeListing::kListed;
  return GradeListing::kNotListed;
}

bool GroupHasGrade(const rapidjson::Value& group, std::string_view grade_code) {
  // An empty code is refused here, since it would otherwise equal the empty piece in a list such
  // as "1,,2".
  if (!group.IsObject() || !kit::HasString(&group, "gradeIds") || grade_code.empty()) return false;
  const std::string ids = kit::String(&group, "gradeIds");
  size_t start = 0;
  // Whole pieces are compared, so "1" is not found in "11,12". For "3,14" the pieces are 0 to 1
  // and 2 to 4; then start becomes 5, past the size of 4, and the loop ends.
  while (start <= ids.size()) {
    size_t end = ids.find(',', start);
    if (end == std::string::npos) end = ids.size();
    if (std::string_view(ids).substr(start, end - start) == grade_code) return true;
    start = end + 1;
  }
  return false;
}

// The isJoined flag of the stage's first vbx_activitylist row.
bool StageJoined(sql::Database* db, int activity_id, int stage_id) {
  // Stays false when the query fails, when there is no row, and when Guarded drops an exception.
  bool joined = false;
  kit::Guarded([&] {
    sql::Table stages(db->getHandle(), "vbx_activitylist", vbx_activitylist_fields);
    if (stages.open("activityId == " + sql::intToStr(activity_id) + " AND stageId == " + sql::intToStr(stage_id)) &&
        stages.recordCount() > 0 && stages.getTopRecord() != nullptr)
      joined = runner_rows::Int64(stages.getTopRecord(), "isJoined") == 1;
  });
  return joined;
}

bool ReadContestResult(sql::Database* db, int stage_id, int activity_id, int group_id, int res_id, ContestResult& out) {
  sql::Table results(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
  // A database without the result table is treated as having no result. Every false return leaves
  // `out` untouched.
  if (!results.exists()) return false;
  // The ids are mapped onto general columns, with the stage id negated. Stage 12, activity 3,
  // group 2 and resource 7 look for objId -12, unitId 3, type 2 and actionType 7. Widening to 64
  // bits before the minus keeps even the lowest int from overflowing.
  const std::string where = "objId ==" + sql::intToStr(-int64_t{stage_id}) + " AND unitId ==" +
                            sql::intToStr(activity_id) + " AND type ==" + sql::intToStr(group_id) +
                            " AND actionType ==" + sql::intToStr(res_id);
  if (!results.open(where) || results.recordCount() == 0 || results.getTopRecord() == nullptr) return false;
  const sql::Record* row = results.getTopRecord();
  out.uuid = runner_rows::Text(row, "resultUuid");
  const sql::Value* fraction = row->getValue("fraction");
  // A row without a fraction still counts as a result: it returns true with its uuid and a score
  // of 0.
  out.score = fraction == nullptr || fraction->isNull() ? 0 : fraction->asDouble();
  return true;
}

}  // namespace contests
