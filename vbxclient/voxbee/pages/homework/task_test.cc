// The task test page: the unit's "list.xml" as the tree of sections and items, the recordings to
// make, the section scores and the advice, left in the page-data store; the media addresses, the
// stored result and the homework's upload setting as variables.
#include "vbxclient/voxbee/pages/homework/homework_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/list_xml.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {
using homework::Text;
}  // namespace

std::string RenderTaskTest(const std::string& template_path, const std::string& query, int) {
  const kit::Query q(query);
  const int unit_id = q.Int("unitId");
  const int unit_type = q.Int("unitType");
  const int mode = q.Int("mode");
  const int task_id = q.Int("objId");
  const int mark = unit_id | 0x20000000;
  tmpl::html_template page(template_path);
  VbxRunner& runner = *VbxRunner::Get();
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
  page["IFLY_ACTIVITY_ENABLE"] << runner.GetXfSpeechEvaluationForActivityEnable();
  const homework::StoredResult stored = homework::ReadStoredResult(task_id, unit_id, unit_type);
  page["RESULT_SCORE"] << stored.score;
  page["RESULT_UUID"] << stored.uuid;
  kit::TaskTree tree;
  tree.nodes = tree.recordings = "[]";
  pugi::xml_document doc;
  const std::string folder = kit::UnitFolder(unit_type, unit_id);
  if (DirectoryExists(kit::UnitRootFolder()) && kit::LoadXml(path::Join(folder, "list.xml"), doc)) {
    const pugi::xml_node xml = doc.child("xml");
    page["PLAY_BEEP"] << (kit::XmlFlag(xml, "playBeep") ? 1 : 0);
    const std::string prefix = kit::UnitPagePrefix(unit_type, unit_id);
    auto address = [&](const char* element, const std::string& base) {
      const std::string name = kit::XmlText(xml, element);
      return name.empty() ? std::string() : base + name;
    };
    if (!kit::XmlText(xml, "answerUrl").empty()) page["ANSWER_URL"] << address("answerUrl", prefix);
    if (!kit::XmlText(xml, "reportUrl").empty()) page["REPORT_URL"] << address("reportUrl", prefix);
    page["VIDEO_URL"] << address("videoUrl", kit::UnitAppPrefix(unit_type, unit_id));
    page["OVERLAY_URL"] << address("overlayUrl", prefix);
    tree = kit::BuildTaskTree(xml);
    kit::StorePageData(page, "JSON_SECTION", "JSON_SECTION412", tree.sections, "[]");
    page["TOTAL_SCORE"] << tree.total_score;
    page["REQUIREMENT"] << tree.requirement;
    kit::StorePageData(page, "PROPOSAL", "PROPOSAL465", tree.advice, "[]");
  }
  kit::StorePageData(page, "JSON_ZNODES", "JSON_ZNODES475", tree.nodes, "[]");
  kit::StorePageData(page, "JSON_MP3RECS", "JSON_MP3RECS483", tree.recordings, "[]");
  return page.process();
}
