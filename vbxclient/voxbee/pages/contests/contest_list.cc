// The contest list: the stages of one belong type, the user's city first, newest first in each
// group, each with its encrypted address for the detail page.
#include "vbxclient/voxbee/db/schema/user_activity_tables.h"
#include "vbxclient/voxbee/pages/contests/contest_pages.h"
#include "vbxclient/voxbee/pages/contests/stage_rows.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"

bool ContentContestListPage::CanJoinStage(int stage_id, int status, const std::string&, int activity_type) {
  const std::string grade = kit::GradeKey(runner::CurUserGradeName());
  // Read before the cheap checks below, so every call costs a lookup, even for a stage whose type
  // or status already rules it out.
  const contests::StageInfo info = contests::ReadStageInfo(runner::UserDatabase(), stage_id);
  if (activity_type != 0 || status != 1 || info.res_group_list.empty()) return false;
  rapidjson::Document groups;
  // Groups that cannot be parsed count as not joinable; otherwise one group with the user's grade
  // is enough.
  if (!contests::ParseGroups(info.res_group_list, groups)) return false;
  for (const rapidjson::Value& g : groups.GetArray())
    if (contests::GroupHasGrade(g, grade)) return true;
  return false;
}

std::string ContentContestListPage::Render(const std::string& query) {
  const kit::Query q(query);
  const int belong_type = q.Int("belongType");
  tmpl::html_template page(template_path);
  // -1 means no stage yet, and it is what the page gets when the list is empty.
  int current = -1;
  sql::Database* db = runner::UserDatabase();
  if (db->isOpen()) {
    tmpl::loop stages;
    const bool read = kit::Guarded([&] {
      contests::ForStagesByCity(
          db, "vbx_activitylist", vbx_activitylist_fields, "belongType == " + sql::intToStr(belong_type), "_ID DESC",
          [&](const sql::Record* stage, bool own_city) {
            const int stage_id = runner_rows::Int32(stage, "stageId");
            const int status = runner_rows::Int32(stage, "status");
            const std::string url = runner_rows::Text(stage, "url");
            // Takes the first stage visited, which is the newest of the user's city if it has one:
            // with own-city stage 8 and a newer stage 12 elsewhere, the result is 8.
            if (current < 0) current = stage_id;
            tmpl::row row;
            row["STAGE_IS_NEWKYDS"] = runner::IsActivityEventPage(url);
            // Matches the detail page, which reads stageUrl through DesDecoded.
            row["STAGE_URL"] = DesEncryptToHex(url);
            row["STAGE_STATUS"] = status;
            // Carries whether the stage belongs to the user's city.
            row["IS_LOADED"] = own_city ? 1 : 0;
            const bool joined = contests::SetStageRow(row, stage);
            const bool can_join = CanJoinStage(stage_id, status, runner_rows::Text(stage, "cityId"),
                                               runner_rows::Int32(stage, "activityType"));
            // A stage already joined shows 0 even if its type, status and grade would allow
            // joining.
            row["STAGE_COULD_JOIN"] = can_join && !joined ? 1 : 0;
            stages.push_back(std::move(row));
          });
    });
    if (!read) return "";
    // Reached only after a complete read. With the database closed STAGE_INFO is not set at all,
    // while the two variables below still are.
    page["STAGE_INFO"] = std::move(stages);
  }
  page["BELONG_TYPE"] << belong_type;
  page["CUR_STAGE_ID"] << current;
  return page.process();
}
