// Messages of the resultsubmit binding: "JsExt.ResultSubmit" hands a homework task in. The
// task's type selects how its stored results become the service's payload (one row per type);
// the outcome is recorded in the result rows and answered to the page.
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/bindings/result_rows.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/httpclient_correct.h"
#include "vbxclient/voxbee/web/httpclient_homework.h"

namespace binding_resultsubmit {

namespace {

constexpr char kIncomplete[] = "请全部完成后再提交！";

using bindings::IntOf;
using bindings::RealOf;
using bindings::TextOf;

using bindings::DoubleText;
using bindings::FloatText;
double RoundTenth(double value) { return std::floor(value * 10 + 0.5) / 10; }

using bindings::UnitEntries;
using bindings::UnitEntry;
// Joins three numbers into one comparable text, so 7, 1, 2 gives "7@1@2". SubmitUnitList splits
// such a key again at "@", so the order unit id, type, action must stay the same in both places.
std::string Key(int a, int b, int c) { return std::to_string(a) + "@" + std::to_string(b) + "@" + std::to_string(c); }
bool Contains(const std::vector<std::string>& list, const std::string& key) {
  for (const std::string& k : list)
    if (k == key) return true;
  return false;
}

// The work of one message: the task, its tables and the reply.
struct Submission {
  // ResultSubmit fills this struct by position, so the order of the fields must match its brace
  // list. The task and tasks pointers refer to a table that lives in ResultSubmit and are valid
  // only while the submit function runs.
  VbxRunner& runner;
  sql::Database* db;
  std::string serverUrl;
  int taskId = 0;
  int taskType = 0;
  sql::Record* task = nullptr;
  sql::Table* tasks = nullptr;
  embed::ListValue& reply;
  // Set once the service has accepted the task. It is also what the page is told when a database
  // exception cuts the work short.
  bool ok = false;

