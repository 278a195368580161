/*
 * Attaches an answer sheet to a test's score row, posts the test to the service and records the
 * delivery. UpdateAnswerStr looks for a single row without a sheet, saves the sheet to it, sends
 * the request and only then marks the row as uploaded. When there is no such single row, it only
 * checks whether one with a sheet was already sent.
 */
#include "vbxclient/voxbee/web/test_submission.h"

#include "platform/system/system.h"
#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/web/httpclient_results.h"

namespace {

constexpr char kUnsheeted[] =
    " testId == ? AND paperId == ? AND answer IS NULL AND resultContent IS NULL AND isDel == 0 ORDER BY  evalTime DESC ";
constexpr char kSheetedAndSent[] = " testId == ? AND paperId == ? AND isUploaded==1 AND isDel == 0 AND answer IS NOT "
                                   "NULL AND resultContent IS NOT NULL ORDER BY  evalTime DESC ";

// A missing value and an SQL NULL both become "", so the request can be filled from a row with
// gaps; NumberOf does the same with 0.
std::string TextOf(const sql::Record* row, const char* column) {
  const sql::Value* v = row->getValue(column);
  return v == nullptr || v->isNull() ? "" : v->asString();
}

double NumberOf(const sql::Record* row, const char* column) {
  const sql::Value* v = row->getValue(column);
  return v == nullptr || v->isNull() ? 0 : v->asDouble();
}

}  // namespace

bool UpdateAnswerStr(VbxRunner& runner, int test_id, int paper_id, const std::string& answer,
                     const std::string& result_content) {
  try {
    sql::Database* db = runner.GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table table(db->getHandle(), "vbx_evaluationScore", vbx_evaluationScore_fields);
    const sql::Param key[] = {int64_t{test_id}, int64_t{paper_id}};
    if (!table.openBound(kUnsheeted, key)) return false;
    // Zero rows and several rows both end here, and nothing is written or sent. The second query
    // reuses the table object, so recordCount then counts the rows that were sent with their
    // sheet.
    if (table.recordCount() != 1) return table.openBound(kSheetedAndSent, key) && table.recordCount() == 1;
    sql::Record* row = table.getTopRecord();
    // Changes only the record in memory; with an empty answer nothing reaches the database until
    // the upload has succeeded.
    row->setBool("isUploaded", false);
    if (!answer.empty()) {
      row->setString("answer", answer);
      row->setString("resultContent", result_content);
      row->setString("uuid", runner.GetLoginUuid());
      row->setString("vbxAccessToken", runner.GetVbxAccessToken());
      row->setString("machineId", GetMachineId());
      // Saved before the request, so the sheet is kept locally, marked as not uploaded, if the
      // transfer fails.
      table.updateRecordBound(row);
    }
    httpclient_submitTestResult request(runner.GetServerUrl());
    // The cast makes the session key print as an unsigned decimal; -1 would go out as
    // 18446744073709551615. The result content comes from the argument, so it is sent even when an
    // empty answer kept it out of the row.
    request.setParams(std::to_string(static_cast<uint64_t>(runner.GetSessionKey())), paper_id,
                      NumberOf(row, "paperScore"), NumberOf(row, "evalScore"), TextOf(row, "evalScoreDetail"),
                      result_content, TextOf(row, "reportContent"), test_id);
    if (!request.excutePost() || !request.isSuccess()) return false;
    sysinfo::DebugOutput("record->setBool(isUploaded, true);      //上传成功标识\n");
    row->setBool("isUploaded", true);
    // The runner is told of the upload only once the flag is stored, so true means that the
    // service accepted the test and the row says so.
    if (!table.updateRecordBound(row)) return false;
    runner.SetUploadTestScore(true);
    return true;
  } catch (const sql::Exception&) {
    return false;
  }
}
