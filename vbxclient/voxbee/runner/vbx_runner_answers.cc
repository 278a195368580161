// Test scores and answer sheets: the rows of vbx_evaluationScore (the companion submits those
// left with isUploaded 0), the task units' rows of vbx_taskAnswerInfo, and the submission of a
// finished test through the submitter.
#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "platform/system/system.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/machine_id.h"

namespace {

// Finds a score row whose answer sheet is still missing: both sheet columns have to be NULL.
// UpdateAnswerStr works on the result only when there is exactly one such row, so the sort by
// evalTime never decides between candidates.
constexpr char kUnsheeted[] =
    " testId == ? AND paperId == ? AND answer IS NULL AND resultContent IS NULL AND isDel == 0 ORDER BY  evalTime DESC ";
// Finds a row that has its sheet and has already been sent. UpdateAnswerStr falls back on it to
// recognise a test that is already finished, so that a repeated call does not post it again.
constexpr char kSheetedAndSent[] = " testId == ? AND paperId == ? AND isUploaded==1 AND isDel == 0 AND answer IS NOT "
                                   "NULL AND resultContent IS NOT NULL ORDER BY  evalTime DESC ";

// A null value pointer and an SQL NULL both read as empty text, so the caller cannot tell either
// of them from a stored empty string.
std::string TextOf(const sql::Record* row, const char* column) {
  const sql::Value* v = row->getValue(column);
  return v == nullptr || v->isNull() ? "" : v->asString();
}

// The same rule for numbers: a missing or NULL score reads as 0 and is posted as 0 by
// UpdateAnswerStr.
double NumberOf(const sql::Record* row, const char* column) {
  const sql::Value* v = row->getValue(column);
  return v == nullptr || v->isNull() ? 0 : v->asDouble();
}

// Changes only the record in memory. The login is stored when the caller adds or updates the row
// afterwards, so this has to come before that call.
void SetLogin(VbxRunner& runner, sql::Record& row) {
  row.setString("uuid", runner.GetLoginUuid());
  row.setString("vbxAccessToken", runner.GetVbxAccessToken());
  row.setString("machineId", GetMachineId());
}

// Builds the part of a score row that both send methods share, without saving it. The answer,
// resultContent, isDel and isUploaded columns are not set here: the caller adds the sheet if it
// has one and sets the two marks through SetScoreMarks.
sql::Record ScoreRow(sql::Table& scores, int paper_id, double paper_score, double eval_score,
                     const std::string& detail, const std::string& report, const std::string& now, int test_id) {
  sql::Record row(scores.fields());
  row.setInteger("paperId", paper_id);
  row.setDouble("paperScore", paper_score);
  row.setDouble("evalScore", eval_score);
  row.setString("evalScoreDetail", detail);
  row.setString("reportContent", report);
  row.setString("evalTime", now);
  row.setInteger("testId", test_id);
  return row;
}

// A kept score (0 or more) is neither deleted nor, unless `held`, uploaded; a discarded one
// (negative, or not a number) is both.
void SetScoreMarks(sql::Record& row, double eval_score, bool held) {
  // A score of 85 that is held gives isDel 0 and isUploaded 1, and one not held gives 0 and 0. A
  // score of -1 gives 1 and 1 either way. A score that is not a number fails this comparison and
  // so ends up with the discarded ones.
  const bool kept = eval_score >= 0;
  row.setBool("isDel", !kept);
  row.setBool("isUploaded", !kept || held);
}

// A paperId of 0 is what SendEvaluationScore stores for an activity's test.
// UpdateAnswerStrByActivity fills in the sheet, after which the row no longer matches;
// UpdateAnswerStrByTask searches with its unit id in the place of the test id.
constexpr char kUnansweredActivityTest[] =
    " testId == ? AND paperId == 0 AND answer IS NULL AND resultContent IS NULL AND isDel == 0 ORDER BY  evalTime DESC ";

// Writes the task unit's row: the first row of the task and unit, or a new one, under the file's
// write lock.
bool WriteTaskAnswer(sql::Database* db, int task_id, int unit_id, int unit_type, int action_type, double paper_score,
                     double eval_score, const std::string& detail, const std::string& answer,
                     const std::string& result, const std::string& report) {
  // Taken before the write lock is requested, so that time spent waiting for the lock does not
  // move evalTime.
  const std::string now = VbxRunner::GetLocalTimeString();
  // The search for the row and the write that depends on it share one transaction. Otherwise two
  // writers could both find no row for the same task and unit and both add one.
  sql::WriteTransaction write(db->getHandle());
  if (!write.active()) return false;
  sql::Table table(db->getHandle(), "vbx_taskAnswerInfo", vbx_taskAnswerInfo_fields);
  const sql::Param key[] = {int64_t{task_id}, int64_t{unit_id}};
  // False means that the query itself failed. A task unit that has no row yet is not a failure: it
  // shows as a null top record below.
  if (!table.openFirstBound(" taskId == ? AND unitId == ?", key)) return false;
  sql::Record* found = table.getTopRecord();
  sql::Record fresh(table.fields());
  // One reference stands for either the row found, which belongs to the table, or the new one, so
  // the setters below serve both cases. Whether to update or add is decided at the end by the same
  // test of `found`.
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
  // The marks are reset on a reused row too: a task unit that was already uploaded or deleted
  // becomes a live, unsent one again with its new answer.
  row.setBool("isReady", false);
  row.setBool("isUploaded", false);
  row.setBool("isDel", false);
  // The commit is reached only after the update or insert succeeded, and true is returned only
  // when the commit succeeded as well.
  return (found != nullptr ? table.updateRecordBound(&row) : table.addRecordBound(&row)) && write.commit();
}

}  // namespace

