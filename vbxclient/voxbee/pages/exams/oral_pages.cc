// The oral test and question-bank test pages built from a package's "list.xml": the unit's first
// page with its item list, the test proper with its tree and empty recording slots, and the
// question-bank test with its section scores and advice.
#include <cstdint>

#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/pages/exams/exams_pages.h"
#include "vbxclient/voxbee/pages/homework/homework_rows.h"
#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/list_xml.h"
#include "vbxclient/voxbee/pages/kit/pass_through.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/flags.h"

namespace {

using kit::Source;

// Fills the templates of the oral test and question-bank test pages from the request's query, the
// user database and the unit's package list. Each Render parses the query, writes the plain values
// itself and hands the larger lists to kit::StorePageData or kit::StoreTestLists. The two pages
// that read the database return an empty string when kit::Guarded reports failure. The tables of
// pass rows do the same job without a Render of their own for the answer and report popups, and
// one of them is shared with other files as the exam head.
constexpr kit::PassRow kExamHead[] = {
    {"_CALLER_", Source::kText, "caller"}, {"UNIT_ID", Source::kText, "unitId"}, {"UNIT_TYPE", Source::kText, "unitType"},
    {"EVAL_MODE", Source::kText, "mode"},  {"USER_ID", Source::kUserId},         {"TASK_ID", Source::kInt, "taskId"},
};

// Fields not set here keep the defaults of kit::TreeOptions. The three callers differ: the first
// page uses plain slots with both flags off, the oral test proper uses answer slots with
// fractional seconds, and the question-bank test uses plain slots with advice.
kit::TreeOptions ListOptions(kit::SlotForm form, bool advice, bool fractional_slots) {
  kit::TreeOptions o;
  o.slot_form = form;
  o.advice = advice;
  o.fractional_slot_seconds = fractional_slots;
  return o;
}

}  // namespace

// The extern declaration in exams_pages.h gives this const external linkage; without that header
// it would be local to this file. The rows themselves sit in the unnamed namespace and are reached
// from elsewhere through this group.
const kit::PassGroup kExamHeadGroup{kExamHead};

// The bit is set in unsigned arithmetic and the result converted back, so 5 becomes 0x80000005,
// which reads as -2147483643, and 0 becomes -2147483648. An id that is already negative has the
// bit set and comes back unchanged.
int TestIdMark(int test_id) { return int32_t(uint32_t(test_id) | 0x80000000u); }

std::string PopOralTestPage::Render(const std::string& query) {
  const kit::Query q(query);
  const int unit_id = q.Int("unitId");
  const int unit_type = q.Int("unitType");
  tmpl::html_template page(template_path);
  page["_CALLER_"] << q.Text("caller");
  // UNIT_ID and UNIT_TYPE go back as the text received; the numbers parsed above serve the
  // lookups.
  page["UNIT_ID"] << q.Text("unitId");
  page["UNIT_TYPE"] << q.Text("unitType");
  page["TASK_ID"] << q.Int("taskId");
  page["EVAL_STATE"] << kit::EvalState();
  const bool read = kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table catalog = homework::UserTable(db, "vbx_partabccatalog", vbx_partabccatalog_fields);
    // The lookup goes by unitId alone and takes the first record. With no match UNIT_NAME is not
    // written and the page is still built.
    if (catalog.open("unitId == " + sql::intToStr(unit_id) + " AND isDel <> 1") && catalog.recordCount() > 0)
      page["UNIT_NAME"] << homework::Text(catalog.getRecord(0), "unitName");
  });
  if (!read) return {};
  // Stays an empty JSON array when the package list cannot be loaded; the preview, answer sheet
  // and total score are then not written either.
  std::string items = "[]";
  pugi::xml_document doc;
  if (kit::LoadUnitList(unit_type, unit_id, doc)) {
    const pugi::xml_node xml = doc.child("xml");
    const std::string prefix = kit::UnitPagePrefix(unit_type, unit_id);
    const std::string preview = kit::XmlText(xml, "preview");
    page["PREVIEW_IMG_URL"] << (preview.empty() ? std::string("images/poser1.jpg") : prefix + preview);
    const std::string answer = kit::XmlText(xml, "answerUrl");
    if (!answer.empty()) page["ANSWER_URL"] << prefix + answer;
    const kit::TaskTree tree = kit::BuildTaskTree(xml, ListOptions(kit::SlotForm::kPlain, false, false));
    items = tree.items;
    page["TOTAL_SCORE"] << tree.total_score;
  }
  kit::StorePageData(page, "JSON_ZNODES", "JSON_ZNODES165", items, "[]");
  return page.process();
}

