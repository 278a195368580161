// The homework that is over (submitted, or past its deadline): the list with a nested row per
// shown unit, and the flat rework list with the caller's chosen task.
#include "vbxclient/voxbee/pages/homework/homework_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/scores.h"
#include "vbxclient/voxbee/pages/kit/tasks.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/service_request.h"

namespace {

using homework::Bool;
using homework::Int32;
using homework::Int64;
using homework::Text;

// The package address of a unit of type 41 or 42: remote as it is, else on the resource host.
std::string RemoteZipFile(const std::string& zip) {
  const std::string decided = homework::DecideRemoteZip(zip);
  if (runner::IsRemoteUnitResource()) return decided;
  return JoinUrl(runner::ResourceHost(), decided);
}

void ListRow(const sql::Record* t, tmpl::row& row, bool hidden) {
  const bool submitted = Bool(t, "isSubmit");
  const int task_type = Int32(t, "taskType");
  std::string comment = Text(t, "resultRemark");
  XmlEscape(comment);
  row["HW_TASK_ID"] = Int32(t, "taskId");
  row["HW_TASK_TYPE"] = task_type;
  row["HW_F_TIME"] = FormatTimestamp14Short(Text(t, "ftime"));
  row["HW_E_TIME"] = FormatTimestamp14Short(Text(t, "etime"));
  row["HW_COMMENT"] = comment.empty() ? "无" : comment;
  int shown = 0, shown12 = 0, shown13 = 0;
  int64_t correction = 0;
  std::string ids12, ids13;
  const bool allow_hidden_msg = Int64(t, "allowShowScore") == 0;
  tmpl::loop units;
  rapidjson::Document list;
  const std::string unit_list = Text(t, "unitList");
  if (!unit_list.empty() && kit::ParseJson(unit_list, list) && list.IsArray()) {
    for (rapidjson::SizeType index = 0; index < list.Size(); ++index) {
      const rapidjson::Value& u = list[index];
      tmpl::row unit;
      const int type = kit::Int(&u, "unitType");
      const int action = kit::Int(&u, "actionType");
      std::string content = kit::String(&u, "content");
      if (type == 51) {
        content = Text(t, "title");
        unit["HW_ACTION"] = action;
      }
      if (type == 71) correction = kit::Int(&u, "correctState");
      if (kit::HasString(&u, "questionIds")) {
        if (type == 12) ids12 = kit::String(&u, "questionIds");
        if (type == 13) ids13 = kit::String(&u, "questionIds");
      }
      if (kit::HasString(&u, "resultOutId")) unit["HW_QUERYCODE"] = kit::String(&u, "resultOutId");
      if (type == 41 || type == 42) unit["HW_ZIP_FILE"] = RemoteZipFile(kit::String(&u, "zipFile"));
      if (type == 21 || type == 22) unit["HW_ZIP_FILE"] = kit::String(&u, "zipFile");
      if ((type == 12 && shown12 > 0) || (type == 13 && shown13 > 0)) continue;
      const std::string paper = kit::String(&u, "paperId");
      row["HW_UNIT_ID"] = kit::Int(&u, "unitId");
      row["HW_UNIT_TYPE"] = type;
      if (type == 13) {
        ++shown13;
        row["HW_UNIT_QUESTIONW"] = ids13;
      }
      if (type == 12) {
        ++shown12;
        row["HW_UNIT_QUESTIONL"] = ids12;
      }
      row["HW_OBJ_ID"] = paper;
      content = kit::DisplayContent(content, kit::String(&u, "unitName"));
      ++shown;
      std::string sub = content;
      if (type == 51) sub = action >= 1 && action <= 7 ? std::string(kit::UnitActionName(action)) : kit::kUnnamed;
      if (index == 0) row["HW_CONTENT"] = type == 51 && !(action >= 1 && action <= 7) ? kit::kUnnamed : content;
      unit["HW_SUB_CONTENT"] = sub;
      unit["HW_UNIT_ID"] = kit::Int(&u, "unitId");
      unit["HW_UNIT_TYPE"] = type;
      unit["HW_OBJ_ID"] = paper;
      unit["HW_IS_MSG"] = allow_hidden_msg ? 1 : 0;
      if (submitted) {
        const std::string score = kit::ScoreText(kit::Number(&u, "score"));
        unit["HW_SUB_UNIT_SCORE"] = hidden ? " " : score;
        if (type == 51) {
          if (action == 1 || action == 2) {
            unit["HW_SUB_UNIT_SCORE"] = "已完成";
            unit["HW_ROKT"] = true;
          } else if (!runner::IsRealTimeEvalMode()) {
            unit["HW_SUB_UNIT_SCORE"] = allow_hidden_msg ? "已完成" : score;
          }
        }
      }
      units.push_back(std::move(unit));
      row["HW_REWORDW"] = !submitted;
    }
  }
  row["HOME_WORK_SUB_INFO"] = std::move(units);
  row["HW_REWORD"] = !submitted;
  row["HW_CORRECTREAD"] = Int64(t, "correctRead") == 0 && task_type == 7 && submitted;
  if (task_type == 7 && correction < 2 && submitted) {
    row["HW_SHOWCORRECT"] = true;
    row["HW_ITEM_HAS_SUB"] = false;
  } else {
    row["HW_ITEM_HAS_SUB"] = shown != 0;
  }
  row["HW_SIZE"] = shown;
  std::string sum;
  if (submitted) {
    sum = shown == 0 ? "-" : Text(t, "taskScore");
    if (hidden) sum = "完成";
  }
  row["HW_SUM_SCORE"] = sum;
  if (task_type == 7) row["HW_ZWPG"] = true;
}

void ReworkRow(const sql::Record* t, tmpl::row& row, bool hidden) {
  const bool submitted = Bool(t, "isSubmit");
  row["HW_F_TIME"] = FormatTimestamp14Short(Text(t, "ftime"));
  row["HW_E_TIME"] = FormatTimestamp14Short(Text(t, "etime"));
  row["HW_TASK_ID"] = Int32(t, "taskId");
  rapidjson::Document list;
  const std::string unit_list = Text(t, "unitList");
  if (!unit_list.empty() && kit::ParseJson(unit_list, list) && list.IsArray()) {
    row["HW_SIZE"] = int(list.Size());
    const rapidjson::Value* first = list.Empty() ? nullptr : &list[0];
    std::string content = kit::String(first, "content");
    if (kit::Int(first, "unitType") == 51) content = Text(t, "title");
    row["HW_CONTENT"] = kit::DisplayContent(content, kit::String(first, "unitName"));
  } else {
    row["HW_SIZE"] = 0;
  }
  row["HW_REWORD"] = !submitted;
  row["HW_SUM_SCORE"] = submitted ? (hidden ? std::string("完成") : Text(t, "taskScore")) : std::string();
}

}  // namespace

