// The open and the finished homework as tree grids: a task row followed by its unit rows, left in
// the page-data store for the page script.
#include <map>
#include <unordered_map>
#include <utility>

#include "vbxclient/voxbee/pages/homework/homework_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/scores.h"
#include "vbxclient/voxbee/pages/kit/tasks.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

using homework::Bool;
using homework::Double;
using homework::Int32;
using homework::Text;

// The unit key of the result maps: unit id (0 for types 14 and 31), "_", unit type.
std::string UnitKey(int unit_id, int unit_type) {
  return std::to_string(unit_type == 14 || unit_type == 31 ? 0 : unit_id) + "_" + std::to_string(unit_type);
}

using ScoreMap = std::map<std::pair<std::string, int>, double>;

// The score maps of every task, by task id, from one read of the result table.
std::unordered_map<int64_t, ScoreMap> ReadScores(sql::Database* db) {
  std::unordered_map<int64_t, ScoreMap> scores;
  sql::Table results = homework::UserTable(db, "vbx_resultlist", vbx_resultlist_fields);
  if (!results.exists()) return scores;
  // Row by row in table order, only the cells the maps need; a task's rows are those whose objId
  // equals its id (an integral number), as "objId == ?" finds them.
  static constexpr std::string_view kColumns[] = {"objId", "unitId", "type", "actionType", "fraction"};
  results.scanColumnsBound(kColumns, "objId == CAST(objId AS INTEGER)", {}, [&](const sql::Row& r) {
    int part = int(r.asInteger(3));
    if (part > 2 || part < 0) part = 0;
    const int unit_id = int32_t(uint32_t(r.asInteger(1)));
    const int type = int32_t(uint32_t(r.asInteger(2)));
    scores[r.asInteger(0)].emplace(std::make_pair(UnitKey(unit_id, type), part), r.asDouble(4));
  });
  return scores;
}

// The first remark of every task (in table order), by task id, from one read of the remark table.
std::unordered_map<int64_t, std::string> ReadRemarks(sql::Database* db) {
  std::unordered_map<int64_t, std::string> remarks;
  sql::Table table = homework::UserTable(db, "vbx_taskremark", vbx_taskremark_fields);
  if (!table.exists()) return remarks;
  table.scanBound("taskId == CAST(taskId AS INTEGER)", {}, [&](const sql::Row& r) {
    const sql::Value content = r.getValue("content");
    remarks.try_emplace(r.asInteger("taskId"), content.isNull() ? std::string() : content.asString());
  });
  return remarks;
}

// The unit's score text; adds what it found to the sum and its parts to the count.
std::string UnitScore(const ScoreMap& scores, const rapidjson::Value& unit, double& sum, int& parts) {
  const int type = kit::Int(&unit, "unitType");
  const int action = kit::Int(&unit, "actionType");
  const std::string key = UnitKey(kit::Int(&unit, "unitId"), type);
  auto look = [&](int part, std::string& text) {
    auto it = scores.find({key, part});
    if (it == scores.end()) {
      text += "0.0";
      return;
    }
    sum += it->second;
    text += kit::ScoreText(it->second);
  };
  parts += (type == 0 || type == 1) && action != 1 && action != 2 ? 2 : 1;
  std::string text;
  if (type != 0 && type != 1) {
    look(0, text);
    return text;
  }
  if (action == 0 || action == 1) look(1, text);
  if (action == 0) text += "    ";
  if (action == 0 || action == 2) look(2, text);
  return text;
}

}  // namespace

