// The contest history pages: the past stages of one belong type that ended in one year (the
// user's city first, the latest end first) and the detail of one past stage.
#include <algorithm>
#include <ctime>

#include "vbxclient/voxbee/db/schema/user_activity_tables.h"
#include "vbxclient/voxbee/pages/contests/contest_task_pages.h"
#include "vbxclient/voxbee/pages/contests/stage_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/tasks.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/init_items.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"

namespace {

// The years a page can show: 0 (a filter that is not a number) to 9999.
constexpr int kLastYear = 9999;

int CurrentLocalYear() {
  const std::time_t now = std::time_t(kit::Now());
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

// 1 January of the year at 00:00:00 local time, in seconds since 1970; false when mktime cannot.
bool NewYear(int year, int64_t& seconds) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mday = 1;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == std::time_t(-1)) return false;
  seconds = int64_t(t);
  return true;
}

}  // namespace

std::string ContentContestListHistoryPage::Render(const std::string& query) {
  const kit::Query q(query);
  const int belong_type = q.Int("belongType");
  const int this_year = CurrentLocalYear();
  const int year = std::clamp(q.Empty("filterYear") ? this_year : q.Int("filterYear"), 0, kLastYear);
  int64_t lower = 0, upper = 0;
  const bool bounded = NewYear(year == this_year - 4 ? 2000 : year, lower) && NewYear(year + 1, upper);
  tmpl::html_template page(template_path);
  int current = -1;
  if (sql::Database* db = kit::OpenUserDatabase()) {
    tmpl::loop stages;
    // endTime holds milliseconds: compared as a number with the bounds in milliseconds.
    const std::string where = "belongType == " + sql::intToStr(belong_type) +
                              " AND CAST(endTime AS INTEGER) >= " + std::to_string(lower * 1000) +
                              " AND CAST(endTime AS INTEGER) < " + std::to_string(upper * 1000);
    const bool read = kit::Guarded([&] {
      if (!bounded) return;
      contests::ForStagesByCity(db, "vbx_activityhistorylist", vbx_activityhistorylist_fields, where,
                                "CAST(endTime AS INTEGER) DESC", [&](const sql::Record* stage, bool) {
                                  if (current < 0) current = runner_rows::Int32(stage, "stageId");
                                  tmpl::row row;
                                  contests::SetStageRow(row, stage);
                                  stages.push_back(std::move(row));
                                });
    });
    if (!read) return "";
    page["STAGE_INFO"] = std::move(stages);
  }
  page["FILTER_YEAR"] << year;
  page["BELONG_TYPE"] << belong_type;
  page["CUR_STAGE_ID"] << current;
  return page.process();
}

std::string ContentContestDetailHistoryPage::Render(const std::string& query) {
  const kit::Query q(query);
  const int activity_id = q.Int("activityId");
  const int stage_id = q.Int("stageId");
  if (activity_id < 0 || stage_id < 0) return "";
  tmpl::html_template page(template_path);
  contests::ClearStageCover(page);
  contests::StageInfo actions;
  if (sql::Database* db = kit::OpenUserDatabase()) {
    const bool read = kit::Guarded([&] {
      int activity_type = 1;
      std::string url;
      sql::Table stages(db->getHandle(), "vbx_activityhistorylist", vbx_activityhistorylist_fields);
      if (stages.open("activityId == " + sql::intToStr(activity_id) + " AND stageId ==" + sql::intToStr(stage_id)) &&
          stages.recordCount() > 0)
        if (const sql::Record* stage = stages.getTopRecord()) {
          activity_type = runner_rows::Int32(stage, "activityType");
          url = runner_rows::Text(stage, "url");
          page["STAGE_STATUSDESC"] << runner_rows::Text(stage, "statusDesc");
          page["STAGE_NAME"] << runner_rows::Text(stage, "name");
          page["STAGE_ORGANIZER"] << runner_rows::Text(stage, "organizer");
          page["STAGE_TIMELINE"] << contests::StageTimeline(stage);
          page["STAGE_STAGEDESC"] << runner_rows::Text(stage, "description");
          page["STAGE_IS_HOT"] << (runner_rows::Int64(stage, "isHot") == 1);
          page["STATE_BELONG_TYPE"] << runner_rows::Int32(stage, "belongType");
          page["STAGE_IS_JOINED"] << runner::IsUserJoined(activity_id, stage_id);
          contests::SetStageCover(page, runner_rows::Text(stage, "img"));
        }
      actions = contests::ReadStageInfo(db, stage_id, true);
      if (activity_type == 1) {
        actions.action_one_url = url;
        actions.action_two_title.clear();
        actions.action_two_url.clear();
      }
    });
    if (!read) return "";
  }
  page["ACTION_ONE_URL"] << actions.action_one_url;
  page["ACTION_TWO_URL"] << actions.action_two_url;
  page["ACTION_ONE_TITLE"] << actions.action_one_title;
  page["ACTION_TWO_TITLE"] << actions.action_two_title;
  page["STAGE_ID"] << stage_id;
  page["ACTIVITY_ID"] << activity_id;
  return page.process();
}
