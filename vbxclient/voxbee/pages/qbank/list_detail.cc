// A question-bank paper's detail: the stored paper name and result, the package's preview and
// answer/report pages, its sections, item scores and advice by level.
#include <cstdint>

#include "vbxclient/voxbee/pages/kit/guard.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/list_xml.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/qbank/qbank_pages.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace {

// The test id with bit 31 set, as a signed 32-bit number.
int32_t TestIdMark(int test_id) { return int32_t(uint32_t(test_id) | 0x80000000u); }

// "true" until a "showAnswerTips" item has been stored; a database error keeps "false".
std::string AnswerTips() {
  std::string tips = "false";
  kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (!kit::HasTable(db, "vbx_initializeInfo", vbx_initializeInfo_fields)) return;
    sql::Table table(db->getHandle(), "vbx_initializeInfo", vbx_initializeInfo_fields);
    table.open("initItem == 'showAnswerTips'");
    if (table.recordCount() < 1) tips = "true";
  });
  return tips;
}

}  // namespace

std::string RightQytkListDetailPage::Render(const std::string& query) {
  kit::Query q(query);
  tmpl::html_template page(template_path);
  const int test_id = q.Int("testId");
  const int paper_id = q.Int("paperId");
  const int unit_type = q.Int("unitType");
  const int test_type = q.Int("testType");
  page["TEST_ID"] << test_id;
  page["TEST_ID_MARK"] << TestIdMark(test_id);
  page["PAPER_ID"] << paper_id;
  page["UNIT_TYPE"] << unit_type;
  page["TEST_TYPE"] << test_type;
  page["MODE"] << q.Text("mode");
  page["GRADE_NAME"] << runner::CurUserGradeName();
  page["USER_AREA"] << runner::CurUserArea();
  page["SHOW_ANSWER_TIPS"] << AnswerTips();

  std::string answer, result, report;
  const bool read = kit::Guarded([&] {
    sql::Database* db = kit::OpenUserDatabase();
    if (db == nullptr) return;
    const std::string where = " testId == " + std::to_string(test_id) + " AND paperId == " +
                              std::to_string(paper_id) + " AND isDel <> 1";
    sql::Table papers(db->getHandle(), "vbx_evaluation", vbx_evaluation_fields);
    papers.open(where);
    if (papers.recordCount() > 0) page["PAPER_NAME"] << papers.getTopRecord()->getValue("paperName")->asString();
    sql::Table scores(db->getHandle(), "vbx_evaluationscore", vbx_evaluationScore_fields);
    if (scores.open(where) && scores.recordCount() > 0) {
      sql::Record* r = scores.getTopRecord();
      answer = r->getValue("answer")->asString();
      result = r->getValue("resultContent")->asString();
      report = r->getValue("reportContent")->asString();
    }
  });
  if (!read) return {};
  page["ANSWER_STR"] << answer;
  page["RESULT_CONTENT"] << result;
  page["REPORT_CONTENT"] << report;

  std::string items;
  pugi::xml_document doc;
  if (kit::LoadUnitList(unit_type, test_id, doc)) {
    const pugi::xml_node xml = doc.child("xml");
    const std::string prefix = kit::UnitPagePrefix(unit_type, test_id);
    const std::string preview = kit::XmlText(xml, "preview");
    page["PREVIEW_IMG_URL"] << (preview.empty() ? std::string("images/poser1.jpg") : prefix + preview);
    const std::string answer_url = kit::XmlText(xml, "answerUrl");
    if (!answer_url.empty()) page["ANSWER_URL"] << prefix + answer_url;
    const std::string report_url = kit::XmlText(xml, "reportUrl");
    if (!report_url.empty()) page["REPORT_URL"] << prefix + report_url;
    kit::TreeOptions options;
    options.js_escaped_advice = false;
    const kit::TaskTree tree = kit::BuildTaskTree(xml, options);
    kit::StorePageData(page, "JSON_SECTION", "JSON_SECTION261", tree.sections, "[]");
    page["TOTAL_SCORE"] << tree.total_score;
    page["REQUIREMENT"] << tree.requirement;
    kit::StorePageData(page, "PROPOSAL", "PROPOSAL315", tree.advice, "[]");
    items = tree.items;
  } else {
    page["PREVIEW_IMG_URL"] << "";
    page["ANSWER_URL"] << "";
    page["REPORT_URL"] << "pop_qytk_report.tpl";
    page["JSON_SECTION"] << "{}";
    page["TOTAL_SCORE"] << 100;
    page["REQUIREMENT"] << "";
    page["PROPOSAL"] << "";
  }
  kit::StorePageData(page, "JSON_ZNODES", "JSON_ZNODES351", items, "[]");
  return page.process();
}