std::string RenderHomeworkGrid(const path::FsPath& template_path, const std::string&, int history) {
  tmpl::html_template page(template_path);
  const bool may_hide = history && !runner::IsRealTimeEvalMode();
  // The grid: each task row written after its unit rows are known (its score comes last).
  std::string json = "[";
  int first_task = 0;
  kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table tasks = homework::UserTable(db, "vbx_tasklist", vbx_tasklist_fields);
    // "+": sorted as read, not along the task index (which would turn the order of equal ids).
    if (!tasks.exists() || !tasks.open(history ? "" : "isSubmit == 0", "+taskId DESC") || tasks.recordCount() == 0)
      return;
    const std::unordered_map<int64_t, ScoreMap> all_scores = history ? ReadScores(db) : decltype(all_scores)();
    const std::unordered_map<int64_t, std::string> remarks = history ? ReadRemarks(db) : decltype(remarks)();
    const ScoreMap none;
    const int64_t now = kit::NowLocalSeconds();
    int task_count = 0;
    int rows = 0;
    rapidjson::Document units;
    for (int i = 0; i < tasks.recordCount(); ++i) {
      const sql::Record* t = tasks.getRecord(i);
      const bool submitted = Bool(t, "isSubmit");
      const kit::TaskState state = kit::TaskStateAt(Text(t, "etime"), submitted, now);
      if (state != (history ? kit::TaskState::kOver : kit::TaskState::kOpen)) continue;
      const int task_id = Int32(t, "taskId");
      ++task_count;
      const int position = rows++;
      if (!history && task_count == 1) first_task = task_id;
      const bool hide = may_hide && homework::Int64(t, "allowShowScore") == 0;
      const auto found = all_scores.find(task_id);
      const ScoreMap& scores = found == all_scores.end() ? none : found->second;
      double sum = 0;
      int parts = 0;
      kit::JsonWriter unit_rows;
      unit_rows.StartArray();
      const std::string unit_list = Text(t, "unitList");
      if (!unit_list.empty() && kit::ParseJson(unit_list, units) && units.IsArray()) {
        for (const rapidjson::Value& u : units.GetArray()) {
          unit_rows.StartObject().Key("id").Text(std::to_string(++rows)).Key("taskId").Int(task_id);
          unit_rows.Key("indent").Int(1).Key("parent").Int(position).Key("rowNo").Text("");
          unit_rows.Key("ftime").Text("").Key("etime").Text("");
          unit_rows.Key("content").Text(kit::OrUnnamed(kit::String(&u, "content")));
          unit_rows.Key("unitName").Text(kit::OrUnnamed(kit::String(&u, "unitName")));
          if (history) {
            const std::string score = UnitScore(scores, u, sum, parts);
            unit_rows.Key("unitScore").Text(hide ? " " : score).Key("taskScore").Text("").Key("taskRemark").Text("");
          } else {
            unit_rows.Key("detail").Text("");
          }
          unit_rows.EndObject();
        }
      }
      unit_rows.EndArray();
      kit::JsonWriter task;
      task.StartObject().Key("id").Text(std::to_string(position + 1)).Key("taskId").Int(task_id);
      task.Key("indent").Int(0).Key("parent").Null().Key("rowNo").Text(std::to_string(task_count));
      task.Key("ftime").Text(FormatTimestamp14Short(Text(t, "ftime")));
      task.Key("etime").Text(FormatTimestamp14Short(Text(t, "etime")));
      task.Key("content").Text("").Key("unitName").Text("");
      if (history) {
        const auto noted = remarks.find(task_id);
        std::string remark = noted == remarks.end() ? std::string() : noted->second;
        XmlEscape(remark);
        std::string score = "补做";
        if (submitted) score = hide ? "完成" : parts < 1 ? "-" : kit::ScoreText(sum / parts);
        task.Key("unitScore").Text("").Key("taskRemark").Text(remark).Key("taskScore").Text(score);
      } else {
        task.Key("detail").Text("详情");
      }
      task.EndObject();
      if (json.size() > 1) json += ",";
      json += task.str();
      // The unit rows follow their task row, without their own array's brackets.
      const std::string written = unit_rows.str();
      if (written.size() > 2) json += "," + written.substr(1, written.size() - 2);
    }
  });
  json += "]";
  kit::StorePageData(page, "GRID_DATAS", history ? "GRID_DATAS_213" : "GRID_DATAS_205", json, "[]");
  if (!history) page["TASKID_0"] << first_task;
  return page.process();
}
