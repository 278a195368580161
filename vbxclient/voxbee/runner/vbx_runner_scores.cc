// Saving exercise and test scores into vbx_resultlist. Every member follows one frame: it fills the
// columns that it writes, names the key by which it finds the row to rewrite (or none, to always
// add), tells which UUID a new row gets, and chooses what it returns from the outcome.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/path/path.h"
#include "platform/system/system.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/runner/vbx_runner_staging.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

// The columns that a save writes, the same on a rewrite and on a new row.
struct ResultColumns {
  int obj_id = 0;
  std::string unit_id;  // decimal, or the page's text where a member stores one
  int type = 0;
  int action_type = 0;
  double fraction = 0;
  std::string task_time;
  bool is_local_only = true;
  bool is_ready = false;
  int state = 0;
  int file_no = 0;
  int is_uploaded = 0;
  int is_uploaded_wav = 0;
  std::optional<std::string> send_data;
  std::optional<std::string> service_url;
  std::optional<int> record_id;
};

// How a save finds and names its row.
struct RowPlan {
  const char* key = nullptr;                 // condition of the row to rewrite, a "?" per parameter; null always adds
  std::vector<sql::Param> params;            // the condition's values, in order
  const std::string* add_uuid = nullptr;     // resultUuid of a new row; null makes a new UUID
  const std::string* rewrite_uuid = nullptr;  // replaces resultUuid on a rewrite; null keeps it
};

enum class Outcome { kFailed, kAdded, kRewritten };

struct SaveResult {
  Outcome outcome = Outcome::kFailed;
  std::string uuid;  // the resultUuid of the row written (or the new UUID once made)
  bool made_uuid = false;  // the frame made a new UUID for a new row
};

// The page's resultUuid, or the new UUID once one was made: the failure answer of the test saves.
std::string PageUuidOrMade(const SaveResult& r, const std::string& page_uuid) {
  return r.made_uuid ? r.uuid : page_uuid;
}

// The standard columns with the marks of a local result waiting for its task (1/0/raised/fileNo/0/0).
ResultColumns Standard(int obj_id, int unit_id, int type, int action_type, double fraction, int state,
                       int file_no, const std::string& now) {
  ResultColumns c;
  c.obj_id = obj_id;
  c.unit_id = sql::intToStr(unit_id);
  c.type = type;
  c.action_type = action_type;
  c.fraction = fraction;
  c.task_time = now;
  c.state = state < 0 ? 0 : state;
  c.file_no = file_no;
  return c;
}

// A task result waits for its task; free practice is ready at once; an activity result is ready
// unless the page passes a negative state.
bool ReadinessRule(int obj_id, int state) {
  if (obj_id > 0) return false;
  if (obj_id == 0) return true;
  return state >= 0;
}

// The conditions by which the saves find their row.
constexpr char kByUuid[] = "resultUuid == ?";
constexpr char kByObjUnitType[] = "objId == ? AND UnitId == ? AND type == ?";
constexpr char kByObjTypeUnitAction[] = "objId == ? AND type == ? AND unitId ==? AND actionType ==?";
constexpr char kByObjTypeUnit[] = "objId == ? AND type == ? AND unitId ==?";
constexpr char kByObjType[] = "objId == ? AND type == ?";

RowPlan KeyPlan(const char* key, std::vector<sql::Param> params) {
  RowPlan plan;
  plan.key = key;
  plan.params = std::move(params);
  return plan;
}

// The result table on the user database's connection; null when it is closed.
sql::Handle ResultHandle(VbxRunner& runner) {
  sql::Database* db = runner.GetUserDatabase();
  sql::Handle handle = db->getHandle();
  return db->isOpen() ? handle : nullptr;
}


// The positions of the columns that the saves write, looked up once by name.
struct ResultIndexes {
  explicit ResultIndexes(const sql::FieldSet& f)
      : result_uuid(Of(f, "resultUuid")), obj_id(Of(f, "objId")), unit_id(Of(f, "unitId")), type(Of(f, "type")),
        action_type(Of(f, "actionType")), fraction(Of(f, "fraction")), task_time(Of(f, "taskTime")),
        is_local_only(Of(f, "isLocalOnly")), is_ready(Of(f, "isReady")), state(Of(f, "state")),
        file_no(Of(f, "fileNo")), is_uploaded(Of(f, "isUploaded")), is_uploaded_wav(Of(f, "isUploadedWav")),
        send_data(Of(f, "sendData")), service_url(Of(f, "serviceUrl")), record_id(Of(f, "recordId")) {}
  static int Of(const sql::FieldSet& f, const char* name) { return f.getByName(name)->getIndex(); }
  int result_uuid, obj_id, unit_id, type, action_type, fraction, task_time, is_local_only, is_ready, state, file_no,
      is_uploaded, is_uploaded_wav, send_data, service_url, record_id;
};

