// The task test page: the unit's "list.xml" as the tree of sections and items, the recordings to
// make, the section scores and the advice, left in the page-data store; the media addresses, the
// stored result and the homework's upload setting as variables.
#include "vbxclient/voxbee/pages/homework/homework_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/list_xml.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/flags.h"

namespace {
using homework::Text;
}  // namespace

std::string RenderTaskTest(const path::FsPath& template_path, const std::string& query, int) {
  const kit::Query q(query);
  const int unit_id = q.Int("unitId");
  const int unit_type = q.Int("unitType");
  const int mode = q.Int("mode");
  const int task_id = q.Int("objId");
  const int mark = unit_id | 0x20000000;
  tmpl::html_template page(template_path);
  std::string send_dat;
  if (task_id > 0) {
    kit::Guarded([&] {
      sql::Database* db = kit::OpenUserDatabase();
      if (db == nullptr) return;
      sql::Table tasks = homework::UserTable(db, "vbx_tasklist", vbx_tasklist_fields);
      if (tasks.exists() && tasks.open("taskId == " + sql::intToStr(task_id)) && tasks.recordCount() > 0)
        send_dat = Text(tasks.getRecord(0), "sendDat");
    });
  }
  page["_CALLER_"] << q.Text("caller");
  page["UNIT_ID"] << unit_id;
  page["UNIT_TYPE"] << unit_type;
  page["MODE"] << mode;
  page["OBJ_ID"] << task_id;
  page["ACTION_TYPE"] << q.Text("actionType");
  page["OBJ_UNIT_SENDWAV"] << (task_id > 0 && send_dat == "Y" ? "Y" : "N");
  page["TEST_ID_MARK"] << mark;
  page["IFLY_ACTIVITY_ENABLE"] << runner::XfSpeechEvaluationForActivityEnable();
  const homework::StoredResult stored = homework::ReadStoredResult(task_id, unit_id, unit_type);
  page["RESULT_SCORE"] << stored.score;
  page["RESULT_UUID"] << stored.uuid;
  kit::StoreTestLists(page, unit_type, unit_id,
                      {"JSON_ZNODES475", "JSON_MP3RECS483", "JSON_SECTION412", "PROPOSAL465", true, {}});
  return page.process();
}