// Stores a score that has no answer sheet yet and posts nothing. The sheet follows through
// UpdateAnswerStr or, for an activity, UpdateAnswerStrByActivity, and those find this row by its
// test id and paper id. Returns false when the database is not open, the score table is missing,
// the insert fails or an sql::Exception is thrown.
bool VbxRunner::SendEvaluationScore(int flagged_test_id, double paper_score, double eval_score,
                                    const std::string& eval_score_detail, const std::string& report_content) {
  const std::string now = GetLocalTimeString();
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    const uint32_t bits = static_cast<uint32_t>(flagged_test_id);
    // Bit 30 marks an activity's test, but only while bit 31 is clear. 0x40000005 is activity test
    // 5. 0x80000005 is ordinary test 5, since the other mask removes just the top bit. A plain 5
    // stays 5.
    const bool activity = (bits & 0x80000000u) == 0 && (bits & 0x40000000u) != 0;
    const int test_id = static_cast<int>(bits & (activity ? 0x3FFFFFFFu : 0x7FFFFFFFu));
    // The test id stands in as the paper id when vbx_evaluation has no row for the test.
    // UpdateAnswerStr has to be called with the same paper id to find the score again.
    int paper_id = test_id;
    if (activity) {
      // This 0 is the value kUnansweredActivityTest looks for; the real paper id arrives later
      // with the sheet.
      paper_id = 0;
    } else {
      sql::Table papers(db->getHandle(), "vbx_evaluation", vbx_evaluation_fields);
      const sql::Param key[] = {int64_t{test_id}};
      if (papers.openFirstBound(" testId == ?", key) && papers.getTopRecord() != nullptr)
        paper_id = static_cast<int>(papers.getTopRecord()->getValue("paperId")->asInteger());
    }
    sql::Table scores(db->getHandle(), "vbx_evaluationScore", vbx_evaluationScore_fields);
    if (!scores.exists()) return false;
    sql::Record row = ScoreRow(scores, paper_id, paper_score, eval_score, eval_score_detail, report_content, now,
                               test_id);
    // A test's row waits for its answer sheet before the companion may submit it.
    SetScoreMarks(row, eval_score, test_id != 0);
    const bool stored = scores.addRecordBound(&row);
    double points = 0;
    // Points are given only for a kept score whose row was really stored. The outcome of the award
    // does not change what is returned.
    if (stored && eval_score >= 0) integral_.AddIntegration(4, test_id, eval_score, points);
    return stored;
  } catch (sql::Exception) {
    return false;
  }
}

// Handles a score that comes together with its sheet, in a fixed order: store, award points, post,
// mark as uploaded. Each call adds a row of its own. False after the insert does not mean that the
// score is lost: a kept one stays in the table with isUploaded 0, where the companion can pick it
// up.
bool VbxRunner::SendEvaluationScoreEx(int test_id, int paper_id, double paper_score, double eval_score,
                                      const std::string& eval_score_detail, const std::string& report_content,
                                      const std::string& result_content, const std::string& answer) {
  const std::string now = GetLocalTimeString();
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table scores(db->getHandle(), "vbx_evaluationScore", vbx_evaluationScore_fields);
    if (!scores.exists()) return false;
    sql::Record row = ScoreRow(scores, paper_id, paper_score, eval_score, eval_score_detail, report_content, now,
                               test_id);
    SetLogin(*this, row);
    row.setString("answer", answer);
    row.setString("resultContent", result_content);
    // Not held, unlike in SendEvaluationScore, because the sheet is already in the row and nothing
    // is left to wait for.
    SetScoreMarks(row, eval_score, false);
    // Declared outside the locked block because the key is needed after the post. The block ends
    // before SubmitTestResult, so the connection is not kept locked during the transfer.
    int64_t row_id = 0;
    {
      // The connection's lock keeps another insert from coming between.
      sql::Handle connection = db->getHandle();
      auto lock = connection->lock();
      if (!scores.addRecordBound(&row)) return false;
      row_id = sqlite3_last_insert_rowid(connection->raw());
    }
    double points = 0;
    if (eval_score >= 0) integral_.AddIntegration(4, test_id, eval_score, points);
    if (!SubmitTestResult(paper_id, paper_score, eval_score, eval_score_detail, result_content, report_content,
                          test_id))
      return false;
    // The stored row again, now with its key, to mark it.
    const sql::Param key[] = {row_id};
    if (!scores.openBound(" _ID == ?", key) || scores.getTopRecord() == nullptr) return false;
    sql::Record* stored = scores.getTopRecord();
    stored->setBool("isUploaded", true);
    return scores.updateRecordBound(stored);
  } catch (sql::Exception) {
    return false;
  }
}

