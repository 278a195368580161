// One homework task with a row per unit: names, package address and readiness, the stored
// answers, the unit's action status and its scores. "homework_detail_buz.tpl" is the variant
// page; the differences are the rows of kVariants.
#include <map>
#include <utility>

#include "vbxclient/voxbee/pages/homework/homework_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/scores.h"
#include "vbxclient/voxbee/pages/kit/tasks.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/unit_maps.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/service_request.h"

namespace {

using homework::Bool;
using homework::Double;
using homework::Int32;
using homework::Int64;
using homework::IsNull;
using homework::Text;

// What the two templates do differently.
struct Variant {
  bool order_type_up_front;   // the user's order type read once with the task
  bool reads_submission;      // isSubmit and allowShowScore read, TASK_IS_SUBMIT set
  bool skips_action_4;        // result rows of a type other than 51 with actionType 4 skipped
  bool visibility_rules;      // question-set scores by the visibility rules, not always hidden
  bool shared_set_key;        // results and units of types 14 and 31 keyed by 0
};
constexpr Variant kVariants[] = {
    {false, false, false, false, false},  // homework_detail.tpl
    {true, true, true, true, true},       // homework_detail_buz.tpl
};

constexpr double kHidden = 999.0;
constexpr double kDoneFrom = 900.0;
constexpr const char* kButtonNames[] = {"未知", "观看", "观看", "朗读", "做题", "朗读", "进入练习", "进入练习"};

bool IsQuestionSet(int type) { return type == 12 || type == 13 || type == 14 || type == 31; }

std::string Key(int id, int type) { return std::to_string(id) + "_" + std::to_string(type); }

struct Task {
  int id = 0;
  int type = 0;
  bool submitted = false;
  int64_t allow_show_score = 0;
};

// The task's results: (key, action) to the score shown; the carried sendData and fileNo.
struct Results {
  std::map<std::pair<std::string, int>, double> scores;
  std::string send_data;
  int64_t file_no = 0;
};

void ReadResults(sql::Database* db, const Task& task, const Variant& v, int eval_state, int order_type,
                 Results& out) {
  sql::Table table = homework::UserTable(db, "vbx_resultlist", vbx_resultlist_fields);
  if (!table.exists() || !table.open("objId == " + sql::intToStr(task.id))) return;
  for (int i = 0; i < table.recordCount(); ++i) {
    const sql::Record* r = table.getRecord(i);
    const int unit_id = Int32(r, "unitId");
    const int type = Int32(r, "type");
    int action = Int32(r, "actionType");
    if (!IsNull(r, "fileNo")) out.file_no = Int64(r, "fileNo");
    if (!IsNull(r, "sendData")) out.send_data = Text(r, "sendData");
    const int64_t record_id = Int64(r, "recordId");
    if (type != 51 && action == 4 && v.skips_action_4) continue;
    if (type != 51 && (action < 0 || action > 2)) action = 0;
    const double raw = Double(r, "fraction");
    double score = eval_state == 1 ? kHidden : raw;
    if (!v.visibility_rules && IsQuestionSet(type)) score = kHidden;
    if (v.visibility_rules && type != 51) {
      const bool counted = type == 0 || type == 1 || type == 12 || type == 13 || type == 14 || type == 21 ||
                           type == 22 || type == 31 || type == 41 || type == 42;
      if (order_type != 0) {
        if (type == 0 || type == 1 || type == 21 || type == 22 || type == 41 || type == 42)
          score = raw;
        else if (IsQuestionSet(type))
          score = task.submitted ? raw : kHidden;
      } else if (counted) {
        int64_t stamp = 0;
        if (ParseTimestamp14(Text(r, "taskTime"), stamp) && task.allow_show_score != 0)
          score = task.submitted ? raw : kHidden;
      }
    }
    const int key_id = type == 51 ? task.id : (v.shared_set_key && (type == 14 || type == 31) ? 0 : unit_id);
    if (type == 51 && record_id <= 0) continue;
    out.scores.emplace(std::make_pair(Key(key_id, type), action), score);
  }
}

// The unit's action status and its first score-slot status.
std::pair<const char*, const char*> ActionStatus(int type, int action, int task_type) {
  switch (type) {
    case 0: return action == 1 ? std::pair{"action_1", "c1_defen"}
                   : action == 2 ? std::pair{"action_2", "c2_defen"}
                                 : std::pair{"action_1_2", "c1_2_defen"};
    case 1: return action == 1 ? std::pair{"action_3", "c1_defen"}
                   : action == 2 ? std::pair{"action_4", "c2_defen"}
                                 : std::pair{"action_3_4", "c1_2_defen"};
    case 41:
    case 42: return {"action_41", "c2_defen"};
    case 31: return {"action_31", "c0_defen"};
    case 21: return {"action_21", "c2_defen"};
    case 22: return {"action_21", "c3_defen"};
    case 13: return {"action_13", "c0_defen"};
    case 12: return {task_type == 1 ? "action_31" : "action_12", "c0_defen"};
    case 14: return {"action_31", "c0_defen"};
    case 71: return {"action_7", "c0_defen"};
    case 51: return {"action_8", action == 4 ? "c0_defen" : "c1_defen"};
    default: return {"action_0", "c0_defen"};
  }
}

std::string Shown(double s) { return s < kDoneFrom ? kit::ScoreText(s) : "完成"; }

// The state and score cells of one unit.
void StateAndScores(sql::Database* db, tmpl::row& row, const rapidjson::Value& unit, const Task& task,
                    const Variant& v, const Results& results) {
  const int unit_id = kit::Int(&unit, "unitId");
  const int type = kit::Int(&unit, "unitType");
  const int action = kit::Int(&unit, "actionType");
  const auto [status, defen] = ActionStatus(type, action, task.type);
  row["UNIT_ACTIONTYPE_STATUS"] = status;
  row["UNIT_DEFEN_STATUS"] = defen;
  if (type == 51) {
    row["UNIT_BTN_NAME"] = action >= 1 && action <= 7 ? kButtonNames[action] : "进入练习";
    row["ACTION_LEVEL"] = action;
  }
  const std::string unit_key = Key(v.shared_set_key && (type == 14 || type == 31) ? 0 : unit_id, type);
  const std::string task_key = Key(task.id, type);
  row["UNIT_DISP_SCORE0"] = "";
  row["UNIT_DISP_SCORE1"] = "";
  row["UNIT_DISP_SCORE2"] = "";
  bool mark[3] = {false, false, false};
  auto find = [&](const std::string& key, int a) -> const double* {
    auto it = results.scores.find({key, a});
    return it == results.scores.end() ? nullptr : &it->second;
  };
  if (type == 51) {
    kit::Guarded([&] {
      sql::Table local = homework::UserTable(db, "vbx_pictureBookLocalRecord", vbx_pictureBookLocalRecord_fields);
      if (!local.exists() ||
          !local.open("bookId = " + sql::intToStr(task.id) + " AND level = " + sql::intToStr(action)))
        return;
      for (int i = 0; i < local.recordCount(); ++i) {
        const int64_t level = Int64(local.getRecord(i), "level");
        if (level == 3 || level == 5) row["UNIT_DISP_SCORE1"] = "未完成";
        if (level == 4) row["UNIT_DISP_SCORE0"] = "未完成";
      }
      if (local.recordCount() > 0) mark[1] = true;
    });
    if (const double* s = find(task_key, action)) {
      const int order_type = runner::CurUserOrderType();
      if (action == 1 || action == 2) {
        row["UNIT_DISP_SCORE1"] = "已完成";
      } else if (action == 3 || action == 5) {
        if (order_type == 0) {
          row["UNIT_DISP_SCORE1"] = "已完成";
        } else {
          row["UNIT_DISP_SCORE1"] = kit::ScoreText(*s);
          const double total = kit::IsFloat(&unit, "totalScore") ? kit::Number(&unit, "totalScore") : 0.0;
          row["UNIT_TOTAL_SCORE1"] = FormatString("/%.1f", total) + "分";
        }
      } else if (action == 4) {
        row["UNIT_DISP_SCORE0"] = "已完成";
      }
      mark[action == 4 ? 0 : 1] = true;
    }
  }
  const double* s0 = find(unit_key, 0);
  if (s0 != nullptr && action == 0) {
    if (type == 10 || type == 71) {
      row["UNIT_DISP_SCORE0"] = "完成";
    } else if (type == 21 || type == 41 || type == 42) {
      row["UNIT_DISP_SCORE2"] = Shown(*s0);
    } else if (type == 22) {
      if (*s0 < kDoneFrom) {
        rapidjson::Document d;
        std::string uuid;
        if (kit::ParseJson(results.send_data, d)) uuid = kit::String(&d, "selectName");
        row["UNIT_RESULTUUID"] = uuid;
        row["UNIT_RESULTUUID_SHOW"] = uuid.empty() ? 0 : 1;
      } else {
        row["UNIT_RESULTUUID_SHOW"] = 0;
      }
      row["UNIT_DISP_SCORE3"] = Shown(*s0);
    } else {
      row["UNIT_DISP_SCORE0"] = Shown(*s0);
    }
    mark[0] = true;
  } else {
    if (const double* s1 = find(unit_key, 1); s1 != nullptr && action == 1) {
      row["UNIT_DISP_SCORE1"] = Shown(*s1);
      mark[1] = true;
    }
    if (const double* s2 = find(unit_key, 2); s2 != nullptr && action == 2) {
      row["UNIT_DISP_SCORE2"] = Shown(*s2);
      mark[2] = true;
    }
  }
  if (!mark[0] && !mark[1] && !mark[2]) {
    row["UNIT_DEFEN_STATUS"] = "none_defen";
    row["TASK_CANSUBMIT"] = 0;
  } else {
    row["TASK_CANSUBMIT"] = 1;
  }
  auto unfinished = [&] {
    row["UNIT_DISP_SCORE1"] = "未完成";
    row["TASK_CANSUBMIT"] = 0;
    row["UNIT_DEFEN_STATUS"] = "c1_defen";
  };
  if (type == 42) {
    kit::Guarded([&] {
      sql::Table temp = homework::UserTable(db, "vbx_cartoonTempData", vbx_cartoonTempData_fields);
      if (!temp.exists() || !temp.open("unitId == " + sql::intToStr(unit_id) + " AND type == " +
                                       sql::intToStr(type) + " AND objId == " + sql::intToStr(task.id)))
        return;
      if (temp.recordCount() > 0 && !Text(temp.getRecord(0), "detailList").empty()) unfinished();
    });
  }
  if (type == 22) {
    row["UNIT_TEMPQUESTIONCONTENT"] = results.send_data;
    row["UNIT_TEMPACTIONID"] = results.file_no;
    if (results.file_no != 0 && results.file_no != 1 && results.file_no != 6666 && !results.send_data.empty())
      unfinished();
  }
}

// The entries of one question list, written with the JSON writer (a quote in an answer stays
// inside its string).
void AnswerEntries(kit::JsonWriter& w, const rapidjson::Value* list, int unit_type) {
  if (list == nullptr || !list->IsArray()) return;
  for (const rapidjson::Value& q : list->GetArray()) {
    const int multi = kit::Int(&q, "multiQuestion");
    auto entry = [&](const rapidjson::Value& e) {
      w.StartObject().Key("questionId").Text(kit::String(&e, "objId")).Key("userAnswer").Text(kit::String(&e, "selectName"));
      w.EndObject();
    };
    if (multi == 0 || unit_type == 12 || unit_type == 13) entry(q);
    if (multi == 1)
      if (const rapidjson::Value* sub = kit::ArrayMember(&q, "objlist"))
        for (const rapidjson::Value& e : sub->GetArray()) entry(e);
  }
}

}  // namespace

