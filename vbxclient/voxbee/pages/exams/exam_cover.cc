#include "vbxclient/voxbee/pages/exams/exam_paper.h"
#include "vbxclient/voxbee/pages/exams/exams_pages.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"

std::string PopListenSpeakExamTestPage::Render(const std::string& query) {
  const kit::Query q(query);
  tmpl::html_template page(template_path);
  const int unit_id = q.Int("unitId");
  const int unit_type = q.Int("unitType");
  page["_CALLER_"] << q.Text("caller");
  page["UNIT_ID"] << q.Text("unitId");
  page["UNIT_TYPE"] << q.Text("unitType");
  page["TASK_ID"] << q.Int("taskId");
  page["EVAL_STATE"] << (runner::IsRealTimeEvalMode() ? 0 : 1);
  page["UNIT_TEMPQUESTIONCONTENT"] << q.Text("tempQuestionContent");
  page["UNIT_TEMPACTIONID"] << q.Int("tempActionId");
  page["UNIT_SUBMITEVALMODE"] << q.Text("submitEvalMode");
  page["USER_ID"] << runner::CurrentUserId();
  const exams::Paper paper = exams::ReadPaper(unit_type, unit_id);
  page["UNIT_NAME"] << paper.name;
  const exams::PartSummary summary = exams::SummarizeParts(paper, kit::UnitPagePrefix(unit_type, unit_id));
  if (!summary.answer_url.empty()) page["ANSWER_URL"] << summary.answer_url;
  page["TOTAL_SCORE"] << summary.total;
  kit::StorePageData(page, "JSON_ZNODES", "JSON_ZNODES214", summary.json, "[]");
  return page.process();
}
