// The contest detail: one stage's texts and cover, and its actions: in event mode (an event
// page not opened from a banner) the event links of the stored stage reply for listed grades,
// otherwise the stage's stored actions.
#include "vbxclient/voxbee/db/schema/user_activity_tables.h"
#include "vbxclient/voxbee/pages/contests/contest_pages.h"
#include "vbxclient/voxbee/pages/contests/stage_rows.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/init_items.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace {

// Gathered while the database is read and written to the page afterwards, so an action nobody
// filled comes out as empty text.
struct Actions {
  std::string one_title, one_url, two_title, two_url, dub_title, dub_url;
};

// Each link appears only if its page address is not empty. Ranking, rule and notice go straight to
// the page; the score list goes into the dub action, which Render writes later.
void EventLinks(tmpl::html_template& page, Actions& a) {
  const std::string rank = runner::ActivityRankPage();
  const int check = runner::ActivityCheckTrainInfo();
  if (!rank.empty() && check != 0) {
    page["ACTION_LEADERBORAD_URL"] << rank;
    // Any other non-zero check, such as 3, still gives the address but with an empty title.
    page["ACTION_LEADERBORAD_TITLE"] << (check == 1 ? "活动排名" : check == 2 ? "小伙伴训练情况" : "");
  }
  const std::string rule = runner::ActivityRulePage();
  if (!rule.empty()) {
    page["ACTION_RULE_URL"] << rule;
    page["ACTION_RULE_TITLE"] << "活动规则";
  }
  const std::string notice = runner::ActivityNoticePage();
  if (!notice.empty()) {
    page["ACTION_PROMOTION_URL"] << notice;
    page["ACTION_PROMOTION_TITLE"] << "活动公告";
  }
  const std::string scores = runner::ActivityScoreListPage();
  if (!scores.empty()) {
    a.dub_url = scores;
    a.dub_title = "活动记录";
  }
}

}  // namespace

std::string ContentContestDetailPage::Render(const std::string& query) {
  const kit::Query q(query);
  const int activity_id = q.Int("activityId");
  const int stage_id = q.Int("stageId");
  const std::string stage_url = q.DesDecoded("stageUrl");
  const bool banner = q.Is("banner", "1");
  // Negative ids end here with an empty result; 0 passes and is looked up like any other id.
  if (stage_id < 0 || activity_id < 0) return "";
  tmpl::html_template page(template_path);
  Actions a;
  contests::ClearStageCover(page);
  const int grade = kit::GradeNumber(runner::CurUserGradeName());
  sql::Database* db = runner::UserDatabase();
  // With the database closed the page is still rendered, with a blank cover, empty actions and the
  // ids from the query.
  if (db->isOpen()) {
    const bool read = kit::Guarded([&] {
      sql::Table stages(db->getHandle(), "vbx_activitylist", vbx_activitylist_fields);
      // Stays 1 when no stage row is found, so the action rules for type 1 below apply to an
      // unknown stage as well, with an empty url.
      int activity_type = 1;
      std::string url;
      // The stage must match both ids, while ReadStageInfo below is given the stage id alone.
      if (stages.open("activityId == " + sql::intToStr(activity_id) + " AND stageId ==" + sql::intToStr(stage_id)) &&
          stages.recordCount() > 0 && stages.getTopRecord() != nullptr) {
        const sql::Record* s = stages.getTopRecord();
        activity_type = runner_rows::Int32(s, "activityType");
        url = runner_rows::Text(s, "url");
        page["STAGE_STATUS"] << runner_rows::Int32(s, "status");
        page["STAGE_STATUSDESC"] << runner_rows::Text(s, "statusDesc");
        page["STAGE_NAME"] << runner_rows::Text(s, "name");
        page["STAGE_ORGANIZER"] << runner_rows::Text(s, "organizer");
        page["STAGE_TIMELINE"] << contests::StageTimeline(s);
        page["STAGE_STAGEDESC"] << runner_rows::Text(s, "description");
        page["STAGE_IS_HOT"] << (runner_rows::Int64(s, "isHot") == 1);
        page["STATE_BELONG_TYPE"] << runner_rows::Int32(s, "belongType");
        page["STAGE_IS_JOINED"] << runner::IsUserJoined(activity_id, stage_id);
        page["ACTIVITY_TYPE"] << activity_type;
        contests::SetStageCover(page, runner_rows::Text(s, "img"));
      }
      bool no_event = true;
      const bool event_page = runner::IsActivityEventPage(stage_url);
      // The two modes do not fall back on each other: on an event page not opened from a banner, a
      // grade that is not listed gets neither event links nor stored actions, and IS_NONEWKYDS
      // stays true.
      if (event_page && !banner) {
        if (contests::ReadGradeListing(runner::ActivityStageJson(), grade) == contests::GradeListing::kListed) {
          no_event = false;
          EventLinks(page, a);
        }
      } else {
        const contests::StageInfo info = contests::ReadStageInfo(db, stage_id);
        a.one_title = info.action_one_title;
        a.one_url = info.action_one_url;
        a.two_title = info.action_two_title;
        a.two_url = info.action_two_url;
        if (activity_type == 1) {
          // For type 1 the first action opens the stage's own url. An event page opened from a
          // banner keeps the stored action address instead.
          if (!event_page) a.one_url = url;
          // Type 1 has a single action, so whatever is stored for the second is discarded.
          a.two_title.clear();
          a.two_url.clear();
        }
        // Independent of the activity type: a type 1 stage can have this link beside its one
        // action.
        if (info.training_type == 1) {
          a.dub_url = "main_kydsdubmyupload_list.tpl?paramData=" + info.param_data;
          a.dub_title = "活动记录";
        }
      }
      page["IS_NONEWKYDS"] << no_event;
    });
    // A failed read gives an empty result rather than a half-filled page.
    if (!read) return "";
  }
  page["ACTION_DUB_URL"] << a.dub_url;
  page["ACTION_DUB_TITLE"] << a.dub_title;
  page["ACTION_ONE_URL"] << a.one_url;
  page["ACTION_TWO_URL"] << a.two_url;
  page["ACTION_ONE_TITLE"] << a.one_title;
  page["ACTION_TWO_TITLE"] << a.two_title;
  page["STAGE_ID"] << stage_id;
  page["ACTIVITY_ID"] << activity_id;
  page["STAGE_URL"] << stage_url;
  return page.process();
}
