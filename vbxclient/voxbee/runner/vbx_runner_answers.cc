// Answer sheets: the activity-test rows of vbx_evaluationScore and the task units' rows of
// vbx_taskAnswerInfo.
#include <string>

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

constexpr char kUnansweredActivityTest[] =
    " testId == ? AND paperId == 0 AND answer IS NULL AND resultContent IS NULL AND isDel == 0 ORDER BY  evalTime DESC ";

// Writes the task unit's row: the first row of the task and unit, or a new one.
bool WriteTaskAnswer(sql::Database* db, int task_id, int unit_id, int unit_type, int action_type, double paper_score,
                     double eval_score, const std::string& detail, const std::string& answer,
                     const std::string& result, const std::string& report) {
  const std::string now = VbxRunner::GetLocalTimeString();
  sql::Table table(db->getHandle(), "vbx_taskAnswerInfo", vbx_taskAnswerInfo_fields);
  const sql::Param key[] = {int64_t{task_id}, int64_t{unit_id}};
  if (!table.openFirstBound(" taskId == ? AND unitId == ?", key)) return false;
  sql::Record* found = table.getTopRecord();
  sql::Record fresh(table.fields());
  sql::Record& row = found != nullptr ? *found : fresh;
  row.setInteger("taskId", task_id);
  row.setInteger("unitId", unit_id);
  row.setInteger("unitType", unit_type);
  row.setInteger("actionType", action_type);
  row.setDouble("paperScore", paper_score);
  row.setDouble("evalScore", eval_score);
  row.setString("evalScoreDetail", detail);
  row.setString("answer", answer);
  row.setString("resultContent", result);
  row.setString("reportContent", report);
  row.setString("evalTime", now);
  row.setBool("isReady", false);
  row.setBool("isUploaded", false);
  row.setBool("isDel", false);
  return found != nullptr ? table.updateRecordBound(&row) : table.addRecordBound(&row);
}

}  // namespace

bool VbxRunner::UpdateAnswerStrByActivity(int test_id, int paper_id, const std::string& answer,
                                          const std::string& result_content) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_evaluationScore", vbx_evaluationScore_fields);
    const sql::Param key[] = {int64_t{test_id}};
    if (!table.openBound(kUnansweredActivityTest, key) || table.recordCount() != 1) return false;
    sql::Record* row = table.getTopRecord();
    row->setInteger("paperId", paper_id);
    row->setBool("isUploaded", false);
    row->setString("answer", answer);
    row->setString("resultContent", result_content);
    return table.updateRecordBound(row);
  } catch (sql::Exception) {
    return false;
  }
}

bool VbxRunner::UpdateAnswerStrByTask(int task_id, int unit_id, int unit_type, int action_type, double paper_score,
                                      double eval_score, const std::string& eval_score_detail,
                                      const std::string& answer, const std::string& result_content,
                                      bool report_empty) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    std::string report;
    if (!report_empty) {
      sql::Table tests(db->getHandle(), "vbx_evaluationScore", vbx_evaluationScore_fields);
      const sql::Param key[] = {int64_t{unit_id}};
      if (tests.openBound(kUnansweredActivityTest, key) && tests.recordCount() == 1) {
        sql::Record* row = tests.getTopRecord();
        const sql::Value* stored = row->getValue("reportContent");
        report = stored == nullptr || stored->isNull() ? "" : stored->asString();
        row->setBool("isDel", true);
        tests.updateRecordBound(row);
      }
    }
    return WriteTaskAnswer(db, task_id, unit_id, unit_type, action_type, paper_score, eval_score, eval_score_detail,
                           answer, result_content, report);
  } catch (sql::Exception) {
    return false;
  }
}

bool VbxRunner::AddTaskAnswerStr(int task_id, int unit_id, int unit_type, int action_type, double paper_score,
                                 double eval_score, const std::string& answer) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    return WriteTaskAnswer(db, task_id, unit_id, unit_type, action_type, paper_score, eval_score, "", answer, "", "");
  } catch (sql::Exception) {
    return false;
  }
}