// The answers the user gave in a unit as a JSON array; a single blank when there are none.
std::string BuildAnswerRecord(int unit_id, int unit_type, int task_id) {
  if (!IsQuestionSet(unit_type)) return " ";
  sql::Database* db = kit::OpenUserDatabase();
  if (db == nullptr) return " ";
  sql::Table table = homework::UserTable(db, "vbx_resultlist", vbx_resultlist_fields);
  if (!table.exists()) return " ";
  if (!table.open("objId == " + sql::intToStr(task_id) + " AND type == " + sql::intToStr(unit_type) +
                  " AND unitId == " + sql::intToStr(unit_id) + " ORDER BY taskTime DESC") ||
      table.recordCount() == 0)
    return " ";
  rapidjson::Document d;
  if (!kit::ParseJson(Text(table.getRecord(0), "sendData"), d) || !d.IsObject()) return " ";
  const rapidjson::Value* outer = kit::ArrayMember(&d, "objlist");
  const rapidjson::Value* list =
      outer != nullptr && !outer->Empty() ? kit::ArrayMember(&(*outer)[0], "objlist") : nullptr;
  kit::JsonWriter w;
  w.StartArray();
  AnswerEntries(w, list, unit_type);
  w.EndArray();
  return w.str();
}

std::string RenderHomeworkDetail(const path::FsPath& template_path, const std::string& query, int buz) {
  const Variant& v = kVariants[buz ? 1 : 0];
  const kit::Query q(query);
  const std::string resource_base = runner::ResourceHost();
  tmpl::html_template page(template_path);
  Task task;
  task.id = q.Int("taskId");
  page["TASK_ID"] << task.id;
  bool task_read = false;
  const int eval_state = runner::IsRealTimeEvalMode() ? 0 : 1;
  page["EVAL_STATE"] << eval_state;
  kit::Guarded([&] {
    sql::Database* db = runner::UserDatabase();
    page["USERID"] << runner::CurrentUserId();
    const int order_type = v.order_type_up_front ? runner::CurUserOrderType() : 0;
    if (db == nullptr || !db->isOpen()) return;
    sql::Table tasks = homework::UserTable(db, "vbx_tasklist", vbx_tasklist_fields);
    if (!tasks.exists() || !tasks.open("taskId == " + sql::intToStr(task.id)) || tasks.recordCount() == 0) return;
    task_read = true;
    const sql::Record* t = tasks.getRecord(0);
    std::string remark = Text(t, "remark");
    XmlEscape(remark);
    task.type = Int32(t, "taskType");
    page["TASK_FTIME"] << FormatTimestamp14Short(Text(t, "ftime"));
    page["TASK_ETIME"] << FormatTimestamp14Short(Text(t, "etime"));
    page["TASK_REMARK"] << remark;
    page["TASK_SENDDAT"] << Text(t, "sendDat");
    if (v.reads_submission) {
      task.submitted = Bool(t, "isSubmit");
      task.allow_show_score = Int64(t, "allowShowScore");
      page["TASK_IS_SUBMIT"] << task.submitted;
    }
    page["PAPERID"] << 0;
    page["TASKTYPE"] << task.type;
    page["SHOWCORRECT"] << Int64(t, "showCorrect");
    if (task.type == 5) page["HUIOBEN_SUB_TITLE"] << Text(t, "title");
    Results results;
    ReadResults(db, task, v, eval_state, order_type, results);
    rapidjson::Document units;
    const std::string unit_list = Text(t, "unitList");
    if (unit_list.empty() || !kit::ParseJson(unit_list, units) || !units.IsArray()) {
      page["UNIT_INFO"] = tmpl::loop();
      return;
    }
    std::string listen_ids, write_ids;
    for (const rapidjson::Value& u : units.GetArray()) {
      if (!kit::HasString(&u, "questionIds")) continue;
      if (kit::Int(&u, "unitType") == 12) listen_ids = kit::String(&u, "questionIds");
      if (kit::Int(&u, "unitType") == 13) write_ids = kit::String(&u, "questionIds");
    }
    page["QUESTIONIDSLISTEN"] << listen_ids;
    page["QUESTIONIDSWRITE"] << write_ids;
    int listen_count = 0, write_count = 0;
    tmpl::loop loop;
    for (const rapidjson::Value& u : units.GetArray()) {
      const int unit_id = kit::Int(&u, "unitId");
      const int type = kit::Int(&u, "unitType");
      const int action = kit::Int(&u, "actionType");
      const int question_count = kit::Int(&u, "questionCount");
      std::string record;
      if (type == 14 || type == 31 || (type == 12 && listen_count == 0) || (type == 13 && write_count == 0))
        record = UrlEncode(BuildAnswerRecord(unit_id, type, task.id));
      if (type == 12) ++listen_count;
      if (type == 13) ++write_count;
      if ((type == 12 || type == 13) && question_count == 0) continue;
      // Each unit's row holds only its own cells.
      tmpl::row row;
      row["HAS_LESSON_NO"] = kit::Member(&u, "lessonNo") != nullptr;
      row["LESSON_NO"] = kit::String(&u, "lessonNo");
      if (kit::HasString(&u, "paperId") && !kit::String(&u, "paperId").empty())
        page["PAPERID"] << kit::String(&u, "paperId");
      std::string zip_file = kit::String(&u, "zipFile");
      const std::string key = kit::HasString(&u, "paramData") ? DesDecryptFromHex(kit::String(&u, "paramData")) : "";
      std::string name = kit::OrUnnamed(kit::String(&u, "unitName"));
      if (type == 12 || type == 13 || type == 14) name += FormatString(" 共%d题", question_count);
      if (type == 51 && action >= 1 && action <= 7) name = std::string(kit::UnitActionName(action));
      if (type == 12) row["QUESTION_IDS"] = listen_ids;
      if (type == 13) row["QUESTION_IDS"] = write_ids;
      row["UNIT_ENCRYPTKEY"] = key;
      row["UNIT_ID"] = unit_id;
      row["UNIT_TYPE"] = type;
      row["UNIT_NAME"] = name;
      row["CONTENT"] = kit::String(&u, "content");
      row["LESSON_NO"] = kit::String(&u, "lessonNo");
      row["OBJ_ID"] = task.id;
      if (IsQuestionSet(type)) row["ANSWER_RECORD"] = EscapeJsonText(record);
      if (type == 41 || type == 42) zip_file = homework::DecideRemoteZip(zip_file);
      const bool as_is = type == 22 || ((type == 41 || type == 42) && runner::IsRemoteUnitResource());
      row["UNIT_ZIPFILE"] = as_is ? zip_file : JoinUrl(resource_base, zip_file);
      bool ready = runner::IsUnitZipFileReady(type, unit_id);
      if (type == 22 && !ready) ready = DirectoryExists(kit::UnitPath(type, unit_id));
      const bool always = type == 0 || type == 1 || type == 12 || type == 13 || type == 14 || type == 31 ||
                          type == 51 || type == 71;
      row["UNIT_ZIP_STATUS"] = ready || always ? "already_zipfile" : "none_zipfile";
      StateAndScores(db, row, u, task, v, results);
      loop.push_back(std::move(row));
    }
    page["UNIT_INFO"] = std::move(loop);
  });
  if (!task_read) page["TASK_NORESULT"] << "noresult";
  return page.process();
}
