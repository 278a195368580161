#include "vbxclient/voxbee/web/httpclient_homework.h"

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/table_writer.h"

void httpclient_submitTaskResult::setParams(int objectId, int taskType, float fractionAvg, const std::string& item) {
  items.push_back({objectId, taskType, item});
  setField("taskType", taskType);
  setNumber("fraction_avg", fractionAvg);
}

std::string httpclient_submitTaskResult::getPostData() {
  std::string list = "[";
  for (size_t i = 0; i < items.size(); ++i) list += (i > 0 ? "," : "") + items[i].text;
  list += "]";
  // UrlEncode leaves "&", which would end the form field inside a payload.
  return "data=" + UrlEncode(ReplaceString(UrlEncode(list), "&", "%26", true));
}

void httpclient_submitTaskResultV2::setParams(int taskId, int taskType, const std::string& data) {
  setField("taskId", taskId);
  setField("taskType", taskType);
  setField("data", EncodeUriComponent(data, TextCodePage::kAnsi));
}

void exercise_submission::setParams(int id, const std::string& answers) {
  setField(idName, id);
  setField("answers", EncodeUriComponent(answers, TextCodePage::kAnsi));
}

void httpclient_submitEvaluationResult::setParams(int, int, int taskId, int, const std::string& data) {
  setField("taskId", taskId);
  setField("data", EncodeUriComponent(EncodeUriComponent(data, TextCodePage::kAnsi), TextCodePage::kAnsi));
}

void httpclient_submitEvaluationResult::saveRecordId(const std::string& resultUuid, int recordId) {
  if (resultUuid.empty()) return;
  sql::Database* db = table_writer::UserDatabase();
  if (db == nullptr || !db->isOpen()) return;
  try {
    sql::Table table(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
    if (!table.open("resultUuid = '" + sql::escapeQuotes(resultUuid) + "'") || table.recordCount() == 0) return;
    sql::Record* row = table.getRecord(0);
    row->setInteger("recordId", recordId);
    table.updateRecord(row);
  } catch (const sql::Exception&) {
  }
}
