// One event stage's items: the stage request and the stage-cache request of the contest service,
// the unit packages on disk and the joined flag of the user's database give each item its score,
// package state and button, the stage totals and the submit button's state.
#include <cmath>
#include <limits>

#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/user_activity_tables.h"
#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/pages/contests/contest_task_pages.h"
#include "vbxclient/voxbee/pages/contests/score_classes.h"
#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/scores.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/web/httpclient_activity.h"

namespace {

constexpr char kItemsKey[] = "JSON_STR894";
constexpr char kRedo[] = "重新答题";
constexpr char kDownload[] = "下  载";
constexpr char kAnswer[] = "答  题";

enum class Readiness { kMarker, kVersion };
enum class UnitTypeRule { kOwn, kDubbing, kExamPartOfGrade };
enum class SavedKind { kNone, kText, kIntOrText };
enum class Button { kNone, kPackage, kAnswer };

// One item kind: its button label when not done and ready, the package test, the unit-type rule,
// the value of the saved result it keeps (and the JSON member that carries it).
struct ItemKind {
  int kind;
  Button button;
  const char* label;  // kPackage items; null: by "modelType"
  Readiness readiness;
  UnitTypeRule unit_type;
  const char* saved;  // the saved result's member and the item's JSON member
  SavedKind saved_kind;
  bool has_res_file;
  bool picture_type;  // the item's "pictureType" before the saved value
};

constexpr ItemKind kKinds[] = {
    {1, Button::kPackage, "听  写", Readiness::kMarker, UnitTypeRule::kOwn, nullptr, SavedKind::kNone, true, false},
    {2, Button::kPackage, "配  音", Readiness::kMarker, UnitTypeRule::kDubbing, "resultUUID", SavedKind::kText, true,
     false},
    {3, Button::kAnswer, kAnswer, Readiness::kMarker, UnitTypeRule::kOwn, "queryCode", SavedKind::kText, false, false},
    {4, Button::kAnswer, kAnswer, Readiness::kMarker, UnitTypeRule::kOwn, "queryCode", SavedKind::kText, false, false},
    {5, Button::kAnswer, kAnswer, Readiness::kMarker, UnitTypeRule::kOwn, "queryCode", SavedKind::kText, false, false},
    {6, Button::kPackage, "背  诵", Readiness::kMarker, UnitTypeRule::kOwn, "audioURL", SavedKind::kText, true, false},
    {7, Button::kPackage, "跟  读", Readiness::kMarker, UnitTypeRule::kOwn, "audioURL", SavedKind::kText, true, false},
    {8, Button::kPackage, nullptr, Readiness::kVersion, UnitTypeRule::kExamPartOfGrade, "resultId",
     SavedKind::kIntOrText, true, false},
    {9, Button::kAnswer, kAnswer, Readiness::kMarker, UnitTypeRule::kOwn, "recordId", SavedKind::kText, false, true},
};
constexpr ItemKind kOtherKind{0, Button::kNone, nullptr, Readiness::kMarker, UnitTypeRule::kOwn, nullptr,
                              SavedKind::kNone, false, false};

const ItemKind& KindOf(int kind) {
  for (const ItemKind& k : kKinds)
    if (k.kind == kind) return k;
  return kOtherKind;
}

// The members a saved result must share with its item.
constexpr const char* kMatchMembers[] = {"type", "stageDetailId", "id", "stageId", "num", "stageNum", "eventId"};

bool Matches(const rapidjson::Value& result, const rapidjson::Value& item) {
  for (const char* name : kMatchMembers)
    if (kit::Int(&result, name) != kit::Int(&item, name)) return false;
  return true;
}

// The saved value of a result, when present and of the kind's type.
struct Saved {
  bool present = false;
  std::string text;
  int64_t number = 0;
};
Saved SavedValue(const ItemKind& kind, const rapidjson::Value& result) {
  Saved s;
  if (kind.saved == nullptr) return s;
  const rapidjson::Value* v = kit::Member(&result, kind.saved);
  if (v == nullptr) return s;
  if (v->IsString()) {
    s.present = true;
    s.text.assign(v->GetString(), v->GetStringLength());
    s.number = kit::LeadingInt(s.text);
  } else if (kind.saved_kind == SavedKind::kIntOrText && v->IsInt()) {
    s.present = true;
    s.number = v->GetInt();
  }
  return s;
}

// The grade number text of the user: "1" to "12", "" for an unknown grade.
std::string GradeNumberText() {
  const int n = kit::GradeNumber(runner::CurUserGradeName());
  return n == 0 ? std::string() : std::to_string(n);
}

int ItemUnitType(const ItemKind& kind, int own, int grade) {
  switch (kind.unit_type) {
    case UnitTypeRule::kDubbing: return 131;
    case UnitTypeRule::kExamPartOfGrade:
      if (grade >= 1 && grade <= 6) return 4;
      if (grade >= 7 && grade <= 9) return 5;
      if (grade >= 10 && grade <= 12) return 6;
      return own;
    case UnitTypeRule::kOwn: break;
  }
  return own;
}

bool IsReady(const ItemKind& kind, int unit_type, int unit_id, const std::string& version) {
  if (unit_type == 0 || unit_type == 1) return true;
  if (kind.readiness == Readiness::kVersion)
    return std::string_view(kit::DataJsonReadiness(unit_type, unit_id, kit::LeadingInt64(version))) == kit::kReady;
  return FileExists(path::Join(kit::UnitPath(unit_type, unit_id), "__vbx__"));
}

int64_t TruncatedScore(double score) {
  if (!std::isfinite(score)) return 0;
  const double t = std::trunc(score);
  if (t >= 9.2e18 || t <= -9.2e18) return 0;
  return int64_t(t);
}

std::string OptionalText(const rapidjson::Value* item, const char* name) {
  return reply::HasString(item, name) ? kit::String(item, name) : std::string();
}
int OptionalInt(const rapidjson::Value* item, const char* name) {
  return reply::HasInt(item, name) ? kit::Int(item, name) : 0;
}

bool JoinedFlag(int activity_id, int stage_id) {
  bool joined = false;
  kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table t(db->getHandle(), "vbx_activitylist", vbx_activitylist_fields);
    if (t.open(" activityId == " + std::to_string(activity_id) + " AND stageId == " + std::to_string(stage_id)) &&
        t.recordCount() > 0)
      if (sql::Record* r = t.getRecord(0))
        if (const sql::Value* v = r->getValue("isJoined")) joined = v->asBool();
  });
  return joined;
}