std::string RenderOverdueHomework(const path::FsPath& template_path, const std::string& query, int rework) {
  const int chosen = rework ? kit::Query(query).Int("taskId") : 0;
  tmpl::html_template page(template_path);
  tmpl::loop loop;
  bool listed = false;
  const bool read = kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table tasks = homework::UserTable(db, "vbx_tasklist", vbx_tasklist_fields);
    if (!tasks.exists() || !tasks.open("", "ftime DESC") || tasks.recordCount() == 0) return;
    listed = true;
    const int64_t now = kit::NowLocalSeconds();
    const bool real_time = runner::IsRealTimeEvalMode();
    int count = 0;
    for (int i = 0; i < tasks.recordCount(); ++i) {
      const sql::Record* t = tasks.getRecord(i);
      if (kit::TaskStateAt(Text(t, "etime"), Bool(t, "isSubmit"), now) != kit::TaskState::kOver) continue;
      const bool hidden = !real_time && Int64(t, "allowShowScore") == 0;
      tmpl::row row;
      row["HW_ID"] = ++count;
      if (rework)
        ReworkRow(t, row, hidden);
      else
        ListRow(t, row, hidden);
      loop.push_back(std::move(row));
    }
  });
  if (read && listed) page["HOMEWORK_INFO"] = std::move(loop);
  if (rework) page["TASKID_0"] << chosen;
  return page.process();
}
