// The contest training page: the contest's header line and the stage's resource groups the
// user may train, each with the address of its frame page; an event contest has one implicit
// group in the holiday frame.
#include "vbxclient/voxbee/db/schema/user_activity_tables.h"
#include "vbxclient/voxbee/pages/contests/contest_pages.h"
#include "vbxclient/voxbee/pages/contests/stage_rows.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

constexpr char kNotThisGrade[] = "本次活动你所在年级未参与下次参加吧！";

struct Flags {
  bool training = false;
  bool training_ex = false;
  bool user_group = true;
  std::string tips;
};

// The activity row's values, with those of a missing row.
struct Activity {
  int status = 2;
  int type = 1;
  std::string url, name, start, end, organizer;
};

Activity ReadActivity(sql::Database* db, int activity_id, int stage_id) {
  Activity a;
  sql::Table stages(db->getHandle(), "vbx_activitylist", vbx_activitylist_fields);
  if (!stages.open("activityId ==" + sql::intToStr(activity_id) + " AND stageId ==" + sql::intToStr(stage_id)) ||
      stages.recordCount() == 0 || stages.getTopRecord() == nullptr)
    return a;
  const sql::Record* r = stages.getTopRecord();
  a.status = runner_rows::Int32(r, "status");
  a.type = runner_rows::Int32(r, "activityType");
  a.url = runner_rows::Text(r, "url");
  a.name = runner_rows::Text(r, "name");
  a.start = runner_rows::Text(r, "startTime");
  a.end = runner_rows::Text(r, "endTime");
  a.organizer = runner_rows::Text(r, "organizer");
  return a;
}

std::string HeaderLine(const Activity& a) {
  std::string line = a.name;
  if (!a.organizer.empty()) line += " 主办单位：" + a.organizer;
  if (!a.start.empty() && !a.end.empty()) line += " 大赛时间：" + FormatMsAsDate(a.start) + "-" + FormatMsAsDate(a.end);
  return line;
}

void EventContest(tmpl::html_template& page, const std::string& reply, int grade, int activity_id, int stage_id,
                  Flags& f) {
  f.training = true;
  f.training_ex = false;
  const contests::GradeListing listing = contests::ReadGradeListing(reply, grade);
  if (listing == contests::GradeListing::kListed) {
    tmpl::loop groups;
    tmpl::row row;
    row["RESGROUP_ID"] = 0;
    row["URL_IFM"] = "main_trainingKydsHoliday_ifm.tpl?activityId=" + std::to_string(activity_id) +
                     "&stageId=" + std::to_string(stage_id) + "&groupId=0";
    groups.push_back(std::move(row));
    page["STAGE_RESGROUP"] = std::move(groups);
    return;
  }
  if (listing == contests::GradeListing::kNoList) {
    rapidjson::Document doc;
    if (!reply.empty() && kit::ParseJson(reply, doc) && kit::HasString(&doc, "msg")) {
      const rapidjson::Value* success = kit::Member(&doc, "success");
      if (success != nullptr && success->IsBool()) f.tips = success->GetBool() ? kNotThisGrade : kit::String(&doc, "msg");
    }
  } else {
    f.tips = kNotThisGrade;
  }
  f.training_ex = true;
  f.user_group = false;
  f.training = false;
}

void OrdinaryContest(tmpl::html_template& page, sql::Database* db, const Activity& a, const std::string& grade_code,
                     int activity_id, int stage_id, Flags& f) {
  const contests::StageInfo info = contests::ReadStageInfo(db, stage_id);
  f.tips = info.area_tips;
  const bool debug = runner::IsDebugMode();
  rapidjson::Document groups;
  if (!(debug || (a.type == 0 && a.status == 1)) || !contests::ParseGroups(info.res_group_list, groups)) return;
  const std::string prefix = std::string(info.training_type == 1 ? "main_trainingKydsDub_ifm.tpl?activityId="
                                                                  : "main_trainingKyds_ifm.tpl?activityId=") +
                             std::to_string(activity_id) + "&stageId=" + std::to_string(stage_id) + "&groupId=";
  tmpl::loop rows;
  for (const rapidjson::Value& g : groups.GetArray()) {
    if (!debug && !contests::GroupHasGrade(g, grade_code)) continue;
    const int id = kit::Int(&g, "id");
    tmpl::row row;
    row["RESGROUP_ID"] = id;
    row["URL_IFM"] = prefix + std::to_string(id);
    rows.push_back(std::move(row));
  }
  if (rows.empty()) f.user_group = false;
  else f.training = true;
  page["STAGE_RESGROUP"] = std::move(rows);
}

}  // namespace

std::string MainTrainingKydsPage::Render(const std::string& query) {
  const kit::Query q(query);
  const int activity_id = q.Int("activityId");
  const int stage_id = q.Int("stageId");
  if (activity_id < 0 || stage_id < 0) return "";
  tmpl::html_template page(template_path);
  Flags f;
  const std::string grade_name = runner::CurUserGradeName();
  const int grade = kit::GradeNumber(grade_name);
  const std::string grade_code = kit::GradeKey(grade_name);
  sql::Database* db = runner::UserDatabase();
  if (db->isOpen()) {
    const bool read = kit::Guarded([&] {
      const Activity a = ReadActivity(db, activity_id, stage_id);
      page["STAGE_TIPSEX"] << HeaderLine(a);
      f.training_ex = true;
      if (runner::IsActivityEventPage(a.url))
        EventContest(page, runner::ActivityStageJson(), grade, activity_id, stage_id, f);
      else
        OrdinaryContest(page, db, a, grade_code, activity_id, stage_id, f);
      page["HAS_TRAININGEX"] << f.training_ex;
    });
    if (!read) return "";
  }
  page["HAS_TRAINING"] << f.training;
  page["CUR_STAGE_ID"] << stage_id;
  page["HAS_USER_RESGROUP"] << f.user_group;
  page["STAGE_TIPS"] << f.tips;
  return page.process();
}