  sql::Table Results() {
    // A new table object for each call lets a function hold several row sets at once, as
    // SubmitPaper does with rows, others and summary.
    return sql::Table(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
  }
  // The task's rows under the condition that follows "objId = <task> ".
  bool Open(sql::Table& results, const std::string& more = "") {
    // Only the task id is bound. The extra condition is appended as SQL text, so it must start
    // with a space and may be built only from fixed text and numbers.
    const sql::Param id[] = {int64_t{taskId}};
    return results.openBound("objId = ?" + more, id);
  }
  void Delete(const std::string& more) {
    sql::Table results = Results();
    // An empty condition would delete every result row of the task, so callers pass at least a
    // type.
    results.deleteRecords("objId = " + std::to_string(taskId) + more);
  }
  void AddResultRow(const std::string& uuid, int unitId, int type, int actionType, double fraction, int state,
                    bool localOnly, bool ready, const std::string& sendData) {
    sql::Table results = Results();
    bindings::AddResultRow(results, uuid, taskId, unitId, type, actionType, fraction, state, localOnly, ready, 0,
                           sendData);
  }
  // Every row of the task delivered.
  void MarkTaskDelivered(bool clearSendData = false, bool resetState = true) {
    // Runs its own query over the whole task, so rows that were not part of the request, such as
    // the single units behind a summary, are marked as well. Compositions pass resetState = false
    // to keep their state value and clearSendData = true to drop the stored text.
    sql::Table results = Results();
    if (!Open(results)) return;
    for (int i = 0; i < results.recordCount(); ++i) {
      sql::Record* row = results.getRecord(i);
      row->setBool("isLocalOnly", false);
      row->setBool("isReady", true);
      row->setInteger("isUploaded", 1);
      if (resetState) row->setInteger("state", 0);
      if (clearSendData) row->setString("sendData", "");
      results.updateRecordBound(row);
    }
  }
  // The rows sent are submitted again later (8888).
  static void MarkRefused(sql::Table& results) {
    // Works on the caller's row set only. The isLocalOnly flag and the payload stay as they are,
    // so the data for another attempt is kept.
    for (int i = 0; i < results.recordCount(); ++i) {
      sql::Record* row = results.getRecord(i);
      row->setInteger("isUploaded", -1);
      row->setInteger("state", 8888);
      results.updateRecordBound(row);
    }
  }
  // Slot 0 is the outcome and slot 1 an optional text. This overload leaves slot 1 unset.
  void Answer(bool value) { reply.SetBool(0, value); }
  void Answer(bool value, const std::string& utf8) {
    reply.SetBool(0, value);
    reply.SetString(1, utf8);
  }
};

// The order matters: isSuccess() is asked only when the post itself went through, so a failed post
// and a refusal both give false here. Functions that must tell the two apart call the methods
// themselves.
bool Accepted(service_request& request) { return request.excutePost() && request.isSuccess(); }

// The rows of the last query in one task request, every row's payload an item.
void CommonUpload(Submission& s, sql::Table& rows) {
  // With nothing to send, the page gets false and no request is made.
  if (rows.recordCount() == 0) return s.Answer(false);
  httpclient_submitTaskResult request(s.serverUrl);
  request.setTask(bindings::SessionKey(s.runner), s.taskId);
  for (int i = 0; i < rows.recordCount(); ++i)
    request.setParams(s.taskId, s.taskType, 0, TextOf(rows.getRecord(i), "sendData"));
  if (Accepted(request)) {
    // Set before the rows are marked, so if the database throws during marking the page still
    // learns that the service accepted the task.
    s.ok = true;
    s.MarkTaskDelivered();
  } else {
    Submission::MarkRefused(rows);
  }
  s.Answer(s.ok);
}

// ---- Task type 1: the unit result list ----

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Member(Writer& w, const char* name, const std::string& value) {
  w.Key(name);
  // The length is passed explicitly, so a zero byte inside the value does not cut it short.
  w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

// Ids may arrive as numbers or as text; both come out as text, so 42 and "42" give the same
// result. A missing member, a fraction, a boolean or null gives "".
std::string TextMember(const rapidjson::Value& v, const char* name) {
  if (!v.IsObject() || !v.HasMember(name)) return "";
  const rapidjson::Value& m = v[name];
  if (m.IsString()) return std::string(m.GetString(), m.GetStringLength());
  if (m.IsInt64()) return std::to_string(m.GetInt64());
  return "";
}

// The answers of an exercise unit's payload; type 14 answers carry the evaluation score.
std::string Answers(const std::string& send_data, bool with_score) {
  // The questions sit two levels down, in objlist[0].objlist. A payload that does not parse or
  // lacks that shape yields "[]" rather than an error.
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartArray();
  rapidjson::Document doc;
  // Each test guards the next one, because rapidjson does not allow indexing a missing member or
  // an empty array. Keep the order when changing this condition.
  if (ParseJson(send_data, doc) && doc.IsObject() && doc.HasMember("objlist") &&
      doc["objlist"].IsArray() && !doc["objlist"].Empty() && doc["objlist"][0].IsObject() &&
      doc["objlist"][0].HasMember("objlist") && doc["objlist"][0]["objlist"].IsArray()) {
    auto add = [&](const rapidjson::Value& q) {
      w.StartObject();
      Member(w, "answer", TextMember(q, "correctSelectName"));
      if (with_score) {
        w.Key("evalScore");
        w.Double(reply::NumberOrText(&q, "fraction"));
      }
      Member(w, "questionId", TextMember(q, "objId"));
      Member(w, "userAnswer", TextMember(q, "selectName"));
      w.EndObject();
    };
    for (const auto& entry : doc["objlist"][0]["objlist"].GetArray()) {
      // A multiQuestion entry is only a container: its children are written in its place and it
      // gets no item itself. Entries A, multi{B, C}, D come out as A, B, C, D.
      if (reply::Int(&entry, "multiQuestion") == 1) {
        if (entry.HasMember("objlist") && entry["objlist"].IsArray())
          for (const auto& q : entry["objlist"].GetArray()) add(q);
      } else {
        add(entry);
      }
    }
  }
  w.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize());
}

struct Item {
  // All values are text because the payload carries them as JSON strings. For types 0 and 1
  // resultId is the local recordId; for types 12 to 14 it is the id the service returned. An empty
  // subType leaves its member out of the JSON.
  std::string resultId, score, unitId, subType, unitType;
};
std::string ItemsJson(const std::vector<Item>& items) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartArray();
  for (const Item& item : items) {
    w.StartObject();
    Member(w, "resultId", item.resultId);
    Member(w, "score", item.score);
    Member(w, "taskUnitId", item.unitId);
    if (!item.subType.empty()) Member(w, "taskUnitSubType", item.subType);
    Member(w, "taskUnitType", item.unitType);
    w.EndObject();
  }
  w.EndArray();
  return std::string(buffer.GetString(), buffer.GetSize());
}

// Only action 2 changes the value: type 0 becomes 8 and type 1 becomes 9. Every other pair keeps
// its type, so type 1 with action 3 stays 1.
int SubType(int type, int action) {
  if (action == 2 && type == 0) return 8;
  if (action == 2 && type == 1) return 9;
  return type;
}

// The rows in table order, of each unit (unit id, type, action) only the last: a save that
// committed just before the page's process died is saved again by the next road, and the unit
// counts once, with its latest result.
std::vector<const sql::Record*> LatestPerUnit(sql::Table& rows) {
  std::vector<const sql::Record*> out;
  std::vector<std::string> keys;
  // Walking backwards meets the latest row of a unit first, and inserting at the front restores
  // table order. Rows A1, B1, A2 give B1, A2. The result holds pointers obtained from the table,
  // so the table must outlive it and must not be queried again meanwhile.
  for (int i = rows.recordCount() - 1; i >= 0; --i) {
    const sql::Record* row = rows.getRecord(i);
    std::string key = Key(IntOf(row, "unitId"), IntOf(row, "type"), IntOf(row, "actionType"));
    if (Contains(keys, key)) continue;
    keys.push_back(std::move(key));
    out.insert(out.begin(), row);
  }
  return out;
}

void SubmitUnitList(Submission& s) {
  // The summary of an earlier attempt goes first; a new one is added below, and otherwise each
  // attempt would leave one more.
  s.Delete(" AND type = 11");
  sql::Table table = s.Results();
  if (!s.Open(table)) return s.Answer(false);
  const std::vector<const sql::Record*> rows = LatestPerUnit(table);
  // Index 0 to 2 stands for the types 12 to 14, hence the "- 12" below.
  bool has01 = false, has[3] = {false, false, false}, done[3] = {false, false, false};
  std::vector<std::string> unitKeys, doneKeys;
  for (const UnitEntry& e : UnitEntries(TextOf(s.task, "unitList"))) {
    if (e.unitType == 0 || e.unitType == 1) {
      has01 = true;
      // The action is part of the key, so one unit listed with two actions counts as two entries.
      unitKeys.push_back(Key(e.unitId, e.unitType, e.actionType));
    } else if (e.unitType >= 12 && e.unitType <= 14) {
      has[e.unitType - 12] = true;
    }
  }
  for (const sql::Record* row : rows) {
    const int type = IntOf(row, "type");
    if (type == 0 || type == 1) doneKeys.push_back(Key(IntOf(row, "unitId"), type, IntOf(row, "actionType")));
    if (type >= 12 && type <= 14) done[type - 12] = true;
  }
  // A listed type from 12 to 14 without a single result blocks the submission, and the task is
  // stored as not submitted. A missing unit of type 0 or 1 does not block; it counts as zero
  // below.
  for (int k = 0; k < 3; ++k) {
    if (has[k] && !done[k]) {
      s.task->setBool("isSubmit", false);
      s.tasks->updateRecordBound(s.task);
      return s.Answer(false, kIncomplete);
    }
  }
  std::vector<Item> items;
  if (has01) {
    double sum = 0;
    int lastUnitId = 0, lastAction = 0;
    for (const sql::Record* row : rows) {
      const int type = IntOf(row, "type");
      lastUnitId = IntOf(row, "unitId");
      lastAction = IntOf(row, "actionType");
      if (type != 0 && type != 1) continue;
      sum += static_cast<float>(RealOf(row, "fraction"));
      items.push_back({std::to_string(IntOf(row, "recordId")), FloatText(RealOf(row, "fraction")),
                       std::to_string(lastUnitId), std::to_string(SubType(type, lastAction)), "11"});
    }
    // Listed units without a result get a row with fraction 0. They are not added to items, so the
    // payload names only units that were done.
    for (const std::string& key : unitKeys) {
      if (Contains(doneKeys, key)) continue;
      const std::vector<std::string> parts = SplitString(key, "@", true);
      s.AddResultRow("", std::atoi(parts[0].c_str()), std::atoi(parts[1].c_str()), std::atoi(parts[2].c_str()), 0,
                     0, true, true, "");
    }
    // The divisor is the number of listed units, not of finished ones: results of 90 and 85 in a
    // list of three give 175 / 3 = 58.33, stored as 58.3. It cannot be zero, because has01 is set
    // together with the first key.
    const double average = RoundTenth(sum / static_cast<double>(unitKeys.size()));
    // State 7777 marks a summary row. Its payload must be built here, while items holds only the
    // units of types 0 and 1.
    s.AddResultRow(runner::CreateUuid(), lastUnitId, 11, lastAction, average, 7777, true, true, ItemsJson(items));
  }
  sql::Table parts = s.Results();
  // Queried after the summary was added, so a task made of types 0 and 1 alone still finds its
  // type 11 row and goes on.
  if (!s.Open(parts, " AND type IN(11,12,13,14)") || parts.recordCount() == 0) return s.Answer(false, "");
  for (const sql::Record* row : LatestPerUnit(parts)) {
    const int type = IntOf(row, "type");
    // The units behind the summary are already in items.
    if (type == 11) continue;
    std::string id;
    double score = 0;
    // Each part is handed in by itself first, because the task request refers to it by the id and
    // score the service returns. Type 14 goes to the training record with evaluation scores, types
    // 12 and 13 to the question exercise.
    if (type == 14) {
      httpclient_submitPaperTrainingRecord request(s.serverUrl);
      request.setParams(IntOf(row, "unitId"), Answers(TextOf(row, "sendData"), true));
      if (Accepted(request)) id = request.getQueryCode(), score = request.getScore();
    } else {
      httpclient_submitQuestionExercise request(s.serverUrl);
      request.setParams(0, Answers(TextOf(row, "sendData"), false));
      if (Accepted(request)) id = request.getExerciseId(), score = request.getScore();
    }
    // Without an id the part cannot be named in the task request, so the work ends here. No row
    // has been marked, and the next attempt begins again with all parts.
    if (id.empty()) return s.Answer(false, "");
    items.push_back({id, DoubleText(score), std::to_string(IntOf(row, "unitId")), "", std::to_string(type)});
  }
  httpclient_submitTaskResultV2 request(s.serverUrl);
  request.setParams(s.taskId, s.taskType, ItemsJson(items));
  if (Accepted(request)) {
    s.ok = true;
    s.MarkTaskDelivered();
  } else {
    // Only the rows of types 11 to 14 are marked; the single rows of types 0 and 1 keep their
    // values.
    Submission::MarkRefused(parts);
  }
  s.Answer(s.ok, "");
}

// ---- Task types 2 and 4: one paper summary ----

void SubmitPaper(Submission& s) {
  sql::Table rows = s.Results();
  if (!s.Open(rows) || rows.recordCount() == 0) return s.Answer(false);
  // The top row supplies the payload, fraction, unit, type and action of the summary. They are
  // copied out before the row is changed.
  sql::Record* first = rows.getTopRecord();
  const std::string items = TextOf(first, "sendData");
  const double f = RealOf(first, "fraction");
  const int unit = IntOf(first, "unitId"), type = IntOf(first, "type"), action = IntOf(first, "actionType");
  // Takes this row out of the isLocalOnly = 1 condition used below, so the delete spares it and
  // the final query does not send it beside the summary.
  first->setBool("isLocalOnly", false);
  rows.updateRecordBound(first);
  // Earlier summaries go; the task's other rows of the type are taken into this one.
  const std::string ofType = " AND type = " + std::to_string(type) + " AND isLocalOnly = 1 AND isReady = 1";
  s.Delete(ofType + " AND state = 7777");
  sql::Table others = s.Results();
  if (s.Open(others, ofType)) {
    for (int i = 0; i < others.recordCount(); ++i) {
      others.getRecord(i)->setBool("isLocalOnly", false);
      others.updateRecordBound(others.getRecord(i));
    }
  }
  // Must come after the loop above, which would otherwise clear the new row's isLocalOnly flag
  // too. As it stands, the summary is the row that the query below finds.
  s.AddResultRow(runner::CreateUuid(), unit, type, action, f, 7777, true, true,
                 bindings::SummaryText(type, FloatText(f), 0, 0, items));
  sql::Table summary = s.Results();
  s.Open(summary, ofType);
  CommonUpload(s, summary);
}

void SubmitPartList(Submission& s) {
  sql::Table rows = s.Results();
  // The stored rows go out as they are, one item per row, with no summary row built.
  s.Open(rows, " AND type = 31");
  CommonUpload(s, rows);
}

void SubmitPaperWithPlaceholders(Submission& s) {
  sql::Table rows = s.Results();
  if (!s.Open(rows)) return s.Answer(false);
  // The units the task asks for; comparing them with doneIds shows which ones have no result yet.
  std::vector<int> unitIds;
  for (const UnitEntry& e : UnitEntries(TextOf(s.task, "unitList"))) unitIds.push_back(e.unitId);
  std::vector<int> doneIds;
  double sum = 0;
  std::string list;
  for (int i = 0; i < rows.recordCount(); ++i) {
    sql::Record* row = rows.getRecord(i);
    doneIds.push_back(IntOf(row, "unitId"));
    sum += static_cast<float>(RealOf(row, "fraction"));
    list += (list.empty() ? "" : ",") + TextOf(row, "sendData");
    // Keeps the row through the delete further down, which removes only rows still flagged
    // isLocalOnly.
    row->setBool("isLocalOnly", false);
    rows.updateRecordBound(row);
  }
  for (int id : unitIds) {
    bool found = false;
    for (int d : doneIds) found = found || d == id;
    if (found) continue;
    // A unit without a result is sent as an item with score "0" and also stored as a row. That row
    // is added with localOnly false, so neither the delete nor the final query touches it.
    const std::string item = bindings::UnitItem("", id, 42, "0", "");
    list += (list.empty() ? "" : ",") + item;
    s.AddResultRow("", id, 42, 0, 0, 0, false, true, item);
  }
  // Clears what would still match the condition of the final query, so that it returns the summary
  // added next.
  s.Delete(" AND type = 42 AND isLocalOnly = 1 AND isReady = 1");
  // Without units the rows' own average.
  const size_t over = !unitIds.empty() ? unitIds.size() : doneIds.size();
  // Missing units count as zero: results of 80 and 60 in a task of four units give 140 / 4 = 35.
  // With no units listed, the same rows give 140 / 2 = 70. With neither units nor rows the average
  // is 0.
  const double average = over > 0 ? sum / static_cast<double>(over) : 0;
  s.AddResultRow(runner::CreateUuid(), doneIds.empty() ? 0 : doneIds[0], 42, 0, average, 7777, true, true,
                 bindings::SummaryText(42, DoubleText(average), static_cast<int>(unitIds.size()), 0, list));
  sql::Table summary = s.Results();
  s.Open(summary, " AND type = 42 AND isLocalOnly = 1 AND isReady = 1");
  CommonUpload(s, summary);
}

// ---- Task type 5: the type-51 list ----

void SubmitSpeakingList(Submission& s) {
  sql::Table rows = s.Results();
  if (!s.Open(rows, " AND type = 51 AND isLocalOnly = 1 AND isReady = 1")) return s.Answer(false, kIncomplete);
  const int n = rows.recordCount();
  // Compares counts only: the number of ready rows must equal the number of listed units. Nothing
  // is sent while one is outstanding.
  if (static_cast<size_t>(n) != UnitEntries(TextOf(s.task, "unitList")).size()) return s.Answer(false, kIncomplete);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartArray();
  // The payload is grouped by action and keeps table order within a group, so rows with actions 4,
  // 3, 5, 3 are written as 3, 3, 4, 5. A row with another action is left out of the payload.
  for (int sub : {3, 4, 5}) {
    for (int i = 0; i < n; ++i) {
      const sql::Record* row = rows.getRecord(i);
      if (IntOf(row, "actionType") != sub) continue;
      w.StartObject();
      Member(w, "taskUnitType", "51");
      Member(w, "taskUnitSubType", std::to_string(sub));
      Member(w, "resultId", std::to_string(IntOf(row, "recordId")));
      Member(w, "taskUnitId", std::to_string(IntOf(row, "unitId")));
      Member(w, "score", DoubleText(RealOf(row, "fraction")));
      w.EndObject();
    }
  }
  w.EndArray();
  const std::string data = buffer.GetString();
  // An empty task passes the count check as 0 == 0; it posts nothing and is answered with false.
  if (n > 0) {
    httpclient_submitTaskResultV2 request(s.serverUrl);
    request.setParams(s.taskId, s.taskType, data);
    // A post that fails leaves the rows as they were; only a refusal by the service marks them
    // with MarkRefused.
    if (request.excutePost()) {
      if (request.isSuccess()) {
        s.ok = true;
        for (int i = 0; i < n; ++i) {
          sql::Record* row = rows.getRecord(i);
          row->setBool("isLocalOnly", false);
          row->setInteger("isUploaded", 1);
          row->setInteger("state", 0);
          rows.updateRecordBound(row);
        }
      } else {
        Submission::MarkRefused(rows);
      }
    }
  }
  s.Answer(s.ok, kIncomplete);
}

// ---- Task type 7: the composition ----

// Base64 decoded and made the content of a JSON string.
std::string DecodedJsonText(const std::string& base64) {
  if (base64.empty()) return "";
  // The decoder's return value sets the length of the text, not a terminating zero. A count of
  // zero or less gives an empty string. The result has no surrounding quotes; the caller adds
  // them.
  std::vector<unsigned char> bytes(static_cast<size_t>(Base64DecodeLen(base64.c_str())) + 1);
  const int n = Base64Decode(bytes.data(), base64.c_str());
  return JsonStringContent(std::string(reinterpret_cast<const char*>(bytes.data()), n > 0 ? n : 0));
}

void SubmitComposition(Submission& s) {
  sql::Table rows = s.Results();
  if (!s.Open(rows, " AND type = 71 AND isLocalOnly = 1 AND isReady = 1") || rows.recordCount() == 0)
    return CommonUpload(s, rows);
  std::string content, title, imgUrl;
  int wordNum = 0;
  rapidjson::Document doc;
  const std::string sendData = TextOf(rows.getTopRecord(), "sendData");
  // A payload that does not parse leaves the texts empty and the word count 0, and the request is
  // still sent.
  if (ParseJson(sendData, doc) && doc.IsObject()) {
    // The content and title are stored as Base64 and decoded below, while imgUrl is plain text and
    // only needs escaping.
    content = TextMember(doc, "content");
    title = TextMember(doc, "title");
    imgUrl = TextMember(doc, "imgUrl");
    wordNum = reply::Int(&doc, "wordNum");
  }
  // The JSON is put together by hand, so every text placed between quotes must first be turned
  // into JSON string content; a bare quote or line break would make the payload invalid.
  const std::string data = "[{\"fraction\":0,\"objType\" : 71,\"objlist\" : [{\"account\":0,\"fraction\" : 0,"
                           "\"objId\" : " + std::to_string(s.taskId) +
                           ",\"objType\" : 71,\"objlist\" : [{\"content\": \"" + DecodedJsonText(content) +
                           "\", \"title\" : \"" + DecodedJsonText(title) + "\", \"imgUrl\" : \"" +
                           JsonStringContent(imgUrl) + "\", \"wordNum\" :" + std::to_string(wordNum) + "}]}]}]";
  httpclient_submitCorrectTaskResult request(s.serverUrl);
  request.setParams(s.taskId, data);
  // If the post fails, the same rows go out through the common task request, which then sets the
  // row marks and the answer. A refusal does not take this path.
  if (!request.excutePost()) return CommonUpload(s, rows);
  std::string message;
  if (request.isSuccess()) {
    s.ok = true;
    // Clears the stored payload of every row of the task and keeps the state values.
    s.MarkTaskDelivered(true, false);
  } else {
    // After a refusal the rows stay unchanged and the page receives the service's own message.
    message = request.getErrorMsg();
  }
  s.Answer(s.ok, message);
}

// Pairs a task type with the function that submits it. A new type needs one more row in the table
// below.
struct TaskKind {
  int taskType;
  void (*submit)(Submission&);
};
constexpr TaskKind kTaskKinds[] = {
    {1, SubmitUnitList},           {2, SubmitPaper},        {3, SubmitPartList},
    {4, SubmitPaperWithPlaceholders}, {5, SubmitSpeakingList}, {7, SubmitComposition},
};

void ResultSubmit(VbxRunner& runner, const bindings::Args& args, embed::ListValue& reply) {
  const int taskId = args.Int(0);
  sql::Database* db = runner::UserDatabase();
  // This and the other early returns leave the reply as it was passed in.
  if (!db->isOpen() || taskId <= 0) return;
  // Declared outside the try block so that the handler can still read s.ok.
  Submission s{runner, db, bindings::ServerUrl(runner), taskId, 0, nullptr, nullptr, reply};
  try {
    // s.task and s.tasks point to this table, so the submit function has to run inside this block.
    sql::Table tasks(db->getHandle(), "vbx_tasklist", sql::StaticFields(vbx_tasklist_fields));
    sql::Table results = s.Results();
    if (!tasks.exists() || !results.exists()) return;
    const sql::Param id[] = {int64_t{taskId}};
    if (!tasks.openBound("taskId = ?", id) || tasks.getTopRecord() == nullptr) return;
    s.tasks = &tasks;
    s.task = tasks.getTopRecord();
    s.taskType = IntOf(s.task, "taskType");
    // A task type without a row in the table, such as 6, falls through, and nothing is written to
    // the reply.
    for (const TaskKind& kind : kTaskKinds)
      if (kind.taskType == s.taskType) return kind.submit(s);
  } catch (const sql::Exception&) {
    // The work stops where it is; the page learns what was accepted so far.
    reply.Clear();
    // Clearing first removes whatever was written before the exception, so the page gets a single
    // value.
    reply.SetBool(0, s.ok);
  }
}

constexpr dispatch::MessageBinding kMessages[] = {
    bindings::Row<bindings::kBool, ResultSubmit>("ResultSubmit", "i"),
};

}  // namespace

// The span only views the array; it stays valid because kMessages has static storage duration.
std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_resultsubmit