const sql::FieldSet& ResultFields() {
  static const sql::FieldSet& fields = sql::StaticFields(vbx_resultlist_fields);
  return fields;
}

sql::Table ResultTable(const sql::Handle& handle) { return sql::Table(handle, "vbx_resultlist", ResultFields()); }

const ResultIndexes& Columns() {
  static const ResultIndexes columns(ResultFields());
  return columns;
}

// Calls put(index, value) for each column that a save writes, with an int64_t, a bool, a double
// or a std::string_view (the unit stays the text it was given).
template <class Put>
void EachColumn(const ResultColumns& c, Put&& put) {
  const ResultIndexes& at = Columns();
  const std::pair<int, int> integers[] = {{at.obj_id, c.obj_id},       {at.type, c.type},
                                          {at.action_type, c.action_type}, {at.state, c.state},
                                          {at.file_no, c.file_no},     {at.is_uploaded, c.is_uploaded},
                                          {at.is_uploaded_wav, c.is_uploaded_wav}};
  for (const auto& [index, value] : integers) put(index, int64_t{value});
  put(at.unit_id, std::string_view(c.unit_id));
  put(at.fraction, c.fraction);
  put(at.task_time, std::string_view(c.task_time));
  put(at.is_local_only, c.is_local_only);
  put(at.is_ready, c.is_ready);
  if (c.send_data) put(at.send_data, std::string_view(*c.send_data));
  if (c.service_url) put(at.service_url, std::string_view(*c.service_url));
  if (c.record_id) put(at.record_id, int64_t{*c.record_id});
}

void SetColumns(sql::Record& row, const ResultColumns& c) {
  EachColumn(c, [&row](int index, auto value) {
    using T = decltype(value);
    if constexpr (std::is_same_v<T, int64_t>) row.setInteger(index, value);
    if constexpr (std::is_same_v<T, bool>) row.setBool(index, value);
    if constexpr (std::is_same_v<T, double>) row.setDouble(index, value);
    if constexpr (std::is_same_v<T, std::string_view>) row.setString(index, value);
  });
}

// Adds the row of a new result with its values bound as a record of the same values binds them
// (Table::addRecordBound), without making the record.
bool AddResultRow(const sql::Handle& handle, const std::string& uuid, const ResultColumns& c) {
  const sql::FieldSet& fields = ResultFields();
  constexpr size_t kMaxColumns = 32;
  const size_t n = static_cast<size_t>(fields.count());
  if (n > kMaxColumns) return false;
  std::array<sql::Param, kMaxColumns> params{};
  // The texts that the unit and the fraction are bound as, where the record would keep them.
  sql::Value unit, fraction;
  bool ok = true;
  auto put = [&](int index, auto value) {
    using T = decltype(value);
    const int type = fields.getByIndex(index)->getType();
    sql::Param& param = params[static_cast<size_t>(index)];
    if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, bool>) {
      if (type == sql::type_text) {
        ok = false;  // a text column of a number: bound as its text, not made here
      } else {
        param = int64_t{value};
      }
    } else if constexpr (std::is_same_v<T, double>) {
      fraction.setDouble(value);
      ok = ok && fraction.toParam(type, param);
    } else if (type == sql::type_text) {
      param = value;
    } else {
      unit.setString(value);
      ok = ok && unit.toParam(type, param);
    }
  };
  put(Columns().result_uuid, std::string_view(uuid));
  EachColumn(c, put);
  if (!ok) {
    sql::Record row(&fields);
    row.setString(Columns().result_uuid, uuid);
    SetColumns(row, c);
    return ResultTable(handle).addRecordBound(&row);
  }
  sql::RecordSet rs(handle, fields);
  return rs.query(fields.boundInsertSql("vbx_resultlist"), std::span<const sql::Param>(params.data(), n));
}

