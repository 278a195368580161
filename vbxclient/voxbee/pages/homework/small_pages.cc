// The picture-book activity page, the two composition pages and the message centre.
#include "vbxclient/voxbee/pages/homework/homework_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/tasks.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

using homework::Bool;
using homework::Int32;
using homework::Int64;
using homework::Text;

// A query value that enters a condition as a number: only a decimal integer selects anything.
bool DecimalId(const std::string& text, int64_t& out) {
  if (text.empty()) return false;
  size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t k = i; k < text.size(); ++k)
    if (text[k] < '0' || text[k] > '9') return false;
  out = kit::LeadingInt64(text);
  return true;
}

// The first task row of a task id; null when there is none.
const sql::Record* TaskRow(sql::Table& tasks, int64_t task_id) {
  if (!tasks.exists() || !tasks.open("taskId == " + sql::intToStr(task_id)) || tasks.recordCount() == 0)
    return nullptr;
  return tasks.getRecord(0);
}

void SetCommon(tmpl::html_template& page, const kit::Query& q) {
  page["_CALLER_"] << q.Text("caller");
  page["UNIT_ID"] << q.Text("unitId");
  page["UNIT_TYPE"] << q.Text("unitType");
}

}  // namespace

std::string RenderZyRokt(const path::FsPath& template_path, const std::string& query, int) {
  const kit::Query q(query);
  const int kind = q.Int("pictureType");
  double full = 100.0;
  int64_t record_id = 1;
  std::string title;
  const int user_id = runner::CurrentUserId();
  int64_t task_id = 0;
  const bool numeric = DecimalId(q.Text("taskId"), task_id);
  kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table tasks = homework::UserTable(db, "vbx_tasklist", vbx_tasklist_fields);
    if (numeric && tasks.exists()) {
      if (const sql::Record* t = TaskRow(tasks, task_id)) {
        title = Text(t, "title");
        rapidjson::Document units;
        if (kit::ParseJson(Text(t, "unitList"), units) && units.IsArray())
          for (const rapidjson::Value& u : units.GetArray())
            if (kit::Member(&u, "actionType") && kit::Member(&u, "actionType")->IsInt() &&
                kit::Int(&u, "actionType") == kind)
              full = kit::Number(&u, "totalScore");
      }
    }
    sql::Table results = homework::UserTable(db, "vbx_resultlist", vbx_resultlist_fields);
    if (numeric && results.exists() &&
        results.open("objId == " + sql::intToStr(task_id) + " AND type == 51 AND actionType == " +
                     sql::intToStr(kind)) &&
        results.recordCount() > 0)
      record_id = Int64(results.getRecord(0), "recordId");
  });
  tmpl::html_template page(template_path);
  SetCommon(page, q);
  page["PICTURETYPE"] << q.Text("pictureType");
  page["TASKID"] << q.Text("taskId");
  page["USERID"] << user_id;
  page["UNIT_NAME"] << kit::UnitActionName(kind);
  page["TITLE_NAME"] << title;
  page["STAGESCORE"] << TruncateToInt64(full);
  page["RECORDID"] << record_id;
  return page.process();
}

std::string RenderComposition(const path::FsPath& template_path, const std::string& query, int detail) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  if (!detail) {
    page["HADDONEJSON"] << "";
    SetCommon(page, q);
    page["TASK_ID"] << q.Text("taskId");
    int64_t task_id = 0, unit_id = 0;
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr || !DecimalId(q.Text("taskId"), task_id) || !DecimalId(q.Text("unitId"), unit_id))
      return page.process();
    // Database errors of this page are not caught: they end the render.
    sql::Table results = homework::UserTable(db, "vbx_resultlist", vbx_resultlist_fields);
    if (results.exists() &&
        results.open("type == 71 AND isLocalOnly == 1 AND objId == " + sql::intToStr(task_id) +
                     " AND unitId == " + sql::intToStr(unit_id)) &&
        results.recordCount() > 0) {
      rapidjson::Document d;
      kit::ParseJson(Text(results.getRecord(0), "sendData"), d);
      const std::string content = kit::String(&d, "content");
      page["CONTENT"] << content;
      page["TITLE"] << kit::String(&d, "title");
      page["IMGURL"] << kit::String(&d, "imgUrl");
      page["HADDONEJSON"] << (content.empty() ? "" : "1");
    }
    return page.process();
  }
  SetCommon(page, q);
  page["TASK_ID"] << q.Text("taskId");
  page["USER_NAME"] << runner::CurUserName();
  page["ALLOWSHOWSCORE"] << false;
  page["RESULT_ID"] << 0;
  bool allow = false;
  int64_t task_id = 0;
  if (!q.Empty("taskId") && DecimalId(q.Text("taskId"), task_id)) {
    kit::Guarded([&] {
      sql::Database* db = kit::OpenUserDatabase();
      if (db == nullptr) return;
      sql::Table tasks = homework::UserTable(db, "vbx_tasklist", vbx_tasklist_fields);
      const sql::Record* t = TaskRow(tasks, task_id);
      if (t == nullptr) return;
      allow = Bool(t, "allowShowScore");
      rapidjson::Document units;
      if (!kit::ParseJson(Text(t, "unitList"), units) || !units.IsArray()) return;
      for (const rapidjson::Value& u : units.GetArray()) {
        const rapidjson::Value* id = kit::Member(&u, "unitId");
        const rapidjson::Value* type = kit::Member(&u, "unitType");
        if (!id || !type || !id->IsInt() || !type->IsInt()) continue;
        if (std::to_string(type->GetInt()) == q.Text("unitType") && std::to_string(id->GetInt()) == q.Text("unitId")) {
          page["RESULT_ID"] << kit::String(&u, "resultOutId");
          break;
        }
      }
    });
  }
  page["ALLOWSHOWSCORE"] << allow;
  return page.process();
}

std::string RenderMsgCentre(const path::FsPath& template_path, const std::string& query, int) {
  const kit::Query q(query);
  const int open_id = q.Int("openMsgId");
  tmpl::html_template page(template_path);
  sql::Database* db = kit::OpenUserDatabase();
  if (db != nullptr) {
    const bool read = kit::Guarded([&] {
      sql::Table notices = homework::UserTable(db, "vbx_noticelist", vbx_noticelist_fields);
      if (!notices.open(" isDel == 0 ", " msgId DESC ")) return;
      tmpl::loop loop;
      tmpl::row row;  // one row for all notices: every cell is set again
      for (int i = 0; i < notices.recordCount(); ++i) {
        const sql::Record* n = notices.getRecord(i);
        const int id = Int32(n, "msgId");
        row["IS_OPEN"] = id == open_id;
        row["NOTICE_ID"] = id;
        row["TITLE"] = Text(n, "title");
        row["CONTENT"] = Text(n, "content");
        row["MSG_TYPE"] = Int32(n, "type");
        row["SEND_TIME"] = FormatTimestamp14Short(Text(n, "sendTime").substr(0, 14));
        row["IS_READ"] = Bool(n, "isRead");
        row["NUM"] = i + 1;
        loop.push_back(row);
      }
      page["NOTICE_LIST"] = std::move(loop);
    });
    if (!read) return {};
  }
  return page.process();
}
