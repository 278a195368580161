// Whole papers and contest stages: test submissions, answer-review addresses, earlier answer records, a
// listening-speaking paper's detail with the state of its local package, paper hand-ins and
// contest results. The members are read unchecked; the queries that
// wait on the service run on FILE.
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "platform/system/system.h"
#include "vbxclient/voxbee/db/schema/user_tasks_tables.h"
#include "vbxclient/voxbee/dispatch/query_rows.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/httpclient_answerRecord.h"
#include "vbxclient/voxbee/web/httpclient_listenSpeakExam.h"

namespace query {
namespace {

std::string SessionKeyText(VbxRunner& r) { return std::to_string(static_cast<uint64_t>(r.GetSessionKey())); }

// The paper of a review address: objId for unit type 14, unitId for 31, else 0.
int PaperOf(int unit_type, const std::string& unit_id, const std::string& obj_id) {
  if (unit_type == 14) return LeadingInt(obj_id).value_or(0);
  if (unit_type == 31) return LeadingInt(unit_id).value_or(0);
  return 0;
}

constexpr Member kLookAnswer[] = {{"taskId", Type::kInt},    {"taskType", Type::kInt}, {"unitId", Type::kString},
                                  {"unitType", Type::kInt},  {"objId", Type::kString}, {"queryCode", Type::kString}};
constexpr Member kPaperAnswer[] = {{"taskId", Type::kInt},         {"unitId", Type::kString},
                                   {"unitType", Type::kInt},       {"objId", Type::kString},
                                   {"questionIdl", Type::kString}, {"answerRecord", Type::kString}};
constexpr Member kExerciseHistory[] = {{"serviceUrl", Type::kString}};
constexpr Member kPaperDetail[] = {{"unitId", Type::kInt}, {"unitType", Type::kInt}, {"comeFrom", Type::kInt}};

constexpr char kLookAnswerError[] = "参数错误，答案获取失败";
constexpr char kPaperAnswerError[] = "答案获取失败，请重新获取";
constexpr char kPaperDetailError[] = "参数错误，获取试卷详情失败";

// Teacher views of papers and exercises on the legacy server, or the task's answers from the service.
Answer LookAnswer(VbxRunner& r, const Args& a) {
  const int task_id = a.Int(0), task_type = a.Int(1), unit_type = a.Int(3);
  const std::string user = std::to_string(r.GetUserId()), &query_code = a.Text(5);
  if ((task_type == 1 && unit_type == 14) || unit_type == 31)
    return r.GetLegacyListServerUrl() + "vbx-web/paper/teacherView/" +
           std::to_string(PaperOf(unit_type, a.Text(2), a.Text(4))) + "?userId=" + user + "&queryCode=" + query_code;
  if (task_type == 1 && (unit_type == 12 || unit_type == 13))
    return r.GetLegacyListServerUrl() + "vbx-web/exercise/xtk/assignExercise?viewResult=1&userId=" + user +
           "&taskId=" + std::to_string(task_id) + "&exerciseId=" + query_code;
  if ((task_type == 2 && (unit_type == 21 || unit_type == 22)) ||
      (task_type == 4 && (unit_type == 41 || unit_type == 42))) {
    httpclient_getResultList request(r.GetServerUrl());
    request.setTaskParams(SessionKeyText(r), unit_type, task_id, a.Text(2));
    if (request.excutePost()) return UrlEncode(request.getAnswerText());
  }
  return "";
}

// The answer record posted to the paper's teacher view (or, for "99", its exercise page); an
// empty answer is the failure.
Answer PaperAnswer(VbxRunner& r, const Args& a) {
  const std::string base = r.GetServerUrl(), user = std::to_string(r.GetUserId()),
                    task = std::to_string(a.Int(0)), paper = std::to_string(PaperOf(a.Int(2), a.Text(1), a.Text(3)));
  const std::string address =
      a.Text(4) != "99" ? base + "vbx-web/paper/teacherView/" + paper + "?userId=" + user + "&taskId=" + task
                        : base + "vbx-web/paper/exercise/" + paper + "?userId=" + user + "&taskId=" + task +
                              "&paramData=" + a.Text(1) + "@" + std::to_string(a.Int(2));
  httpclient_getResultList request(base);
  request.setAnswerParams(address, a.Text(5));
  std::string answer;
  if (request.excutePost()) answer = codepage::Utf8ToAnsi(request.getResponseText());
  if (answer.empty()) return std::nullopt;
  sysinfo::DebugOutput(answer);
  return answer;
}

Answer ExerciseHistory(VbxRunner& r, const Args& a) {
  httpclient_getQuestionExerciseHistory request(a.Text(0));
  request.setUserId(r.GetUserId());
  if (!request.excuteRequest() || !request.isSuccess()) return "";
  std::string ids, records;
  request.getAnswerRecords(ids, records);
  return r.GetServerUrl() + "vbx-web/exercise/xtk/assignExercise?viewResult=1&userId=" + std::to_string(r.GetUserId()) +
         "&taskId=testDemo&questionIds=" + ids + "&answerRecord=[" + UrlEncode(records) + "]";
}

// The local package is ready when its folder exists and its data.json is not older than the
// service's version (a data.json without a version counts as current).
bool PackageReady(VbxRunner& r, int unit_type, int unit_id, const std::string& version) {
  r.RefreshUnitsAtStart();
  const path::FsPath folder =
      path::Join(r.AppFolder(), {"unit_zip_dl", std::to_string(unit_type), std::to_string(unit_id)});
  if (!DirectoryExists(folder)) return false;
  const path::FsPath data = path::Join(folder, "data.json");
  if (!FileExists(data)) return false;
  rapidjson::Document doc;
  if (!ParseJsonFile(data, doc) || !doc.IsObject()) return true;
  const rapidjson::Value* local = MemberOf(doc, "version");
  if (local == nullptr || !local->IsString()) return true;
  return ParseInt64(local->GetString()) >= ParseInt64(version);
}

// {"encryptKey":"K","submitEvalMode":N,"zip_ready":Z}, the key one JSON string of its exact text.
Answer PaperDetail(VbxRunner& r, const Args& a) {
  std::string time = VbxRunner::GetLocalTimeString();
  VbxRunner::MakeUniqueTimeId(time);
  httpclient_getPaperDetail request(r.GetServerUrl());
  request.setParams(SessionKeyText(r), time, a.Int(0), a.Int(2));
  if (!request.excutePost() || !request.isSuccess()) return "";
  rapidjson::Document reply;
  const std::string text = request.getResponse();
  const rapidjson::Value* data = ParseJson(text, reply) ? MemberOf(reply, "data") : nullptr;
  if (data == nullptr || !data->IsObject()) return "";
  const std::string key = DesDecryptFromHex(ElementUtf8(*data, "encryptKey"));
  const rapidjson::Value* mode = MemberOf(*data, "submitEvalMode");
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> json(out);
  json.StartObject();
  json.Key("encryptKey");
  json.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
  json.Key("submitEvalMode");
  json.Int(mode != nullptr && mode->IsInt() ? mode->GetInt() : 0);
  json.Key("zip_ready");
  json.Int(PackageReady(r, a.Int(1), a.Int(0), ElementUtf8(*data, "version")) ? 1 : 0);
  json.EndObject();
  return std::string(out.GetString(), out.GetSize());
}

constexpr Member kHandIn[] = {{"paperId", Type::kString}, {"answer", Type::kString}};
constexpr char kHandInFailure[] = "参数错误，套题成绩写入失败";
constexpr Member kStageResult[] = {{"stageDetail", Type::kString}, {"uuid", Type::kString}, {"stageId", Type::kInt},
                                   {"eventId", Type::kInt}, {"userScore", Type::kNumber}};
constexpr Member kStageCache[] = {{"uuid", Type::kString}, {"stageId", Type::kInt}, {"eventId", Type::kInt},
                                  {"userScore", Type::kNumber}, {"stageDetail", Type::kString}};
constexpr Member kResultUpdate[] = {{"resultUpdate", Type::kString}};
constexpr Member kTestSheet[] = {
    {"testId", Type::kInt}, {"paperId", Type::kInt}, {"answer", Type::kString}, {"resultContent", Type::kString}};

// The service's refusal text is the failure; a post it took, or one that could not be sent and
// is kept for later, answers "".
Answer Posted(std::string refusal) {
  if (!refusal.empty()) return Answer::Refused(std::move(refusal));
  return "";
}

constexpr Member kTestPaper[] = {{"resultUuid", Type::kString},        {"unitId", Type::kInt},
                                 {"unitType", Type::kInt},            {"myhtml", Type::kString},
                                 {"serverUrl", Type::kString, false}, {"submitEvalMode", Type::kInt, false},
                                 {"paramData", Type::kString, false}, {"PartScore", Type::kString, false},
                                 {"totalScore", Type::kInt, false}};

// A listening-speaking paper's answers stored in its result row and submitted by the paper's kind
// (its action type). The row is committed ready to send before the post, so that a paper the
// process dies over is sent again by the result synchronisation; a paper the service took is then
// marked sent, one it did not stays ready. A row that could not be committed is a failure and
// nothing is sent: the page still holds the paper. Without a row for the uuid there is nothing to
// store.
Answer SaveTingShuoTestData(VbxRunner& r, const Args& a) {
  try {
    sql::Database* db = r.GetUserDatabase();
    if (!db->isOpen()) return std::nullopt;
    sql::Table table(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
    const sql::Param key[] = {std::string_view(a.Text(0))};
    if (!table.openFirstBound("resultUuid == ?", key)) return std::nullopt;
    sql::Record* row = table.getTopRecord();
    if (row == nullptr) return "";
    const int file_no = static_cast<int>(row->getValue("fileNo")->asInteger());
    const int paper_id = static_cast<int>(row->getValue("unitId")->asInteger());
    const int type = static_cast<int>(row->getValue("type")->asInteger());
    const int action = static_cast<int>(row->getValue("actionType")->asInteger());
    // An event paper's address travels enciphered: the default is the enciphered ServerUrl.
    const std::string server = a.Has(4) ? a.Text(4) : action == 88888 ? DesEncryptToHex(r.GetServerUrl())
                                                                       : r.GetServerUrl();
    const int mode = a.Has(5) ? a.Int(5) : 1;
    const std::string& content = a.Text(3);
    const std::string& param_data = a.Text(6);
    row->setBool("isReady", true);
    row->setString("sendData", content);
    row->setString("serviceUrl", server);
    row->setInteger("submitEvalMode", mode);
    row->setString("paramData", param_data);
    row->setString("PartScore", a.Text(7));
    row->setDouble("totalScore", a.Int(8));
    if (action == 77777) row->setInteger("isUploaded", 0);
    if (!table.updateRecordBound(row)) return std::nullopt;
    std::string message, result;
    bool accepted = false;
    switch (action) {
      case 99999: result = r.SavePaperResult(file_no, content, paper_id, type, message, mode, &accepted); break;
      case 77777:
        result = r.SaveExamPaperResult(file_no, content, paper_id, type, message, mode, param_data, &accepted);
        break;
      case 88888:
        result = r.SaveEventPaperResult(server, file_no, content, paper_id, type, message, mode, param_data, &accepted);
        break;
      case 66666:
        result = r.SaveTaskPaperResult(server, file_no, content, paper_id, type, message, mode, param_data, &accepted);
        break;
      default: return "";
    }
    const bool sent = accepted || result != "-1";
    if (sent) {
      row->setBool("isReady", false);
      row->setInteger("isUploaded", 1);
      // A paper the service has whose mark was not written stays ready: it is sent once more.
      table.updateRecordBound(row);
      return result;
    }
    if (action == 88888) return Answer::Refused(message);
    return std::nullopt;
  } catch (const sql::Exception&) {
    return std::nullopt;
  }
}

const Row kPaperRows[] = {
    {"Score.SaveTingShuoTestData", kTestPaper, kScoreParameterError, SaveTingShuoTestData, kScoreParameterError},
    {"Exam.UpdateAnswerStr", kTestSheet, "参数错误",
     [](VbxRunner& r, const Args& a) -> Answer {
       return IsSuccess(r.UpdateAnswerStr(a.Int(0), a.Int(1), a.Text(2), a.Text(3)));
     }},
    // A paper the service did not take is kept nowhere: its hand-in is a failure.
    {"Score.SendTaotiHandInPaper", kHandIn, kHandInFailure,
     [](VbxRunner& r, const Args& a) -> Answer {
       // The answer goes into a form body: its "&" is encoded too, so that it arrives whole.
       bool accepted = false;
       std::string code = r.SendTaotiHandInPaper(a.Text(0), ReplaceString(UrlEncode(a.Text(1)), "&", "%26", true),
                                                 &accepted);
       if (!accepted) return std::nullopt;
       return code;
     },
     kHandInFailure, false},
    {"Score.SendKydsResultEx", kStageResult, "",
     [](VbxRunner& r, const Args& a) {
       return Posted(r.SendKydsResultEx(a.Int(3), a.Int(2), a.Text(1), a.Number(4), DesEncryptToHex(a.Text(0))));
     },
     nullptr, false},
    {"Score.SendKydsStageCacheEx", kStageCache, "",
     [](VbxRunner& r, const Args& a) {
       return Posted(r.SendKydsStageCacheEx(a.Int(2), a.Int(1), a.Text(0), a.Number(3), DesEncryptToHex(a.Text(4))));
     },
     nullptr, false},
    // An update the service did not take is kept nowhere: a failure.
    {"Score.SendKydsResultUpdateEx", kResultUpdate, kScoreParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       sysinfo::DebugOutput(a.Text(0));
       return Done(r.SendKydsResultUpdateEx(DesEncryptToHex(a.Text(0))));
     },
     kScoreParameterError, false},
    {"Score.lookanswer", kLookAnswer, kLookAnswerError, LookAnswer, nullptr, false},
    {"homework.gettaotianswer", kPaperAnswer, kPaperAnswerError, PaperAnswer, kPaperAnswerError, false},
    {"Eval.GetQuestionExerciseHistory", kExerciseHistory, kScoreParameterError, ExerciseHistory, nullptr, false},
    {"listenspeak.getPaperDetail", kPaperDetail, kPaperDetailError, PaperDetail, nullptr, false},
};

}  // namespace

std::span<const Row> PaperRows() { return kPaperRows; }

}  // namespace query