// Rewrites the first row matching the plan's key, or adds a row. The find and the write run under
// the file's write lock, so two saves of the same result, in this process or the other, never both
// add a row. A closed database, a busy file, a missing table, a failed statement or commit or an
// sql::Exception give kFailed.
SaveResult WriteResultRow(VbxRunner& runner, const RowPlan& plan, const ResultColumns& columns) {
  SaveResult result;
  try {
    sql::Handle handle = ResultHandle(runner);
    if (!handle) return result;
    sql::WriteTransaction write(handle);
    if (!write.active()) return result;
    // A missing table fails the first statement; only then is it asked for, so that a new row's
    // UUID counts as made only where there was a table to add it to.
    sql::Table table = ResultTable(handle);
    if (plan.key != nullptr) {
      if (!table.openFirstBound(plan.key, plan.params)) return result;
      if (sql::Record* row = table.getTopRecord()) {
        SetColumns(*row, columns);
        if (plan.rewrite_uuid) row->setString(Columns().result_uuid, *plan.rewrite_uuid);
        const sql::Value* stored = row->getValue(Columns().result_uuid);
        result.uuid = stored ? stored->asString() : "";
        if (table.updateRecordBound(row) && write.commit()) result.outcome = Outcome::kRewritten;
        return result;
      }
    }
    result.made_uuid = plan.add_uuid == nullptr;
    result.uuid = result.made_uuid ? VbxRunner::CreateUuid() : *plan.add_uuid;
    if (AddResultRow(handle, result.uuid, columns) && write.commit()) {
      result.outcome = Outcome::kAdded;
    } else if (!table.exists()) {
      result = SaveResult();
    }
  } catch (sql::Exception) {
    result.outcome = Outcome::kFailed;
  }
  return result;
}

std::string Failed(const SaveResult& r) { return r.outcome == Outcome::kFailed ? "" : r.uuid; }

// Tells the caller whether the row was written.
const SaveResult& Told(const SaveResult& r, bool* written) {
  if (written != nullptr) *written = r.outcome != Outcome::kFailed;
  return r;
}

// The model of the family: by uuid key, posted mode for state 99 with fileNo 99.
std::string SaveEvalFamily(VbxRunner& runner, const std::string& result_uuid, int obj_id, int unit_id, int type,
                           int action_type, double fraction, int state, int file_no,
                           std::optional<std::string> service_url) {
  std::string now = VbxRunner::GetLocalTimeString();
  bool posted = state == 99 && file_no == 99;
  ResultColumns c = Standard(obj_id, unit_id, type, action_type, fraction, state, file_no, now);
  c.is_local_only = !posted;
  c.is_uploaded = posted ? 1 : 0;
  c.is_uploaded_wav = posted ? 1 : 0;
  c.is_ready = ReadinessRule(obj_id, state);
  c.service_url = std::move(service_url);
  RowPlan plan;
  if (!result_uuid.empty() && (posted || type != 13)) {
    plan = KeyPlan(kByUuid, {std::string_view(result_uuid)});
    plan.add_uuid = &result_uuid;
  }
  return Failed(WriteResultRow(runner, plan, c));
}

// The cartoon result text: an empty "fileNo".
std::string KaTongSendData(const std::string& select_name, int unit_id, int type, double fraction) {
  return runner_rows::SelectResultText("", select_name, unit_id, type, fraction);
}

// A recording item names files: it must stay one file name, so it may hold no separator.
bool IsPlainFileName(const std::string& ansi) {
  return AnsiToUnicode(ansi).find_first_of(L"/\\") == std::wstring::npos;
}

// Prepares the recordings of a question-bank paper for upload: each five-field item of send_data
// becomes "<uuid>@<user>@<item>.mp3" in "task_wav_up\<uuid>", encoded from "temp\<field 2>.wav",
// or a copy of "blank.mp3" when that recording is missing. Answers the text to store: send_data,
// without the five-field items that got no file (as the task results leave them out); nullopt when
// a file could not be made (a full disk), and then nothing of the folder is kept.
std::optional<std::string> PrepareQytkRecordings(const path::FsPath& app, int user_id, const std::string& uuid,
                                                 const std::string& send_data) {
  const path::FsPath folder = path::Join(app, {"task_wav_up", uuid});
  std::string kept;
  bool dropped = false, made_any = false;
  for (const std::string& item : SplitString(send_data, ";", false)) {
    std::vector<std::string> fields = SplitString(item, "@", true);
    runner_staging::Made made = runner_staging::Made::kMade;
    if (fields.size() == 5 && !IsPlainFileName(item)) {
      sysinfo::DebugOutput("question-bank recording: not a plain name: " + item + "\n");
      made = runner_staging::Made::kNothing;
    } else if (fields.size() == 5) {
      if (!DirectoryExists(folder)) CreateDirectoryRecursive(folder);
      const path::FsPath target = path::Join(folder, uuid + "@" + sql::intToStr(user_id) + "@" + item + ".mp3");
      made = DirectoryExists(folder) ? runner_staging::MakeUploadFile(app, fields[1], target)
                                     : runner_staging::Made::kFailed;
    }
    if (made == runner_staging::Made::kFailed) {
      runner_staging::RemoveUploadFolder(folder);
      return std::nullopt;
    }
    if (made == runner_staging::Made::kMade) kept += (kept.empty() ? "" : ";") + item;
    else dropped = true;
    made_any = made_any || (fields.size() == 5 && made == runner_staging::Made::kMade);
  }
  if (!made_any && DirectoryExists(folder)) runner_staging::RemoveUploadFolder(folder);
  return dropped ? kept : send_data;
}

}  // namespace