// Adds the sheet to the score stored by SendEvaluationScore, posts the whole result and then marks
// the row as sent. The row is written twice, once before and once after the post, so that its mark
// matches what is known at each moment.
bool VbxRunner::UpdateAnswerStr(int test_id, int paper_id, const std::string& answer,
                                const std::string& result_content) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_evaluationScore", vbx_evaluationScore_fields);
    const sql::Param key[] = {int64_t{test_id}, int64_t{paper_id}};
    if (!table.openBound(kUnsheeted, key)) return false;
    // With no unsheeted row, or with several, nothing is written or posted. The answer is then
    // true only if exactly one row of this test and paper has its sheet and is marked as sent, as
    // after an earlier successful call.
    if (table.recordCount() != 1) return table.openBound(kSheetedAndSent, key) && table.recordCount() == 1;
    sql::Record* row = table.getTopRecord();
    // Committed as not yet sent before the post: a process that dies over it leaves the score for
    // the result synchronisation. A sheet that was not kept is not sent (the page still holds it).
    row->setBool("isUploaded", false);
    // With an empty answer neither sheet column is touched, so the row still matches kUnsheeted
    // and a later call can supply the sheet. The result content passed in is posted all the same.
    if (!answer.empty()) {
      row->setString("answer", answer);
      row->setString("resultContent", result_content);
      SetLogin(*this, *row);
    }
    if (!table.updateRecordBound(row)) return false;
    // The scores, detail and report come from the stored row, because the caller passes only the
    // sheet. What is posted is therefore what was saved when the test was scored.
    if (!SubmitTestResult(paper_id, NumberOf(row, "paperScore"), NumberOf(row, "evalScore"),
                          TextOf(row, "evalScoreDetail"), result_content, TextOf(row, "reportContent"), test_id))
      return false;
    row->setBool("isUploaded", true);
    return table.updateRecordBound(row);
  } catch (sql::Exception) {
    return false;
  }
}

// Fills one submission request, sends it and judges the reply. It does not touch the database:
// both callers store the row beforehand and set isUploaded themselves once this returns true.
bool VbxRunner::SubmitTestResult(int paper_id, double paper_score, double eval_score, const std::string& detail,
                                 const std::string& result_content, const std::string& report_content,
                                 int test_id) {
  SubmissionRequest request;
  request.kind = Submission::kTestResult;
  request.address = GetServerUrl();
  request.first = std::to_string(GetSessionKey());
  request.paperId = paper_id;
  request.paperScore = paper_score;
  request.evalScore = eval_score;
  request.detail = detail;
  request.resultContent = result_content;
  request.reportContent = report_content;
  request.testId = test_id;
  const SubmissionReply reply = Submit(request);
  // A reply that arrived but was not accepted counts as a failure just like a broken transfer, so
  // the caller leaves the row unsent.
  if (!reply.transferred || !reply.accepted) return false;
  // This only writes text to the debug output; no record is changed here.
  sysinfo::DebugOutput("record->setBool(isUploaded, true);      //上传成功标识\n");
  SetUploadTestScore(true);
  return true;
}

// Completes an activity's score without posting it. The row is left with its sheet and isUploaded
// 0, which is the state the companion submits.
bool VbxRunner::UpdateAnswerStrByActivity(int test_id, int paper_id, const std::string& answer,
                                          const std::string& result_content) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_evaluationScore", vbx_evaluationScore_fields);
    const sql::Param key[] = {int64_t{test_id}};
    // Several open rows for one test are refused just like none, since the sheet could not be
    // assigned to one of them with certainty.
    if (!table.openBound(kUnansweredActivityTest, key) || table.recordCount() != 1) return false;
    sql::Record* row = table.getTopRecord();
    row->setInteger("paperId", paper_id);
    // Lifts the hold that SendEvaluationScore put on the row while the sheet was missing.
    row->setBool("isUploaded", false);
    row->setString("answer", answer);
    row->setString("resultContent", result_content);
    return table.updateRecordBound(row);
  } catch (sql::Exception) {
    return false;
  }
}

// Turns an activity's score into a task answer: the report saved with the score moves to the task
// unit's row, and the score row is marked deleted. The other values come from the caller, not from
// the score row.
bool VbxRunner::UpdateAnswerStrByTask(int task_id, int unit_id, int unit_type, int action_type, double paper_score,
                                      double eval_score, const std::string& eval_score_detail,
                                      const std::string& answer, const std::string& result_content,
                                      bool report_empty) {
  try {
    sql::Database* db = GetUserDatabase();
    if (!db->isOpen()) return false;
    std::string report;
    // When the caller wants an empty report, the score row is neither read nor deleted. If it is
    // looked for but there is not exactly one, the task answer is still written, with an empty
    // report.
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

// Writes to the same row as UpdateAnswerStrByTask, since both are keyed by task and unit. For a
// row that already exists, the detail, result content and report are replaced by empty text.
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