struct Totals {
  double user = 0, full = 0;
};

// One item: its JSON object and its row; true when a saved result matched it.
bool ItemEntry(const rapidjson::Value* item, int index, const rapidjson::Value* cache, int grade,
               kit::JsonWriter& json, tmpl::loop& rows, Totals& totals) {
  const int kind_value = kit::Int(item, "type");
  const ItemKind& kind = KindOf(kind_value);
  const double full = kit::Number(item, "score");
  const std::string name = kit::String(item, "name");
  const std::string res_file = kind.has_res_file ? kit::String(item, "resFile") : std::string();
  const int resource_id = kind_value >= 1 && kind_value <= 9 ? kit::Int(item, "resourceId") : 0;
  const int own_unit_type = OptionalInt(item, "unitType");
  const int model_type = OptionalInt(item, "modelType");
  const std::string submit_url = OptionalText(item, "submitURL");

  bool done = false;
  double saved_score = 0;
  Saved saved;
  if (cache != nullptr)
    for (const rapidjson::Value& result : cache->GetArray())
      if (Matches(result, *item)) {
        saved_score = kit::Number(&result, "userScore");
        saved = SavedValue(kind, result);
        done = true;
      }

  std::string question_ids;
  const rapidjson::Value* ids = kit::ArrayMember(item, "questionIdList");
  std::vector<int64_t> id_values;
  if (ids != nullptr)
    for (const rapidjson::Value& id : ids->GetArray()) {
      id_values.push_back(id.IsInt64() ? id.GetInt64() : 0);
      question_ids += (question_ids.empty() ? "" : ",") + std::to_string(id_values.back());
    }

  json.StartObject();
  if (!id_values.empty()) {
    json.Key("questionIdList").StartArray();
    for (int64_t id : id_values) json.Int(id);
    json.EndArray();
  }
  json.Key("id").Int(kit::Int(item, "id"));
  json.Key("stageId").Int(kit::Int(item, "stageId"));
  json.Key("score").Int(TruncatedScore(full));
  json.Key("name").Text(name);
  json.Key("type").Int(kind_value);
  json.Key("grade").Int(kit::Int(item, "grade"));
  json.Key("num").Int(kit::Int(item, "num"));
  json.Key("createDate").Int(kit::Int64(item, "createDate"));
  json.Key("userScore").Double(saved_score);
  json.Key("trainTimes").Int(kit::Int(item, "trainTimes"));
  json.Key("stageNum").Int(kit::Int(item, "stageNum"));
  json.Key("eventId").Int(kit::Int(item, "eventId"));
  json.Key("background").Text(kit::String(item, "background"));
  json.Key("stageDetailId").Int(kit::Int(item, "stageDetailId"));
  json.Key("uuid").Text(kit::String(item, "uuid"));
  json.Key("resName").Text(OptionalText(item, "resName"));
  json.Key("see").Int(kit::Int(item, "see"));
  json.Key("resFile").Text(res_file);
  json.Key("resourceId").Int(resource_id);
  json.Key("unitType").Int(own_unit_type);
  json.Key("typeName").Text(kit::String(item, "typeName"));
  json.Key("submitURL").Text(submit_url);
  if (kind.picture_type) json.Key("pictureType").Int(OptionalInt(item, "pictureType"));
  if (kind.saved != nullptr) {
    json.Key(kind.saved);
    if (kind.saved_kind == SavedKind::kIntOrText)
      json.Int(saved.number);
    else
      json.Text(saved.text);
  }

  const int unit_type = ItemUnitType(kind, own_unit_type, grade);
  const bool ready = IsReady(kind, unit_type, resource_id, kind_value == 8 ? OptionalText(item, "version") : "");
  json.Key("zipfiletype").Text(ready ? kit::kReady : kit::kNotReady);
  json.Key("beAnswer").Bool(done);
  json.EndObject();

  tmpl::row row;
  row["HW_SUB_CONTENT"] = name;
  row["HW_SUB_NAME"] = Base64EncodeText(name);
  row["HW_SUB_UNIT_SCORE"] = done ? kit::ScoreTextWholeEnds(saved_score) : std::string("?");
  row["HW_SUB_SCORE_TYPE"] = done ? contests::ColourClass(contests::Percent(saved_score, full), 60, 80) : "";
  row["HW_SUB_UNIT_ALLSCORE"] = kit::ScoreTextWholeEnds(full);
  row["HW_SUB_UNIT_ID"] = resource_id;
  row["HW_SUB_UNIT_TYPE"] = unit_type;
  row["HW_SUB_TYPE"] = kind_value;
  row["HW_SUB_UNID_LIID"] = index;
  row["HW_SUB_UNID_ZIPFILE"] = res_file;
  row["HW_SUB_UNID_QUESTIONIDLIST"] = question_ids;
  row["HW_SUB_UNID_SUBMITURL"] = DesEncryptToHex(submit_url);
  row["HW_SUB_UNID_ENCRYPTKEY"] = reply::HasString(item, "encryptKey")
                                      ? DesDecryptFromHex(kit::String(item, "encryptKey"))
                                      : std::string();
  row["HW_SUB_UNID_MODELTYPE"] = model_type;
  row["HW_SUB_UNID_SUBMITEVALMODE"] = OptionalInt(item, "submitEvalMode");
  row["HW_SUB_UNID_LIMITTRAINTIME"] = OptionalInt(item, "limitTrainTime");
  if (kind.button != Button::kNone) {
    const bool start = kind.button == Button::kAnswer || ready;
    const char* label = !start ? kDownload : done ? kRedo : kind.label;
    if (start && !done && kind.label == nullptr)
      label = model_type == 1 ? "练习模式" : model_type == 2 ? "考试模式" : nullptr;
    row["HW_SUB_BASIC_TYPE"] = start ? "kydsdoModeBtn" : "kydsdownloadModeBtn";
    if (label != nullptr) row["HW_SUB_UNID_ANSWERNAME"] = label;
    row["HW_SUB_SPAN_TYPE"] = "";
  }
  rows.push_back(std::move(row));
  totals.user += saved_score;
  totals.full += full;
  return done;
}

}  // namespace