std::string VbxRunner::SaveTingShuoScore(const std::string& result_uuid, int obj_id, int unit_id, int type,
                                         int action_type, double fraction, int state, int file_no,
                                         bool* written) {
  ResultColumns c =
      Standard(obj_id, unit_id, type, action_type, fraction, state, file_no, GetLocalTimeString());
  RowPlan plan = KeyPlan(kByObjUnitType, {int64_t{obj_id}, int64_t{unit_id}, int64_t{type}});
  SaveResult r = WriteResultRow(*this, plan, c);
  if (written != nullptr) *written = r.outcome != Outcome::kFailed;
  if (r.outcome == Outcome::kRewritten) return result_uuid;
  return Failed(r);
}

std::string VbxRunner::SaveTingShuoTestScore(const std::string& /*result_uuid*/, int obj_id, int unit_id,
                                             int type, int action_type, double fraction, int state,
                                             int file_no) {
  ResultColumns c =
      Standard(obj_id, unit_id, type, action_type, fraction, state, file_no, GetLocalTimeString());
  const std::string uuid = CreateUuid();
  RowPlan plan;
  if (action_type == 66666) plan = KeyPlan(kByObjUnitType, {int64_t{obj_id}, int64_t{unit_id}, int64_t{type}});
  plan.add_uuid = &uuid;
  plan.rewrite_uuid = &uuid;
  return Failed(WriteResultRow(*this, plan, c));
}

std::string VbxRunner::SaveEvalScore(const std::string& result_uuid, int obj_id, int unit_id, int type,
                                     int action_type, double fraction, int state, int file_no) {
  return SaveEvalFamily(*this, result_uuid, obj_id, unit_id, type, action_type, fraction, state, file_no,
                        std::nullopt);
}

std::string VbxRunner::SaveKydsEvalScore(const std::string& result_uuid, int obj_id, int unit_id, int type,
                                         int action_type, double fraction, int state, int file_no,
                                         const std::string& service_url) {
  return SaveEvalFamily(*this, result_uuid, obj_id, unit_id, type, action_type, fraction, state, file_no,
                        service_url);
}

std::string VbxRunner::SaveEvalScoreEx(const std::string& result_uuid, int obj_id, int unit_id, int type,
                                       int action_type, double fraction, int state, int file_no,
                                       const std::string& send_data) {
  ResultColumns c =
      Standard(obj_id, unit_id, type, action_type, fraction, state, file_no, GetLocalTimeString());
  c.is_ready = obj_id <= 0;
  c.state = state;
  c.send_data = send_data;
  RowPlan plan;
  if (!result_uuid.empty()) {
    plan = KeyPlan(kByUuid, {std::string_view(result_uuid)});
    plan.add_uuid = &result_uuid;
  }
  return Failed(WriteResultRow(*this, plan, c));
}

std::string VbxRunner::SaveZyRoktScore(const std::string& /*result_uuid*/, int obj_id, int unit_id, int type,
                                       int action_type, double fraction, int state, int file_no) {
  ResultColumns c =
      Standard(obj_id, unit_id, type, action_type, fraction, state, file_no, GetLocalTimeString());
  if (action_type == 1 || action_type == 2) c.record_id = 1;
  RowPlan plan = KeyPlan(kByObjTypeUnitAction, {int64_t{obj_id}, int64_t{type}, int64_t{unit_id}, int64_t{action_type}});
  return Failed(WriteResultRow(*this, plan, c));
}

bool VbxRunner::SaveZyRoktRecordId(int obj_id, int unit_id, int type, int action_type, int record_id) {
  try {
    sql::Handle handle = ResultHandle(*this);
    if (!handle) return false;
    sql::WriteTransaction write(handle);
    if (!write.active()) return false;
    sql::Table table = ResultTable(handle);
    if (!table.exists()) return false;
    const sql::Param key[] = {int64_t{obj_id}, int64_t{type}, int64_t{unit_id}, int64_t{action_type}};
    if (!table.openFirstBound(kByObjTypeUnitAction, key)) return false;
    sql::Record* row = table.getTopRecord();
    if (row == nullptr) return false;
    row->setInteger("recordId", record_id);
    return table.updateRecordBound(row) && write.commit();
  } catch (sql::Exception) {
    return false;
  }
}

