// What the contest stage pages share: the stage row of the list pages (texts, period, cover, join
// flag), the two city groups of a stage table, and the stage lookup in vbx_activitystageinfo with
// its resource groups.
#pragma once

#include <rapidjson/document.h>

#include <functional>
#include <string>
#include <string_view>

#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"

namespace contests {

// The contest covers: <app>/activity_img_dl/<file>, a relative address made absolute.
void SetStageCover(tmpl::row& row, const std::string& img);
void SetStageCover(tmpl::html_template& page, const std::string& img);
// STAGE_HAS_PIC false, STAGE_IMG_LOCAL and STAGE_IMG_WEB empty.
void ClearStageCover(tmpl::row& row);
void ClearStageCover(tmpl::html_template& page);

// FormatMsAsDate(startTime) + "-" + FormatMsAsDate(endTime).
std::string StageTimeline(const sql::Record* stage);

// The cells every stage list row has: ACTIVITY_ID, STAGE_ID, STAGE_STATUSDESC, STAGE_NAME,
// STAGE_ORGANIZER, STAGE_TIMELINE, STAGE_IS_HOT, the cover cells and STAGE_IS_JOINED (returned).
bool SetStageRow(tmpl::row& row, const sql::Record* stage);

// The rows of `table` (a stage list table) whose `where` holds, first those of the user's city
// (own_city true), then those of every other city, each group in `order`. The city enters the
// condition as a quoted text through escapeQuotes. `where` must not be empty.
void ForStagesByCity(sql::Database* db, const char* table, const sql::Field* fields, const std::string& where,
                     const std::string& order, const std::function<void(const sql::Record* stage, bool own_city)>& row);

// ---- The stage's stored information ----
struct StageInfo {
  bool found = false;
  int key = 0;  // _ID
  std::string action_one_title, action_one_url, action_two_title, action_two_url;
  std::string res_group_list;
  std::string area_tips, none_area_tips;
  int show_score = 0;
  int training_type = 0;
  std::string param_data;
};
// The first vbx_activitystageinfo row of "stageId ==N" (or of the history table of the same
// columns); sql::Exception passes.
StageInfo ReadStageInfo(sql::Database* db, int stage_id, bool history = false);

// resGroupList parsed; false (and an empty document) when it is not a JSON array.
bool ParseGroups(const std::string& res_group_list, rapidjson::Document& groups);
// The first group (an object) whose "id" is `group_id`; null when none.
const rapidjson::Value* FindGroup(const rapidjson::Value& groups, int group_id);
// The first resource of the group's "resList" whose "id" is `res_id`; null when none.
const rapidjson::Value* FindResource(const rapidjson::Value* group, int res_id);
// The "name" of a group or "resName" of a resource; "[未命名]" when it is missing or empty.
std::string NameOrUnnamed(const rapidjson::Value* value, const char* member);
// The grade number in the stage reply's "gradeList": no such array, not listed, or listed (the
// first element equal to the number).
enum class GradeListing { kNoList, kNotListed, kListed };
GradeListing ReadGradeListing(const std::string& stage_reply, int grade_number);

// True when a piece of the group's "gradeIds" (split at ",") is the grade code exactly.
bool GroupHasGrade(const rapidjson::Value& group, std::string_view grade_code);

// The isJoined flag of the stage's first vbx_activitylist row; false after a sql::Exception.
bool StageJoined(sql::Database* db, int activity_id, int stage_id);

// The stored result of a contest resource: the vbx_resultlist row of objId -stage, unitId the
// contest, type the group and actionType the resource. False when there is none (or no table);
// sql::Exception passes.
struct ContestResult {
  std::string uuid;
  double score = 0;
};
bool ReadContestResult(sql::Database* db, int stage_id, int activity_id, int group_id, int res_id, ContestResult& out);

}  // namespace contests
