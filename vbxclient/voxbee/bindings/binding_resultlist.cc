// Messages of the resultlist binding: "JsExt.SyncResultList" runs one synchronisation pass over
// the user's database. The walk over the local result rows uploads every result outside a task
// on its own and collects the tasks; then the tasks are submitted, the dubbing shares published,
// the upload queue rebuilt, the test scores and points uploaded and, once per program run, the
// dubbing parameter lists refreshed.
#include <rapidjson/document.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/path/path.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/bindings/result_rows.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/httpclient_activity.h"
#include "vbxclient/voxbee/web/httpclient_cartoon.h"
#include "vbxclient/voxbee/web/httpclient_eventResults.h"
#include "vbxclient/voxbee/web/httpclient_homework.h"
#include "vbxclient/voxbee/web/httpclient_ping.h"
#include "vbxclient/voxbee/web/httpclient_results.h"

namespace binding_resultlist {

namespace {

enum class Outcome { kNotSent, kRefused, kAccepted };

// One attempt by the row's method.
Outcome SendOnce(service_request& request) {
  if (!(request.row().post ? request.excutePost() : request.excuteRequest())) return Outcome::kNotSent;
  return request.isSuccess() ? Outcome::kAccepted : Outcome::kRefused;
}

bool IsOneOf(int value, std::initializer_list<int> values) {
  for (int v : values)
    if (v == value) return true;
  return false;
}

using bindings::IntOf;
using bindings::RealOf;
using bindings::TextOf;

// The values of one result row the walk works on; the stored ones are those before the
// preparation rewrote an activity row.
struct ResultRow {
  int objId = 0, unitId = 0, type = 0, actionType = 0, state = 0, fileNo = 0, submitEvalMode = 0;
  float fraction = 0;
  std::string resultUuid, taskTime, sendData, paramData, serviceUrl;
  int stageId = 0, storedType = 0, storedActionType = 0;
};

// The running figures of one task, which its submission averages over.
// A key list of the combination, holding at most `limit` entries.
struct Keys {
  explicit Keys(size_t max = 10) : limit(max) {}
  size_t limit;
  std::vector<std::string> keys;
  void Add(const std::string& key) {
    if (keys.size() < limit) keys.push_back(key);
  }
  // Whether one of the first `slots` entries is the key.
  bool HasIn(const std::string& key, size_t slots) const {
    for (size_t i = 0; i < keys.size() && i < slots; ++i)
      if (keys[i] == key) return true;
    return false;
  }
};

// The merging of a paper family (parts of type 21 or 22).
struct PaperFamily {
  Keys unitKeys, doneKeys;
  int listSize = 0;
  int merged = 0;
  double sum = 0;  // of the merged parts
  std::string text;
};

// The combination state of one task: its paper families, its type-4 paper and its homework.
struct Combination {
  bool first = true;
  bool merged = false;
  bool scanPending = true;
  PaperFamily paper21, paper22;
  Keys doneIds4{5}, unitIds4{5};
  int count4 = 0;
  double sum4 = 0;
  std::string text4;
  bool has12 = false, has13 = false, has14 = false, done12 = true, done13 = true, done14 = true;
  int unit14Id = 0;
  Keys unitKeys, doneKeys;
  size_t q = 0;
  bool hasListUnits = false, allListDone = true, listSeen = false;
  double listSum = 0;
  std::string text11;
};

struct TaskFigures {
  double fractionSum = 0;
  int unitCount = 0;
  Combination c;
};

struct Pass {
  explicit Pass(VbxRunner& r) : runner(r) {}
  VbxRunner& runner;
  std::string sessionKeyText;
  std::string serverUrl;
  int userId = 0;
  std::map<int, TaskFigures> tasks;
  std::set<int> taskIds;
  bool ok = true;
};

// ---- Single uploads: one row per kind ----

// The local time for a paper request; it also passes the unique-id rule once.
std::string PaperTime() {
  std::string time = VbxRunner::GetLocalTimeString();
  std::string unique = time;
  VbxRunner::MakeUniqueTimeId(unique);
  return time;
}
std::string Decoded(const std::string& text) { return DecodeUriComponent(text, TextCodePage::kAnsi); }
std::string QuestionContent(const ResultRow& r) { return DesEncryptToHex(AnsiToUtf8(Decoded(Decoded(r.sendData)))); }

struct Sent {
  Outcome outcome = Outcome::kNotSent;
  int data = 0;  // a paper's "data", 0 when absent
};

template <class Request>
Sent Finish(Request& request) {
  Sent sent{SendOnce(request), 0};
  sent.data = reply::Int(request.document(), "data", 0);
  return sent;
}

Sent SendPlain(Pass& p, const ResultRow& r) {
  httpclient_sendResult request(p.serverUrl);
  request.setParams(p.sessionKeyText, r.objId, r.unitId, r.type, r.actionType, r.fraction, r.resultUuid, r.taskTime,
                    r.state, r.fileNo, r.sendData);
  return Finish(request);
}
Sent SendFinalPaper(Pass& p, const ResultRow& r) {
  httpclient_savePaperResult request(p.serverUrl);
  request.setParams(PaperTime(), r.unitId, QuestionContent(r), "", r.submitEvalMode);
  return Finish(request);
}
Sent SendTempPaper(Pass& p, const ResultRow& r) {
  httpclient_saveTempPaperResult request(p.serverUrl);
  request.setParams(VbxRunner::GetLocalTimeString(), r.unitId, r.fileNo, DesEncryptToHex(Decoded(Decoded(r.sendData))),
                    "");
  return Finish(request);
}
Sent SendParamPaper(Pass& p, const ResultRow& r) {
  httpclient_savePaperResult request(p.serverUrl);
  request.setParamsEx(PaperTime(), r.unitId, QuestionContent(r), "", r.submitEvalMode, r.paramData);
  return Finish(request);
}
Sent SendEventPaper(Pass&, const ResultRow& r) {
  httpclient_saveEventPaperResult request(DesDecryptFromHex(Decoded(r.serviceUrl)));
  request.setParams(PaperTime(), r.unitId, QuestionContent(r), "", r.submitEvalMode, r.paramData);
  return Finish(request);
}
Sent SendEventLevel(Pass& p, const ResultRow& r) {
  httpclient_postResultData request(r.serviceUrl);
  request.setParams(p.sessionKeyText, r.sendData);
  Sent sent = Finish(request);
  // The service refuses a level it has already: that counts as delivered.
  if (sent.outcome == Outcome::kRefused && request.getMsg() == "关卡已经提交，请不要重复提交")
    sent.outcome = Outcome::kAccepted;
  return sent;
}
Sent SendEventStage(Pass& p, const ResultRow& r) {
  httpclient_submitStageData request(r.serviceUrl);
  request.setParams(p.sessionKeyText, r.unitId, r.stageId, r.sendData);
  return Finish(request);
}
Sent SendActivity(Pass& p, const ResultRow& r) {
  httpclient_sendActivityResult request(p.serverUrl);
  request.setParams(p.sessionKeyText, r.unitId, r.stageId, r.storedType, r.storedActionType, r.type, r.actionType,
                    r.fraction, r.resultUuid, r.taskTime, r.state, r.fileNo, r.sendData);
  return Finish(request);
}

// What an accepted upload writes: a test score (by type, or every row of the kind) waits with
// isReady 0 (retried updates, or marked uploaded at once); any other row is delivered.
struct UploadKind {
  Sent (*send)(Pass&, const ResultRow&);
  std::initializer_list<int> testTypes;
  bool everyRowIsTest = false;
  bool testMarkedUploaded = false;
  bool answerUpdate = false;
  bool deliveredClearsReady = false;
};

const UploadKind kPlain{SendPlain, {4, 5, 6}};
const UploadKind kFinalPaper{SendFinalPaper, {4, 5, 6}};
const UploadKind kTempPaper{SendTempPaper, {4, 5, 6}};
const UploadKind kParamPaper{SendParamPaper, {90, 91, 92}, false, false, true};
const UploadKind kEventPaper{SendEventPaper, {}, true, true};
const UploadKind kEventLevel{SendEventLevel, {}, false, false, false, true};
const UploadKind kEventStage{SendEventStage, {}, false, false, false, true};
const UploadKind kActivity{SendActivity, {}};

// The kind of upload of a row outside any task; null when the row is passed over.
const UploadKind* KindOf(const ResultRow& r) {
  if (r.objId == 0 && r.type != 41 && r.type != 42) {
    if (r.actionType == 99999) return r.fileNo == 1 ? &kFinalPaper : &kTempPaper;
    return r.actionType == 77777 ? &kParamPaper : &kPlain;
  }
  if (!Decoded(r.serviceUrl).empty() && r.state != 1098 && r.state != 1097)
    return r.storedActionType == 88888 ? &kEventPaper : nullptr;
  if (r.state == 1098) return &kEventLevel;
  if (r.state == 1097) return &kEventStage;
  return &kActivity;
}

// Activity rows take the activity requests' type and action type; a list unit's recordings
// become its upload names.
void Prepare(const Pass& p, ResultRow& r) {
  r.stageId = -r.objId;
  r.storedType = r.type;
  r.storedActionType = r.actionType;
  if (r.objId < 0) {
    r.type = r.sendData.empty() ? 0 : 1;
    r.actionType = 1;
  }
  if ((r.type == 0 || r.type == 1) && r.state != 1098 && r.state != 1097 && r.storedActionType != 88888) {
    std::string files;
    for (const std::string& piece : SplitString(r.sendData, ";", false)) {
      if (!files.empty()) files += "$";
      files += r.resultUuid + "@" + std::to_string(p.userId) + "@" + piece + ".mp3";
    }
    r.sendData = files;
  }
}

// An update that must not be lost: up to three more attempts, a second apart.
void UpdateRetried(sql::Table& table, sql::Record* row) {
  for (int attempt = 0; !table.updateRecordBound(row) && attempt < 3; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
}

// Uploads one row; false when the walk ends (the service could not be reached).
bool UploadSingle(Pass& p, sql::Table& table, sql::Record* row, const ResultRow& r) {
  const UploadKind* kind = KindOf(r);
  if (kind == nullptr) return true;
  const Sent sent = kind->send(p, r);
  if (sent.outcome == Outcome::kNotSent) {
    p.ok = false;
    return false;
  }
  if (sent.outcome == Outcome::kRefused) {
    // Tried again by the next pass; the rows after it still go now.
    p.ok = false;
    row->setInteger("isUploaded", -1);
    table.updateRecordBound(row);
    return true;
  }
  if (kind->everyRowIsTest || IsOneOf(r.type, kind->testTypes)) {
    p.runner.SetUploadTestScore(true);
    row->setBool("isReady", false);
    if (kind->testMarkedUploaded) {
      row->setInteger("isUploaded", 1);
      table.updateRecordBound(row);
      return true;
    }
    UpdateRetried(table, row);
    if (kind->answerUpdate) {
      const std::string id = std::to_string(sent.data);
      p.runner.UpdateAnswerStr(std::atoi(r.paramData.c_str()), r.unitId, id, id);
    }
    return true;
  }
  row->setBool("isLocalOnly", false);
  if (kind->deliveredClearsReady) row->setBool("isReady", false);
  row->setInteger("isUploaded", 1);
  table.updateRecordBound(row);
  return true;
}

// ---- The walk ----

// Task rows of these types are handed in by the task-result message, not by the pass.
bool SubmittedByTheTaskMessage(int type) { return IsOneOf(type, {0, 1, 12, 13, 14, 22, 31, 42, 51}); }

// The number of the task's units a type-11 summary row stands for.
int SummaryUnits(const std::string& unit_list) {
  rapidjson::Document doc;
  if (!ParseJson(unit_list, doc) || !doc.IsArray()) return 0;
  int units = 0;
  for (const auto& entry : doc.GetArray())
    if (reply::Int(&entry, "unitId") != 0 && reply::Int(&entry, "unitType") != 14) ++units;
  return units;
}


// ---- Summary rows of paper and homework tasks ----

// What the combination rules know of the row the walk is at.
struct WalkRow {
  sql::Table& results;
  sql::Record* row;
  const ResultRow& r;
  int taskType;
  const std::string& unitList;
  bool last;  // the task's last row that reaches the rules
};

using bindings::UnitEntry;
using bindings::UnitEntries;

std::string KeyOf(std::initializer_list<int> parts) {
  std::string key;
  for (int part : parts) key += (key.empty() ? "" : "@") + std::to_string(part);
  return key;
}

// A part merged into its task's summary counts as delivered.
void MarkMerged(sql::Table& table, sql::Record* row) {
  row->setBool("isLocalOnly", false);
  row->setInteger("isUploaded", 1);
  table.updateRecordBound(row);
}

void AddSummary(Pass& p, sql::Table& results, int task, int unit, int type, int action, double fraction,
                const std::string& text) {
  bindings::AddResultRow(results, VbxRunner::CreateUuid(), task, unit, type, action, fraction, 7777, true, true, 0,
                         text);
  p.taskIds.insert(task);
}
void AddPlaceholder(sql::Table& results, int task, int unit, int type, int action) {
  bindings::AddResultRow(results, "", task, unit, type, action, 0, 0, false, true, 1, "");
}

// The pass's sum over the task's units; without units in the list, the merged rows' own average.
double Average(double sum, size_t over, double merged_sum, size_t merged) {
  if (over > 0) return sum / static_cast<double>(over);
  return merged > 0 ? merged_sum / static_cast<double>(merged) : 0;
}
double RoundTenth(double value) { return std::floor(value * 10 + 0.5) / 10; }

int ListSubType(int type, int action) {
  if (action == 2 && type == 0) return 8;
  if (action == 2 && type == 1) return 9;
  return type;
}

void CombineBeforePreparation(Pass& p, WalkRow& w) {
  const ResultRow& r = w.r;
  TaskFigures& t = p.tasks[r.objId];
  Combination& c = t.c;
  const int tt = w.taskType;
  for (int partType : {21, 22}) {
    PaperFamily& f = partType == 21 ? c.paper21 : c.paper22;
    if (tt != 2 || r.type != partType || r.state == 8888) continue;
    c.scanPending = false;
    c.listSeen = false;
    const std::vector<UnitEntry> entries = UnitEntries(w.unitList);
    for (const UnitEntry& e : entries) {
      if (e.unitType != partType) continue;
      f.listSize = static_cast<int>(entries.size());
      f.unitKeys.Add(KeyOf({e.unitId, partType}));
    }
  }
  if (tt == 2 && r.state != 8888 && (r.type == 21 || r.type == 22)) {
    PaperFamily& f = r.type == 21 ? c.paper21 : c.paper22;
    c.merged = true;
    f.doneKeys.Add(KeyOf({r.unitId, r.type}));
    f.text += (c.first ? "" : ",") + r.sendData;
    c.first = false;
    ++f.merged;
    f.sum += r.fraction;
    MarkMerged(w.results, w.row);
  }
  if (c.merged && w.last && tt == 2 && r.state != 8888 && (r.type == 21 || r.type == 22)) {
    PaperFamily& f = r.type == 21 ? c.paper21 : c.paper22;
    MarkMerged(w.results, w.row);
    if (f.listSize > f.merged) {
      for (size_t a = 0; a < 3 && a < f.unitKeys.keys.size(); ++a) {
        const std::string& key = f.unitKeys.keys[a];
        if (key.empty() || f.doneKeys.HasIn(key, 3)) continue;
        const int unit = std::atoi(key.c_str());
        f.text += "," + bindings::UnitItem("0", unit, r.type, "0", "");
        AddPlaceholder(w.results, r.objId, unit, r.type, r.actionType);
      }
    }
    const double fraction = static_cast<float>(Average(t.fractionSum, f.listSize, f.sum, f.merged));
    AddSummary(p, w.results, r.objId, r.unitId, r.type, r.actionType, fraction,
               bindings::SummaryText(r.type, bindings::FloatText(fraction), 0, 0, f.text));
  }
  if ((tt == 0 || tt == 1) && c.scanPending && r.objId > 0) {
    c.scanPending = false;
    c.listSeen = false;
    for (const UnitEntry& e : UnitEntries(w.unitList)) {
      if (tt == 1 && e.unitId == 0 && e.unitType == 12) {
        if (!c.has12) ++t.unitCount;
        c.has12 = true, c.done12 = false;
      } else if (tt == 1 && e.unitId == 0) {
        if (!c.has13) ++t.unitCount;
        c.has13 = true, c.done13 = false;
      } else if (tt == 1 && e.unitType == 14) {
        if (!c.has14) ++t.unitCount;
        c.has14 = true, c.done14 = false, c.unit14Id = e.unitId;
      } else {
        ++t.unitCount;
        c.unitKeys.Add(KeyOf({e.unitId, e.unitType, e.actionType}));
        c.hasListUnits = true;
        c.allListDone = false;
      }
    }
  }
  if (tt == 1) {
    if (r.type == 14) c.done14 = true;
    if (r.type == 12) c.done12 = true;
    if (r.type == 13) c.done13 = true;
  }
  if (tt == 4 && r.state != 8888) {
    c.merged = true;
    c.doneIds4.Add(std::to_string(r.unitId));
    ++c.count4;
    c.sum4 += r.fraction;
    c.text4 += (c.first ? "" : ",") + r.sendData;
    c.first = false;
    MarkMerged(w.results, w.row);
    if (w.last) {
      c.merged = false;
      const std::vector<UnitEntry> entries = UnitEntries(w.unitList);
      for (const UnitEntry& e : entries) c.unitIds4.Add(std::to_string(e.unitId));
      const double avg4 = RoundTenth(Average(t.fractionSum, entries.size(), c.sum4, static_cast<size_t>(c.count4)));
      if (entries.size() > static_cast<size_t>(c.count4)) {
        for (const std::string& id : c.unitIds4.keys) {
          if (c.doneIds4.HasIn(id, 5)) continue;
          if (r.type == 41 || r.type == 42) c.text4 += "," + bindings::UnitItem("", std::atoi(id.c_str()), r.type, "0", "");
          AddPlaceholder(w.results, r.objId, std::atoi(id.c_str()), r.type, r.actionType);
        }
      }
      const std::string text = r.type == 41 || r.type == 42
                                   ? bindings::SummaryText(r.type, bindings::DoubleText(avg4), c.count4, 0, c.text4)
                                   : c.text4 + "]}]}";
      AddSummary(p, w.results, r.objId, r.unitId, r.type, r.actionType, avg4, text);
    }
  }
}

void CombineAfterPreparation(Pass& p, sql::Database* db, WalkRow& w) {
  const ResultRow& r = w.r;
  TaskFigures& t = p.tasks[r.objId];
  Combination& c = t.c;
  const int tt = w.taskType;
  const size_t nu = c.unitKeys.keys.size();
  if (tt == 1 && (r.type == 0 || r.type == 1)) {
    c.listSeen = true;
    const int fileNo = r.actionType == 2 && r.type == 0 ? 0 : r.fileNo;
    c.listSum += r.fraction;
    c.doneKeys.Add(KeyOf({r.unitId, r.type, r.actionType}));
    ++c.q;
    c.allListDone = c.q == nu;
    c.text11 += (c.first ? "" : ",") + bindings::UnitItem(std::to_string(fileNo), r.unitId,
                                                          ListSubType(r.type, r.actionType),
                                                          bindings::FloatText(r.fraction), r.sendData);
    c.first = false;
    MarkMerged(w.results, w.row);
  }
  if (w.last && (tt == 0 || tt == 1)) {
    if (c.done14 && c.has14) p.taskIds.insert(r.objId);
    if (!c.done14) {
      AddSummary(p, w.results, r.objId, c.unit14Id, 14, 0, 0, bindings::SummaryText(14, "0", 0, c.unit14Id, ""));
      c.done14 = true;
    }
    if (!c.allListDone && c.hasListUnits) {
      sql::Table lookup(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
      for (const std::string& key : c.unitKeys.keys) {
        if (c.doneKeys.HasIn(key, 10)) continue;
        const std::vector<std::string> parts = SplitString(key, "@", true);
        const int u = std::atoi(parts[0].c_str()), type = std::atoi(parts[1].c_str()), a = std::atoi(parts[2].c_str());
        const sql::Param where[] = {int64_t{r.objId}, int64_t{u}, int64_t{type}, int64_t{a}};
        if (lookup.openFirstBound("objId == ? AND unitId == ? AND type == ? AND actionType == ?", where) &&
            lookup.getTopRecord() == nullptr)
          AddPlaceholder(w.results, r.objId, u, type, a);
        c.text11 += (c.q == 0 ? "" : ",") + bindings::UnitItem("0", u, ListSubType(type, a), "0", "");
        ++c.q;
        c.allListDone = c.q == nu;
      }
      c.allListDone = true;
      c.listSeen = true;
    }
    for (int part : {13, 12}) {
      bool& done = part == 13 ? c.done13 : c.done12;
      const bool has = part == 13 ? c.has13 : c.has12;
      if (done && has) p.taskIds.insert(r.objId);
      if (has && !done) {
        AddSummary(p, w.results, r.objId, 0, part, 0, 0, bindings::SummaryText(part, "0", 0, 0, ""));
        done = true;
      }
    }
  }
  if (c.allListDone && c.listSeen && tt != 0) {
    // Without list units in the unit list, the merged rows' own average.
    const double avg11 = RoundTenth(Average(c.listSum, nu, c.listSum, c.q));
    AddSummary(p, w.results, r.objId, r.unitId, 11, r.actionType, avg11,
               bindings::SummaryText(11, bindings::DoubleText(avg11), static_cast<int>(nu), 0, c.text11));
    c.listSeen = false;
  }
}

void Walk(Pass& p, sql::Database* db) {
  sql::Table results(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
  sql::Table tasks(db->getHandle(), "vbx_tasklist", sql::StaticFields(vbx_tasklist_fields));
  if (!results.exists() || !tasks.exists()) return;
  results.open("isLocalOnly == 1 AND isReady == 1");
  const int n = results.recordCount();
  // Each task's type and unit list (0 and none outside a task or without a task row), and the
  // task's last row that reaches the combination rules: the rules close a task there.
  struct TaskRow {
    int taskType = 0;
    std::string unitList;
  };
  std::map<int, TaskRow> taskRows;
  std::map<int, int> lastRow;
  for (int i = 0; i < n; ++i) {
    const sql::Record* row = results.getRecord(i);
    const int objId = IntOf(row, "objId"), type = IntOf(row, "type");
    if (objId <= 0) continue;
    if (!taskRows.count(objId)) {
      TaskRow& task = taskRows[objId];
      const sql::Param id[] = {int64_t{objId}};
      if (tasks.openFirstBound("taskId = ?", id) && tasks.getTopRecord() != nullptr) {
        task.taskType = IntOf(tasks.getTopRecord(), "taskType");
        task.unitList = TextOf(tasks.getTopRecord(), "unitList");
      }
    }
    const bool pending = IntOf(row, "state") == 8888 || IntOf(row, "fileNo") == 6666;
    if (!SubmittedByTheTaskMessage(type) && !pending && !(taskRows[objId].taskType == 3 && type == 31))
      lastRow[objId] = i;
  }
  for (int i = 0; i < n; ++i) {
    sql::Record* row = results.getRecord(i);
    ResultRow r;
    r.type = IntOf(row, "type");
    r.objId = IntOf(row, "objId");
    const TaskRow none;
    const TaskRow& task = r.objId > 0 ? taskRows[r.objId] : none;
    const int taskType = task.taskType;
    const std::string& unitList = task.unitList;
    if (r.objId > 0 && SubmittedByTheTaskMessage(r.type)) continue;
    r.unitId = IntOf(row, "unitId");
    r.actionType = IntOf(row, "actionType");
    r.fraction = static_cast<float>(RealOf(row, "fraction"));
    r.resultUuid = TextOf(row, "resultUuid");
    r.taskTime = TextOf(row, "taskTime");
    r.state = IntOf(row, "state");
    r.fileNo = IntOf(row, "fileNo");
    TaskFigures& figures = p.tasks[r.objId];
    figures.fractionSum += r.fraction;
    // A row of a task submission under way: refused (8888), or claimed (6666) and still local
    // whatever its state, so that a transport failure does not strand it.
    if (r.objId > 0 && (r.state == 8888 || r.fileNo == 6666)) {
      if (taskType == 1) {
        if (r.type != 11) {
          figures.unitCount += 1;
        } else {
          const int u = SummaryUnits(unitList);
          figures.unitCount += u;
          figures.fractionSum += (u - 1) * static_cast<double>(r.fraction);
        }
      }
      p.taskIds.insert(r.objId);
      continue;
    }
    r.sendData = TextOf(row, "sendData");
    if (taskType == 3 && r.type == 31) {
      p.taskIds.insert(r.objId);
      continue;
    }
    r.submitEvalMode = IntOf(row, "submitEvalMode");
    r.paramData = TextOf(row, "paramData");
    r.serviceUrl = TextOf(row, "serviceUrl");
    const auto last = lastRow.find(r.objId);
    WalkRow w{results, row, r, taskType, unitList, last != lastRow.end() && last->second == i};
    CombineBeforePreparation(p, w);
    Prepare(p, r);
    CombineAfterPreparation(p, db, w);
    if (r.objId > 0) continue;
    if (!UploadSingle(p, results, row, r)) return;
  }
}

// ---- Task submission ----

int PartKind(int type) {
  if (type == 21 || type == 22) return 2;
  if (type == 31) return 3;
  if (type == 41 || type == 42) return 4;
  return 1;
}

void MarkDelivered(sql::Table& table, sql::Record* row) {
  row->setBool("isLocalOnly", false);
  row->setInteger("isUploaded", 1);
  row->setInteger("state", 0);
  table.updateRecordBound(row);
}

// False when the service could not be reached (the stage ends).
bool SubmitTask(Pass& p, sql::Database* db, int task) {
  sql::Table results(db->getHandle(), "vbx_resultlist", sql::StaticFields(vbx_resultlist_fields));
  const sql::Param id[] = {int64_t{task}};
  if (results.openBound("isLocalOnly == 1 AND isReady == 1 AND objId == ? AND fileNo == 0", id)) {
    for (int i = 0; i < results.recordCount(); ++i) {
      sql::Record* row = results.getRecord(i);
      row->setInteger("fileNo", 6666);
      results.updateRecordBound(row);
    }
  }
  // Of two claimed results of one type the lower score (cut to an integer) is retired; a tie
  // retires the later one.
  if (results.openBound("isReady == 1 AND objId == ? AND fileNo == 6666", id)) {
    const int n = results.recordCount();
    for (int i = 0; i < n; ++i) {
      for (int j = i + 1; j < n; ++j) {
        sql::Record* a = results.getRecord(i);
        sql::Record* b = results.getRecord(j);
        if (IntOf(a, "type") != IntOf(b, "type")) continue;
        const bool lowerFirst = std::trunc(RealOf(a, "fraction")) < std::trunc(RealOf(b, "fraction"));
        MarkDelivered(results, lowerFirst ? a : b);
      }
    }
  }
  if (!results.openBound("isLocalOnly == 1 AND isReady == 1 AND objId == ? AND fileNo == 6666", id)) return true;
  const int n = results.recordCount();
  httpclient_submitTaskResult request(p.serverUrl);
  request.setTask(p.sessionKeyText, task);
  char line[1024];
  std::snprintf(line, sizeof line, "--------tbVbxResultList.recordCount():%d----------------\n", n);
  sysinfo::DebugOutput(line);
  // A part of kind 1 takes the task's average over its units; without a unit count, the
  // average of those parts' own scores.
  const TaskFigures figures = p.tasks[task];
  double ownSum = 0;
  int ownCount = 0;
  for (int i = 0; i < n; ++i) {
    sql::Record* row = results.getRecord(i);
    const int type = IntOf(row, "type");
    if (type != 0 && type != 1 && PartKind(type) == 1) {
      ownSum += static_cast<float>(RealOf(row, "fraction"));
      ++ownCount;
    }
  }
  const double kindOneFraction = figures.unitCount > 0 ? figures.fractionSum / figures.unitCount
                                 : ownCount > 0        ? ownSum / ownCount
                                                       : 0;
  for (int i = 0; i < n; ++i) {
    sql::Record* row = results.getRecord(i);
    const int type = IntOf(row, "type");
    if (type == 0 || type == 1) continue;
    const int kind = PartKind(type);
    const double fraction = kind == 1 ? kindOneFraction : static_cast<float>(RealOf(row, "fraction"));
    request.setParams(IntOf(row, "objId"), kind, static_cast<float>(fraction), TextOf(row, "sendData"));
  }
  if (n == 0) return true;
  const Outcome outcome = SendOnce(request);
  if (outcome == Outcome::kNotSent) {
    p.ok = false;
    return false;
  }
  if (outcome == Outcome::kRefused) {
    // Collected again by the next pass; the other tasks still go now.
    p.ok = false;
    for (int i = 0; i < n; ++i) {
      sql::Record* row = results.getRecord(i);
      row->setInteger("isUploaded", -1);
      row->setInteger("state", 8888);
      results.updateRecordBound(row);
    }
    return true;
  }
  for (int i = 0; i < n; ++i) MarkDelivered(results, results.getRecord(i));
  if (results.openBound(" objId == ?", id))
    for (int i = 0; i < results.recordCount(); ++i) MarkDelivered(results, results.getRecord(i));
  return true;
}

// ---- Dubbing shares ----

void PublishShares(Pass& p, sql::Database* db) {
  sql::Table shares(db->getHandle(), "vbx_filmsharedtrack", sql::StaticFields(vbx_filmsharedtrack_fields));
  if (!shares.exists() || !shares.open("isReady == 1 AND isPublished == 0")) return;
  for (int i = 0; i < shares.recordCount(); ++i) {
    sql::Record* row = shares.getRecord(i);
    // New-flow shares are published by their upload jobs.
    if (IntOf(row, "isNewFlow") != 0) continue;
    const int publicType = IntOf(row, "publicType");
    if (!IsOneOf(publicType, {96, 97, 98, 99})) continue;
    const std::string mp3File = TextOf(row, "mp3File");
    const std::vector<std::string> pieces = SplitString(mp3File, "@", true);
    const std::string resultId = pieces.size() == 7 ? pieces[0] : "";
    const std::string base = publicType == 97 || publicType == 98 ? Decoded(TextOf(row, "serviceUrl")) : p.serverUrl;
    httpclient_saveMyCartoonDubResult request(base);
    request.setParams(p.sessionKeyText, IntOf(row, "unitId"), resultId, publicType, TextOf(row, "publicName"),
                      static_cast<float>(RealOf(row, "fraction")), TextOf(row, "taskTime"),
                      ReadOssBaseUrlSetting() + mp3File, TextOf(row, "paramData"), "");
    const Outcome outcome = SendOnce(request);
    if (outcome == Outcome::kAccepted) {
      row->setBool("isPublished", true);
      shares.updateRecordBound(row);
    } else if (outcome == Outcome::kRefused || PingService()) {
      // A service that answers failed; a dead network is no failure of the pass.
      p.ok = false;
    }
  }
}

// ---- Test scores and points ----

bool SameScore(const sql::Record* a, const sql::Record* b) {
  return IntOf(a, "paperId") == IntOf(b, "paperId") && RealOf(a, "paperScore") == RealOf(b, "paperScore") &&
         RealOf(a, "evalScore") == RealOf(b, "evalScore") && IntOf(a, "testId") == IntOf(b, "testId") &&
         TextOf(a, "evalScoreDetail") == TextOf(b, "evalScoreDetail") &&
         TextOf(a, "resultContent") == TextOf(b, "resultContent") &&
         TextOf(a, "reportContent") == TextOf(b, "reportContent");
}

// The companion's row of the score: delivered by it (isUploaded 2) or not. Its rows of the score's
// test are read through their index, in table order; a test of 0 is also a row without one.
sql::Record* CompanionRow(sql::Table& table, int userId, const sql::Record* score, bool delivered) {
  const int test = IntOf(score, "testId");
  const sql::Param key[] = {int64_t{userId}, int64_t{test}};
  if (!table.openBound(test != 0 ? " userId == ? AND testId == ?"
                                 : " userId == ? AND (testId == ? OR testId IS NULL) ORDER BY _ID",
                       key))
    return nullptr;
  for (int i = 0; i < table.recordCount(); ++i) {
    sql::Record* row = table.getRecord(i);
    if (SameScore(row, score) && (IntOf(row, "isUploaded") == 2) == delivered) return row;
  }
  return nullptr;
}

void UploadScores(Pass& p, sql::Database* db) {
  sql::Table scores(db->getHandle(), "vbx_evaluationScore", vbx_evaluationScore_fields);
  if (!scores.exists() || !scores.open(" isUploaded == 0 AND isDel = 0")) return;
  // The companion's database is read where it exists, never made.
  const path::FsPath companionFile = path::Join(p.runner.AppFolder(), "examination.db");
  struct stat st;
  sql::Database companion;
  std::unique_ptr<sql::Table> theirs;
  for (int i = 0; i < scores.recordCount(); ++i) {
    sql::Record* score = scores.getRecord(i);
    if (!theirs && stat(companionFile.c_str(), &st) == 0 && companion.openExisting(companionFile)) {
      theirs = std::make_unique<sql::Table>(companion.getHandle(), "exam_evaluationscore", exam_evaluationscore_fields);
      if (!theirs->exists()) {
        theirs.reset();
        companion.close();
      }
    }
    if (theirs && CompanionRow(*theirs, p.userId, score, true) != nullptr) {
      sysinfo::DebugOutput("record->setBool(isUploaded, true);      //上传成功标识\n");
      score->setBool("isUploaded", true);
      scores.updateRecordBound(score);
      p.runner.SetUploadTestScore(true);
      continue;
    }
    httpclient_submitTestResult request(p.serverUrl);
    request.setParams(p.sessionKeyText, IntOf(score, "paperId"), RealOf(score, "paperScore"),
                      RealOf(score, "evalScore"), TextOf(score, "evalScoreDetail"), TextOf(score, "resultContent"),
                      TextOf(score, "reportContent"), IntOf(score, "testId"));
    if (SendOnce(request) != Outcome::kAccepted) {
      p.ok = false;
      return;
    }
    sysinfo::DebugOutput("record->setBool(isUploaded, true);      //上传成功标识\n");
    score->setBool("isUploaded", true);
    if (scores.updateRecordBound(score) && theirs) {
      if (sql::Record* row = CompanionRow(*theirs, p.userId, score, false)) {
        row->setInteger("isUploaded", 2);
        theirs->updateRecordBound(row);
      }
    }
    p.runner.SetUploadTestScore(true);
  }
}

void UploadPoints(Pass& p, sql::Database* db) {
  sql::Table points(db->getHandle(), "vbx_integalRecord", vbx_integalRecord_fields);
  if (!points.exists() || !points.open(" isUploaded == 0 and isDel == 0")) return;
  for (int i = 0; i < points.recordCount(); ++i) {
    sql::Record* row = points.getRecord(i);
    httpclient_sendIntegration request(p.serverUrl);
    request.setParams(p.sessionKeyText, TextOf(row, "remark"), IntOf(row, "objId"), RealOf(row, "fraction"),
                      TextOf(row, "createTime"), RealOf(row, "integral"), IntOf(row, "type"));
    if (!request.excuteRequest()) {
      p.ok = false;
      return;
    }
    const int check = request.getResult();
    if (check == 0) {
      p.ok = false;
      continue;
    }
    // No proper reply: the row stays and the stage ends.
    if (check < 0) {
      p.ok = false;
      return;
    }
    row->setBool("isUploaded", true);
    points.updateRecordBound(row);
  }
}

// ---- The pass ----

// True when this pass refreshed the dubbing parameter lists.
bool RefreshDubbingParams(Pass& p) {
  if (!p.runner.IsDubParamsPending()) return false;
  httpclient_getCartoonParams request(p.serverUrl);
  request.setParams(p.sessionKeyText, PaperTime(), "");
  if (!request.excuteRequest() || !request.isSuccess()) return false;
  request.saveParams();
  p.runner.SetDubParamsPending(false);
  return true;
}

void SyncResultList(VbxRunner& runner, const bindings::Args&, embed::ListValue& reply) {
  Pass p(runner);
  p.sessionKeyText = std::to_string(runner.GetSessionKey());
  p.serverUrl = runner.GetServerUrl();
  p.userId = runner.GetUserId();
  try {
    sql::Database* db = runner.GetUserDatabase();
    if (db->isOpen()) {
      Walk(p, db);
      for (int task : p.taskIds)
        if (!SubmitTask(p, db, task)) break;
      PublishShares(p, db);
      runner.LoadUploadJobs();
      UploadScores(p, db);
      UploadPoints(p, db);
    }
  } catch (const sql::Exception&) {
    p.ok = false;
  }
  reply.SetBool(0, RefreshDubbingParams(p));
}

constexpr dispatch::MessageBinding kMessages[] = {
    bindings::Row<bindings::kBool, SyncResultList>("SyncResultList"),
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_resultlist