// The action type is always stored as 0, whatever the page passes.
std::string VbxRunner::SaveKaTongScore(const std::string& /*result_uuid*/, int obj_id, int unit_id, int type,
                                       int /*action_type*/, double fraction, int state, int file_no,
                                       const std::string& send_data, bool* written) {
  ResultColumns c = Standard(obj_id, unit_id, type, 0, fraction, state, file_no, GetLocalTimeString());
  c.send_data = (type == 41 || type == 42) ? KaTongSendData(send_data, unit_id, type, fraction) : send_data;
  RowPlan plan = KeyPlan(kByObjTypeUnit, {int64_t{obj_id}, int64_t{type}, int64_t{unit_id}});
  SaveResult r = WriteResultRow(*this, plan, c);
  if (written != nullptr) *written = r.outcome != Outcome::kFailed;
  return r.outcome == Outcome::kAdded ? r.uuid : "";
}

std::string VbxRunner::SaveListenTestScore(const std::string& result_uuid, int task_id, int action_type,
                                           const std::string& /*relation_id*/, double score,
                                           const std::string& answers, int type, bool* written) {
  ResultColumns c = Standard(task_id, 0, type, action_type, score, 7777, 0, GetLocalTimeString());
  c.send_data = answers;
  RowPlan plan = KeyPlan(kByObjType, {int64_t{task_id}, int64_t{type}});
  return PageUuidOrMade(Told(WriteResultRow(*this, plan, c), written), result_uuid);
}

std::string VbxRunner::SaveDanyuanListenTestScore(const std::string& result_uuid, int task_id,
                                                  int /*action_type*/, const std::string& relation_id,
                                                  double score, const std::string& answers, int /*type*/,
                                                  bool* written) {
  ResultColumns c = Standard(task_id, 0, 21, 0, score, 0, 0, GetLocalTimeString());
  c.unit_id = relation_id;
  c.is_ready = true;
  c.send_data = answers;
  return PageUuidOrMade(Told(WriteResultRow(*this, RowPlan{}, c), written), result_uuid);
}

std::string VbxRunner::SaveZhuanxiangTestScore(const std::string& result_uuid, int unit_id, int state,
                                               const std::string& /*relation_id*/, double score,
                                               const std::string& answers, int /*type*/, bool* written) {
  ResultColumns c = Standard(0, unit_id, 22, 0, score, state, 0, GetLocalTimeString());
  c.state = state;
  c.is_ready = true;
  c.send_data = answers;
  RowPlan plan;
  plan.add_uuid = &result_uuid;
  Told(WriteResultRow(*this, plan, c), written);
  return result_uuid;
}

std::string VbxRunner::SaveTaotiScore(const std::string& result_uuid, int task_id, double fraction,
                                      const std::string& send_data, int unit_id, int type, int action_type,
                                      bool* written) {
  ResultColumns c = Standard(task_id, unit_id, type, action_type, fraction, 7777, 0, GetLocalTimeString());
  c.send_data = send_data;
  RowPlan plan = KeyPlan(kByObjType, {int64_t{task_id}, int64_t{type}});
  return PageUuidOrMade(Told(WriteResultRow(*this, plan, c), written), result_uuid);
}

std::string VbxRunner::SaveQytkScore(const std::string& /*result_uuid*/, int obj_id, int unit_id, int type,
                                     int action_type, double fraction, int state, int file_no,
                                     const std::string& send_data) {
  const std::string now = GetLocalTimeString();
  const std::string uuid = CreateUuid();
  // The recordings are prepared first; the row lists those that have their file. A recording not
  // prepared, a closed database or a row not written keep nothing.
  const path::FsPath folder = path::Join(AppFolder(), {"task_wav_up", uuid});
  if (!GetUserDatabase()->isOpen()) return "";
  // The files and the row under the upload files' lock: the repair never runs in between.
  CAutoLock files(&upload_files_lock_);
  const std::optional<std::string> listed = PrepareQytkRecordings(AppFolder(), GetUserId(), uuid, send_data);
  if (!listed) return "";
  ResultColumns c = Standard(obj_id, unit_id, type, action_type, fraction, state, file_no, now);
  c.is_local_only = false;
  c.is_ready = true;
  c.is_uploaded_wav = listed->empty() ? 0 : 1;
  c.send_data = *listed;
  RowPlan plan;
  plan.add_uuid = &uuid;
  const std::string answer = Failed(WriteResultRow(*this, plan, c));
  if (answer.empty()) runner_staging::RemoveUploadFolder(folder);
  return answer;
}
