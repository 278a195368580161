// The event contest's frame page: the stage row of the runner's stage reply with lock and
// completion states and scores, the time limits, and the reply's addresses and event values
// stored in the runner for the contest's later requests.
#include "vbxclient/voxbee/pages/contests/contest_task_pages.h"
#include "vbxclient/voxbee/pages/contests/score_classes.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/scores.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/databases.h"

namespace {

constexpr char kStagesKey[] = "JSON_STR344";

// The stage's optional integers, in the order of its page-data object.
constexpr const char* kStageLimits[] = {"openStageDurationLimit", "eventStageSeconds", "limitStageTrainTime",
                                        "stageTrainType",         "homeShowScore",     "trainShowScore",
                                        "trainTimesLimit"};

void ReadIntIfPresent(const rapidjson::Value* object, const char* name, int& value) {
  if (reply::HasInt(object, name)) value = reply::Int(object, name);
}

// The addresses of "api" into the runner; the limit values read.
void StoreApi(const rapidjson::Value* api, int& train_state, int& seconds, int& limit, int& limit_pop) {
  const std::string res = kit::String(api, "resURL");
  const std::string result_update = kit::String(api, "resultUpdateURL");
  const std::string cache_query = kit::String(api, "stageCacheQueryURL");
  const std::string result = kit::String(api, "resultURL");
  const std::string cache = kit::String(api, "stageCacheURL");
  const std::string limit_pop_url = kit::String(api, "updateLimitDurationPopURL");
  ReadIntIfPresent(api, "eventTrainState", train_state);
  ReadIntIfPresent(api, "eventSeconds", seconds);
  ReadIntIfPresent(api, "limitDuration", limit);
  ReadIntIfPresent(api, "limitDurationPop", limit_pop);
  runner::SetActivityResUrl(res);
  runner::SetActivityResultUrl(result);
  runner::SetActivityResultUpdateUrl(result_update);
  runner::SetActivityStageCacheQueryUrl(cache_query);
  runner::SetActivityStageCacheUrl(cache);
  runner::SetActivityLimitDurationPopUrl(limit_pop_url);
}

}  // namespace

std::string MainTrainingKydsHolidayIfmPage::Render(const std::string& query) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  int train_state = -1, seconds = -1, limit = -1, limit_pop = -1, duration = -1;
  int limit_type = 0, show_score = 0;
  kit::JsonWriter stages_json;
  stages_json.StartArray();

  const std::string reply_text = runner::ActivityStageJson();
  rapidjson::Document doc;
  if (!reply_text.empty() && kit::ParseJson(reply_text, doc)) {
    if (const rapidjson::Value* api = reply::ObjectMember(&doc, "api"))
      StoreApi(api, train_state, seconds, limit, limit_pop);
    if (const rapidjson::Value* event = reply::ObjectMember(&doc, "event")) {
      ReadIntIfPresent(event, "eventDuration", duration);
      ReadIntIfPresent(event, "limitDurationType", limit_type);
      ReadIntIfPresent(event, "showScore", show_score);
      if (reply::HasString(event, "eventCode")) runner::SetActivityEventCode(kit::String(event, "eventCode"));
      if (reply::HasInt(event, "id")) runner::SetActivityEventId(kit::Int(event, "id"));
      if (reply::HasInt(event, "displayRecord")) runner::SetActivityDisplayRecord(kit::Int(event, "displayRecord"));
    }
    if (const rapidjson::Value* stages = kit::ArrayMember(&doc, "stageList")) {
      const auto list = stages->GetArray();
      // The current stage: the first neither trained nor unlocked; before it all are done.
      rapidjson::SizeType open_limit = list.Size(), done_limit = list.Size();
      for (rapidjson::SizeType k = 0; k < list.Size(); ++k)
        if (kit::Int(&list[k], "times") == 0 && kit::Int(&list[k], "unLockStage") == 0) {
          open_limit = k + 1;
          done_limit = k;
          break;
        }
      tmpl::loop rows;
      for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
        const rapidjson::Value* stage = &list[i];
        const double user_score = kit::Number(stage, "userScore");
        const double full = kit::Number(stage, "score");
        const std::string user_text = kit::ScoreTextWholeEnds(user_score);
        const std::string full_text = kit::ScoreTextWholeEnds(full);
        tmpl::row row;
        row["PICTURETYPE"] = kit::Int(stage, "pictureType");
        row["UNIT_LOCKTYPE"] = i < open_limit;
        row["UNIT_HAVEDONE"] = i < done_limit;
        row["UNIT_USER_ALLSCORE"] = user_text;
        row["UNIT_ALLSCORE"] = full_text;
        if (full != 0) row["UNIT_ALLSCORE_TYPE"] = contests::ColourClass(contests::Percent(user_score, full), 60, 80);
        row["UNIT_CURRENTINDEX"] = int(i);
        row["UNIT_STAGENUM"] = kit::Int(stage, "num");
        row["UNIT_STAGEID"] = kit::Int(stage, "id");
        row["UNIT_EVENTID"] = kit::Int(stage, "eventId");
        rows.push_back(std::move(row));

        stages_json.StartObject();
        for (const char* name : kStageLimits) stages_json.Key(name).Int(kit::Int(stage, name));
        stages_json.Key("limitDuration").Int(limit);
        stages_json.Key("allscore").Text(full_text);
        stages_json.Key("userScore").Text(user_text);
        for (const char* name : {"num", "isStaticScore", "times", "unLockStage", "pictureType"})
          stages_json.Key(name).Int(kit::Int(stage, name));
        stages_json.EndObject();
      }
      page["UNIT_INFO"] = std::move(rows);
    }
  }
  stages_json.EndArray();
  kit::StorePageData(page, "JSON_STR", kStagesKey, stages_json.str(), "[]");

  page["REC_ID"] << 0;
  page["NEED_SUBMIT"] << 0;
  page["CAN_SUBMIT"] << 0;
  page["HAS_SUBMIT"] << 0;
  page["STAGE_ID"] << q.Int("stageId");
  page["ACTIVITY_ID"] << q.Int("activityId");
  page["RESGROUP_ID"] << q.Int("groupId");
  page["RESGROUP_NAME"] << "";
  page["SHOW_SCORE"] << (show_score == 0);
  page["UNIT_PARAMDATA"] << "";
  page["GROUP_NORESULT"] << "noresult";
  page["USER_ID"] << runner::CurrentUserId();
  page["EVENTTRAINSTATE"] << train_state;
  page["EVENTSECONDS"] << seconds;
  page["LIMITDURATION"] << limit;
  page["LIMITDURATIONPOP"] << limit_pop;
  page["EVENTSDURATION"] << duration;
  page["LIMITDURATIONTYPE"] << limit_type;
  return page.process();
}