std::string MainTrainingKydsHolidayLevel2Page::Render(const std::string& query) {
  const kit::Query q(query);
  const std::string& stage_text = q.Text("stageId");
  const std::string& event_text = q.Text("eventId");
  const int stage_id = q.Int("stageId");
  const int activity_id = q.Int("activityId");
  tmpl::html_template page(template_path);
  std::string tips;
  kit::JsonWriter json;
  json.StartArray();

  page["IS_JOINED"] << JoinedFlag(activity_id, stage_id);

  const std::string local_time = runner::LocalTimeString();
  const std::string session_key = std::to_string(runner::SessionKey());
  const std::string grade_text = GradeNumberText();
  const int grade = kit::LeadingInt(grade_text);

  httpclient_activityStageRequest stage_request(runner::ServerUrl());
  stage_request.setParams(session_key, local_time, runner::ActivityResUrl(), stage_text, grade_text);
  if (stage_request.excuteRequest()) {
    rapidjson::Document stage_reply;
    kit::ParseJson(stage_request.getResponse(), stage_reply);
    if (!stage_request.isSuccess()) {
      if (reply::HasString(&stage_reply, "msg") && reply::HasBool(&stage_reply, "success") &&
          !kit::Bool(&stage_reply, "success"))
        tips = kit::String(&stage_reply, "msg");
      page["UNIT_ALLANSWER"] << true;
    } else {
      httpclient_activityEventRequest cache_request(runner::ServerUrl());
      cache_request.setParams(session_key, local_time, runner::ActivityStageCacheQueryUrl(), stage_text, event_text);
      rapidjson::Document cache_reply;
      const rapidjson::Value* cache = nullptr;
      if (cache_request.excuteRequest() && cache_request.isSuccess() &&
          kit::ParseJson(cache_request.getResponse(), cache_reply))
        cache = kit::ArrayMember(&cache_reply, "stageDetailList");

      if (const rapidjson::Value* items = kit::ArrayMember(&stage_reply, "stageDetailList")) {
        Totals totals;
        tmpl::loop rows;
        bool all_done = true;
        json.StartObject().Key("stageDetailList").StartArray();
        int index = 0;
        for (const rapidjson::Value& item : items->GetArray())
          all_done = ItemEntry(&item, index++, cache, grade, json, rows, totals) && all_done;
        json.EndArray().EndObject();
        page["UNIT_SUB_INFO"] = std::move(rows);
        // Submit state and totals. All answered: every item matched a saved result.
        page["UNIT_SPAN_TYPE"] << "";
        page["UNIT_SUBMIT_TYPE"] << (cache ? "kydsSubmitBtn" : "kydsSubmitdisableBtn");
        page["UNIT_SUBMIT_DISABLED"] << (cache ? "" : "disabled");
        all_done = all_done && cache != nullptr;
        page["UNIT_SUBMIT_NAME"] << (cache == nullptr || all_done ? "确认提交" : "暂存");
        page["UNIT_ALLANSWER"] << all_done;
        if (cache != nullptr) {
          page["UNIT_USER_ALLSCORE"] << kit::ScoreTextWholeEnds(totals.user);
          page["UNIT_ALLSCORE_TYPE"] << contests::ColourClass(contests::Percent(totals.user, totals.full), 60, 80, true);
        } else {
          page["UNIT_USER_ALLSCORE"] << "?";
          page["UNIT_ALLSCORE_TYPE"] << "";
        }
        page["UNIT_ALLSCORE"] << kit::ScoreTextWholeEnds(totals.full);
      }
    }
  }
  json.EndArray();
  kit::StorePageData(page, "JSON_STR", kItemsKey, json.str(), "[]");
  page["UNIT_CURRENTINDEX"] << q.Text("currentIndex");
  page["UNIT_LOCKTYPE"] << q.Int("lockType");
  page["UNIT_HAVEDONE"] << q.Int("haveDone");
  page["STAGE_ID"] << stage_id;
  page["ACTIVITY_ID"] << activity_id;
  page["RESGROUP_ID"] << q.Int("resGroupId");
  page["STAGE_UNITID"] << q.Int("unitstageId");
  page["PICTURETYPE"] << q.Int("pictureType");
  page["USER_ID"] << runner::CurrentUserId();
  page["STAGE_TIPS"] << tips;
  page["UNIT_EVENTID"] << event_text;
  return page.process();
}