std::string PopOralTestLevel2Page::Render(const std::string& query) {
  const kit::Query q(query);
  const int unit_id = q.Int("unitId");
  const int unit_type = q.Int("unitType");
  tmpl::html_template page(template_path);
  kit::ApplyPassRows(page, q, kExamHeadGroup.rows);
  page["IFLY_TRAINING_ENABLE"] << (runner::XfSpeechEvaluationForTrainingEnable() ? 1 : 0);
  // The two null names stand where the question-bank test passes its section and proposal names,
  // as this page has neither list.
  kit::StoreTestLists(page, unit_type, unit_id,
                      {"JSON_ZNODES355", "JSON_MP3RECS363", nullptr, nullptr, false,
                       ListOptions(kit::SlotForm::kAnswer, false, true)});
  return page.process();
}

std::string PopQytkLevel2Page::Render(const std::string& query) {
  const kit::Query q(query);
  const int unit_type = q.Int("unitType");
  const int test_id = q.Int("testId");
  tmpl::html_template page(template_path);
  page["_CALLER_"] << q.Text("caller");
  page["PAPER_ID"] << q.Int("paperId");
  page["UNIT_TYPE"] << unit_type;
  page["EVAL_MODE"] << q.Int("mode");
  page["TEST_ID"] << test_id;
  page["TEST_ID_MARK"] << TestIdMark(test_id);
  page["TEST_LONG"] << q.Int("testLong");
  page["SHOW_OPERATION_TIP"] << 0;
  page["ONCE_EXIT_TEST"] << 0;
  page["SEND_DAT"] << q.Text("sendData");
  page["SHOW_RESULT"] << q.Int("showResult");
  // The package is located by the test id here, in the place where the oral test passes its unit
  // id.
  kit::StoreTestLists(page, unit_type, test_id,
                      {"JSON_ZNODES420", "JSON_MP3RECS428", "JSON_SECTION357", "PROPOSAL410", true,
                       ListOptions(kit::SlotForm::kPlain, true, false)});
  return page.process();
}

std::string PopQytkTestingPage::Render(const std::string& query) {
  const kit::Query q(query);
  const int test_id = q.Int("testId");
  tmpl::html_template page(template_path);
  // These defaults stand when the test has no record. They are declared outside the lambda because
  // the page is written only after the read has succeeded.
  std::string send_dat = "N";
  int show_result = 0;
  const bool read = kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    sql::Table tests = homework::UserTable(db, "vbx_testtimeinfo", vbx_testTimeInfo_fields);
    if (tests.open(" testId == " + sql::intToStr(test_id)) && tests.recordCount() > 0) {
      send_dat = homework::Text(tests.getRecord(0), "sendDat");
      show_result = homework::Int32(tests.getRecord(0), "showResult");
    }
  });
  if (!read) return {};
  page["_CALLER_"] << q.Text("caller");
  page["PAPER_ID"] << q.Int("paperId");
  page["UNIT_TYPE"] << q.Int("unitType");
  page["EVAL_MODE"] << q.Int("mode");
  page["TEST_TYPE"] << q.Int("testType");
  page["TEST_ID"] << test_id;
  page["TEST_ID_MARK"] << TestIdMark(test_id);
  page["SEND_DAT"] << send_dat;
  page["SHOW_RESULT"] << show_result;
  // A fixed value here, whereas PopQytkLevel2Page takes TEST_LONG from its query. SEND_DAT and
  // SHOW_RESULT likewise come from the stored record here and from the query there.
  page["TEST_LONG"] << 30;
  page["SHOW_OPERATION_TIP"] << 0;
  page["ONCE_EXIT_TEST"] << 0;
  return page.process();
}

namespace {

constexpr kit::PassRow kQytkAnswer[] = {
    {"_CALLER_", Source::kText, "caller"},  {"TEST_ID", Source::kInt, "testId"}, {"PAPER_ID", Source::kInt, "paperId"},
    {"UNIT_TYPE", Source::kInt, "unitType"}, {"URL", Source::kText, "url"},      {"RESULT", Source::kText, "result"},
};
// An empty span rather than an array, since C++ has no arrays of length zero. The report template
// therefore gets no pass rows.
constexpr std::span<const kit::PassRow> kQytkReport{};

}  // namespace

std::unique_ptr<PageHandler> MakePopQytkAnswerPage(const path::FsPath& p) { return kit::MakePassPage<kQytkAnswer>(p); }
std::unique_ptr<PageHandler> MakePopQytkReportPage(const path::FsPath& p) { return kit::MakePassPage<kQytkReport>(p); }
