// The thin queries, one row each, and the frame that reads a row's members and answers.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/dispatch/query_branches.h"
#include "vbxclient/voxbee/dispatch/query_params.h"
#include "vbxclient/voxbee/dispatch/query_rows.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/httpclient_results.h"
#include "vbxclient/voxbee/web/service_request.h"

namespace query {

bool Args::Read(const Params& params, std::span<const Member> members, bool checked) {
  for (const Member& m : members) {
    Arg& a = args_.emplace_back();
    bool ok = false;
    switch (m.type) {
      case Type::kInt: ok = params.GetInt(m.name, a.i); break;
      case Type::kNumber: ok = params.GetNumber(m.name, a.d); break;
      case Type::kScore:
        ok = params.GetNumber(m.name, a.d);
        if (ok) {
          const std::optional<long long> tenths = TenthsDigits(a.d);
          if (!tenths) return false;
          a.tenths = *tenths;
        }
        break;
      case Type::kString: ok = params.GetString(m.name, a.s); break;
      case Type::kBool: ok = params.GetBool(m.name, a.b); break;
      case Type::kArray:
        ok = params.HasArray(m.name);
        a.s = ok ? params.CompactAnsi(m.name) : "";
        a.v = ok ? params.Find(m.name) : nullptr;
        break;
      case Type::kObject:
        ok = params.HasObject(m.name);
        a.s = ok ? params.CompactAnsi(m.name) : "";
        a.v = ok ? params.Find(m.name) : nullptr;
        break;
      case Type::kAny:
        ok = params.Find(m.name) != nullptr;
        a.s = ok ? params.CompactAnsi(m.name) : "null";
        break;
    }
    a.present = ok;
    if (!ok && checked && m.required) return false;
  }
  return true;
}

std::span<const rapidjson::Value> Args::Elements(size_t i) const {
  const rapidjson::Value* v = args_[i].v;
  if (v == nullptr || !v->IsArray()) return {};
  return {v->Begin(), v->End()};
}

std::string Args::ParametersAnsi() const {
  return parameters_ == nullptr ? std::string() : codepage::Utf8ToAnsi(*parameters_);
}

std::optional<int> LeadingInt(const std::string& text) {
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(begin, &end, 10);
  if (end == begin || errno == ERANGE || n < INT_MIN || n > INT_MAX) return std::nullopt;
  return static_cast<int>(n);
}

std::optional<long long> TenthsDigits(double x) {
  const double digits = std::trunc(x * 10);
  // 2^63 is exact in a double; NaN fails both comparisons.
  if (!(digits >= -9223372036854775808.0 && digits < 9223372036854775808.0)) return std::nullopt;
  return static_cast<long long>(digits);
}

std::string IsSuccess(bool b) { return std::string("{\"isSuccess\": ") + (b ? "true" : "false") + "}"; }

Answer Done(bool done) {
  if (!done) return std::nullopt;
  return "";
}

Answer Saved(std::string result_uuid) {
  if (result_uuid.empty()) return std::nullopt;
  return result_uuid;
}

namespace {

const char* Bool(bool b) { return b ? "true" : "false"; }
std::string Json(const char* key, bool b) { return std::string("{\"") + key + "\": " + Bool(b) + "}"; }
std::string JsonTight(const char* key, bool b) { return std::string("{\"") + key + "\":" + Bool(b) + "}"; }
std::string JsonTight(const char* key, int n) { return std::string("{\"") + key + "\":" + std::to_string(n) + "}"; }

constexpr char kShortParameterError[] = "参数错误";
constexpr char kPointsParameterError[] = "参数错误，积分写入失败";
constexpr char kPointsRefused[] = "写入积分失败";

constexpr Member kBook[] = {{"bookId", Type::kInt}, {"bookName", Type::kString}};
constexpr Member kBookExt[] = {{"bookIdExt", Type::kInt}, {"bookNameExt", Type::kString}};
constexpr Member kBookPhonics[] = {
    {"bookIdPhonics", Type::kInt}, {"bookName", Type::kString}, {"picUrl", Type::kString}};
constexpr Member kBookExercise[] = {{"bookIdExercise", Type::kInt}, {"bookNameExercise", Type::kString}};
constexpr Member kTaskId[] = {{"taskId", Type::kInt}};
constexpr Member kTestId[] = {{"testId", Type::kInt}};
constexpr Member kExamMessage[] = {{"msgId", Type::kInt}, {"msgContent", Type::kObject}};
constexpr Member kActivityTask[] = {{"activityId", Type::kInt}, {"stageId", Type::kInt}, {"resGroupId", Type::kInt}};
constexpr Member kStage[] = {{"activityId", Type::kInt}, {"stageId", Type::kInt}};
constexpr Member kNotice[] = {{"noticeId", Type::kInt}};
constexpr Member kUpload[] = {{"uploadId", Type::kInt}, {"uploadResultWav", Type::kString}};
constexpr Member kTrain[] = {{"unitId", Type::kInt}, {"onceDoneNum", Type::kInt}};
constexpr Member kTestAnswer[] = {
    {"testId", Type::kInt}, {"paperId", Type::kInt}, {"answer", Type::kString}, {"resultContent", Type::kString}};
constexpr Member kTaskAnswer[] = {{"taskId", Type::kInt},          {"unitId", Type::kInt},
                                  {"unitType", Type::kInt},        {"actionType", Type::kInt},
                                  {"paperScore", Type::kNumber},   {"evalScore", Type::kNumber},
                                  {"evalScoreDetail", Type::kString}, {"answer", Type::kString},
                                  {"resultContent", Type::kString}, {"isReportEmpty", Type::kBool}};
constexpr Member kTaskAnswerArray[] = {{"taskId", Type::kInt},        {"unitId", Type::kInt},
                                       {"unitType", Type::kInt},      {"actionType", Type::kInt},
                                       {"paperScore", Type::kNumber}, {"evalScore", Type::kNumber},
                                       {"answer", Type::kArray}};

Answer AddTaskAnswer(VbxRunner& r, const Args& a) {
  return IsSuccess(r.AddTaskAnswerStr(a.Int(0), a.Int(1), a.Int(2), a.Int(3), a.Number(4), a.Number(5), a.Text(6)));
}

constexpr char kRecordIdRefused[] = "recordId写入失败";
constexpr char kPictureBookParameterError[] = "参数错误，绘本成绩写入失败";

constexpr Member kResult[] = {VBX_RESULT_MEMBERS};
constexpr Member kResultSendData[] = {VBX_RESULT_MEMBERS, {"sendData", Type::kString}};
constexpr Member kResultServiceUrl[] = {VBX_RESULT_MEMBERS, {"serviceUrl", Type::kString}};
constexpr Member kResultLowerSendData[] = {VBX_RESULT_MEMBERS, {"senddata", Type::kString}};
constexpr Member kRecordId[] = {{"objId", Type::kInt},
                                {"unitId", Type::kInt},
                                {"unitType", Type::kInt},
                                {"actionType", Type::kInt},
                                {"recordId", Type::kInt}};
constexpr Member kPictureBookPage[] = {{"pageId", Type::kInt},        {"bookId", Type::kInt},
                                       {"recordFile", Type::kString}, {"score", Type::kScore},
                                       {"pronunciation", Type::kInt}, {"fluency", Type::kInt},
                                       {"integrity", Type::kInt},     {"rhythm", Type::kInt},
                                       {"level", Type::kInt}};

using ResultSave = std::string (VbxRunner::*)(const std::string&, int, int, int, int, double, int, int);
using ResultSaveText = std::string (VbxRunner::*)(const std::string&, int, int, int, int, double, int, int,
                                                  const std::string&);
template <ResultSave save>
Answer SaveResult(VbxRunner& r, const Args& a) {
  return Saved((r.*save)(a.Text(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Score(5), a.Int(6),
                         a.Int(7)));
}
template <ResultSaveText save>
Answer SaveResultText(VbxRunner& r, const Args& a) {
  return Saved((r.*save)(a.Text(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4), a.Score(5), a.Int(6),
                         a.Int(7), a.Text(8)));
}

constexpr Member kListenSpeakAnswer[] = {{"resultUuid", Type::kString}, {"unitId", Type::kInt},
                                         {"unitType", Type::kInt},     {"myhtml", Type::kString},
                                         {"taskId", Type::kInt}};
constexpr Member kEssay[] = {{"unitId", Type::kInt}, {"taskId", Type::kInt}, {"submitContent", Type::kAny}};
constexpr Member kPictureBookLevel[] = {{"bookId", Type::kInt}, {"level", Type::kInt}};
constexpr Member kPictureBookHomework[] = {{"pageId", Type::kInt},
                                           {"taskId", Type::kInt},
                                           {"actionType", Type::kInt},
                                           {"score", Type::kNumber},
                                           {"recordFile", Type::kString}};
constexpr char kPictureBookHomeworkError[] = "参数错误，更新绘本作业写入失败";

constexpr Member kPoints[] = {
    {"actionType", Type::kInt}, {"relationId", Type::kInt}, {"level", Type::kInt}, {"fraction", Type::kScore}};
constexpr Member kAward[] = {{"type", Type::kInt}, {"objId", Type::kInt}, {"fraction", Type::kNumber}};

constexpr Member kTestScore[] = {{"paperId", Type::kInt},
                                 {"paperScore", Type::kScore},
                                 {"evalScore", Type::kScore},
                                 {"evalScoreDetail", Type::kString},
                                 {"reportContent", Type::kString}};
constexpr Member kTestScoreEx[] = {{"testId", Type::kInt},          {"paperId", Type::kInt},
                                   {"paperScore", Type::kScore},    {"evalScore", Type::kScore},
                                   {"evalScoreDetail", Type::kString}, {"reportContent", Type::kString},
                                   {"resultContent", Type::kString}, {"answer", Type::kString}};
constexpr char kTestScoreParameterError[] = "考试参数错误，写入成绩失败！";
constexpr char kTestScoreRefused[] = "写入成绩失败！";
constexpr char kTestScoreExParameterError[] = "参数错误，写入测评成绩失败！";
constexpr char kTestScoreExRefused[] = "写入测评成绩失败！";

// {"diff":D,"voiceType":V,"filmType":F}: the service's numbers as they are when all three are
// JSON numbers, written as JSON strings otherwise.
std::string CartoonFilters(VbxRunner& r) {
  const std::string values[] = {r.GetFirstCartoonDifficulty(), r.GetFirstCartoonVoiceType(),
                                r.GetFirstCartoonFilmType()};
  const char* const keys[] = {"diff", "voiceType", "filmType"};
  const bool numbers = std::all_of(std::begin(values), std::end(values), IsFiniteJsonNumber);
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> json(out);
  json.StartObject();
  for (size_t i = 0; i < std::size(values); ++i) {
    json.Key(keys[i]);
    const std::string utf8 = codepage::AnsiToUtf8(values[i]);
    const auto size = static_cast<rapidjson::SizeType>(utf8.size());
    if (numbers)
      json.RawValue(utf8.data(), size, rapidjson::kNumberType);
    else
      json.String(utf8.data(), size);
  }
  json.EndObject();
  return codepage::Utf8ToAnsi(std::string_view(out.GetString(), out.GetSize()));
}

const Row kRows[] = {
    {"User.GetCurUserInfo", {}, kParameterError, [](VbxRunner& r, const Args&) -> Answer { return r.GetCurUserInfo(); }},
    {"User.PasswordChange", {}, kParameterError,
     [](VbxRunner& r, const Args&) -> Answer {
       r.ClearCurUserPwd();
       return "";
     }},
    {"User.GetCurUserOrderType", {}, kParameterError,
     [](VbxRunner& r, const Args&) -> Answer { return JsonTight("userOrderType", r.GetCurUserOrderType()); }},
    {"Menu.GetTaskListNum", {}, kParameterError,
     [](VbxRunner& r, const Args&) -> Answer {
       int today = 0, history = 0;
       r.GetTaskListNum(today, history);
       return "{\"todayNum\":" + std::to_string(today) + ", \"historyNum\":" + std::to_string(history) + "}";
     }},
    {"Menu.GetQytkListNum", {}, kParameterError,
     [](VbxRunner& r, const Args&) -> Answer { return JsonTight("qytkListNum", r.GetQytkListNum()); }},
    {"Notice.GetUnreadCount", {}, kParameterError,
     [](VbxRunner& r, const Args&) -> Answer { return JsonTight("unreadCount", r.GetUnreadNoticeCount()); }},
    {"getUserCurBook", {}, kParameterError,
     [](VbxRunner& r, const Args&) -> Answer { return JsonTight("bookId", r.GetUserCurBook()); }},
    {"Book.GetCurUserBookInfo", {}, kParameterError,
     [](VbxRunner& r, const Args&) -> Answer {
       const int a = r.GetUserCurBook(), b = r.GetUserCurBookExt(), c = r.GetUserCurBookPhonics(),
                 d = r.GetUserCurBookExercise();
       return "{\"bookId\": " + std::to_string(a) + ", \"bookIdExt\": " + std::to_string(b) +
              ", \"bookIdPhonics\": " + std::to_string(c) + ", \"bookIdExercise\": " + std::to_string(d) + "}";
     }},
    {"Book.SetUserCurBook", kBook, kParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       r.SetUserCurBook(a.Int(0), a.Text(1));
       return "";
     }},
    {"Book.SetUserCurBookExt", kBookExt, kParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       r.SetUserCurBookExt(a.Int(0), a.Text(1));
       return "";
     }},
    {"Book.SetUserCurBookPhonics", kBookPhonics, kParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       r.SetUserCurBookPhonics(a.Int(0), a.Text(1), a.Text(2));
       return "";
     }},
    {"Book.SetUserCurBookExercise", kBookExercise, kParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       r.SetUserCurBookExercise(a.Int(0), a.Text(1));
       return "";
     }},
    {"Task.GetTaskUploadStatus", kTaskId, kShortParameterError,
     [](VbxRunner& r, const Args& a) -> Answer { return r.GetTaskUploadStatus(a.Int(0)); }},
    {"Exam.IsShowTestingJump", kTestId, kShortParameterError,
     [](VbxRunner& r, const Args& a) -> Answer { return Json("isShowJump", r.IsShowTestingJump(a.Int(0))); }},
    {"Exam.AlreadyTestingOnce", kTestId, kShortParameterError,
     [](VbxRunner& r, const Args& a) -> Answer { return IsSuccess(r.AlreadyTestingOnce(a.Int(0))); }},
    {"Exam.SendExamMessage", kExamMessage, kShortParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       // The page's message goes on in its UTF-8, as from the page's other roads.
       r.SendExamMessage(a.Int(0), codepage::AnsiToUtf8(a.Text(1)));
       return "";
     }},
    {"Upload.HasUploadTestScore", {}, kShortParameterError,
     [](VbxRunner& r, const Args&) -> Answer { return JsonTight("hasUploadTestScore", r.IsUploadTestScore()); }},
    {"Upload.setUploadTestScore", {}, kShortParameterError,
     [](VbxRunner& r, const Args&) -> Answer {
       r.SetUploadTestScore(false);
       return "";
     }},
    {"Upload.GetNextUploadResultWavJson", kUpload, kShortParameterError,
     [](VbxRunner& r, const Args& a) -> Answer { return r.GetNextUploadResultWavJson(a.Int(0), a.Text(1)); }},
    {"Check.ALLUploadRecordFinish", {}, kShortParameterError,
     [](VbxRunner& r, const Args&) -> Answer { return Json("result", r.AllUploadRecordsFinished()); }},
    {"Cartoon.GetCartoonDiffAndType", {}, kShortParameterError,
     [](VbxRunner& r, const Args&) -> Answer { return CartoonFilters(r); }},
    {"Result.LoadUnitTypeContentMap", {}, kShortParameterError,
     [](VbxRunner& r, const Args&) -> Answer {
       r.LoadUnitTypeContentMap();
       return "";
     }},
    {"Exam.UpdateAnswerStrByActivity", kTestAnswer, kShortParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       return IsSuccess(r.UpdateAnswerStrByActivity(a.Int(0), a.Int(1), a.Text(2), a.Text(3)));
     }},
    {"Exam.UpdateAnswerStrByTask", kTaskAnswer, kShortParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       return IsSuccess(r.UpdateAnswerStrByTask(a.Int(0), a.Int(1), a.Int(2), a.Int(3), a.Number(4), a.Number(5),
                                                a.Text(6), a.Text(7), a.Text(8), a.Bool(9)));
     }},
    {"Task.AddTaskAnswerStr", kTaskAnswerArray, kShortParameterError, AddTaskAnswer},
    {"Task.AddTaskAnswerStr1", kTaskAnswerArray, kShortParameterError, AddTaskAnswer},
    {"Activity.SubmitActivityTask", kActivityTask, kParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       return IsSuccess(r.SubmitActivityTask(a.Int(0), a.Int(1), a.Int(2)));
     }},
    {"Activity.SetUserJoined", kStage, kShortParameterError,
     [](VbxRunner& r, const Args& a) -> Answer { return IsSuccess(r.SetUserJoined(a.Int(0), a.Int(1))); }},
    {"Activity.HasActivity", kStage, kShortParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       bool loaded = false, fresh = false;
       std::string url;
       const bool has = r.HasActivityEx(a.Int(0), a.Int(1), loaded, fresh, url);
       return std::string("{\"hasActivity\": ") + Bool(has) + ", \"isLoaded\": " + Bool(loaded) +
              ", \"isNewActivity\": " + Bool(fresh) + ", \"url\": \"" + DesEncryptToHex(url) + "\"}";
     }},
    {"Notice.SetReadNotice", kNotice, kShortParameterError,
     [](VbxRunner& r, const Args& a) -> Answer { return IsSuccess(r.SetReadNotice(a.Int(0))); }},
    {"Menu.IsShowPrizeNewIcon", {}, kShortParameterError,
     [](VbxRunner& r, const Args&) -> Answer { return Json("result", r.IsShowPrizeNewIcon()); }},
    {"Menu.AlreadyShowPrizeNewIcon", {}, kShortParameterError,
     [](VbxRunner& r, const Args&) -> Answer { return Json("result", r.AlreadyShowPrizeNewIcon()); }},
    {"Train.addTrainSpecial", kTrain, kShortParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       return "{\"hadDoneNum\": " + std::to_string(r.AddTrainSpecial(a.Int(0), a.Int(1))) + "}";
     }},
    {"Score.SaveIntegrationValue", kPoints, kPointsParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       if (!r.SaveIntegrationValue(a.Int(0), a.Int(1), a.Int(2), a.Score(3))) return std::nullopt;
       return "";
     },
     kPointsRefused},
    {"Score.AddIntegration", kAward, kPointsParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       double points = 0;
       if (!r.integral().AddIntegration(a.Int(0), a.Int(1), a.Number(2), points)) return std::nullopt;
       return "{\"integralValue\": " + StreamNumber(points) + "}";
     },
     kPointsRefused},
    {"Task.SubmitTask", kTaskId, kParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       std::string message;  // not for the page
       return IsSuccess(r.SubmitTask(a.Int(0), message));
     }},
    {"Exam.SendEvaluationScore", kTestScore, kTestScoreParameterError,
     [](VbxRunner& r, const Args& a) {
       return Done(r.SendEvaluationScore(a.Int(0), a.Score(1), a.Score(2), a.Text(3),
                                         a.Text(4)));
     },
     kTestScoreRefused},
    {"Exam.SendEvaluationScoreEx", kTestScoreEx, kTestScoreExParameterError,
     [](VbxRunner& r, const Args& a) {
       return Done(r.SendEvaluationScoreEx(a.Int(0), a.Int(1), a.Score(2), a.Score(3),
                                           a.Text(4), a.Text(5), a.Text(6), a.Text(7)));
     },
     kTestScoreExRefused},
    {"Score.SaveEvalScore", kResult, kScoreParameterError, SaveResult<&VbxRunner::SaveEvalScore>,
     kScoreParameterError, false},
    {"Score.SaveZyRoktScore", kResult, kScoreParameterError, SaveResult<&VbxRunner::SaveZyRoktScore>,
     kScoreParameterError, false},
    {"Score.SaveKydsEvalScore", kResultServiceUrl, kScoreParameterError,
     SaveResultText<&VbxRunner::SaveKydsEvalScore>, kScoreParameterError, false},
    {"Score.SaveEvalScoreEx", kResultSendData, kScoreParameterError, SaveResultText<&VbxRunner::SaveEvalScoreEx>,
     kScoreParameterError},
    {"Exam.SaveQytkScore", kResultSendData, kScoreParameterError, SaveResultText<&VbxRunner::SaveQytkScore>,
     kScoreParameterError},
    // A rewritten cartoon row answers "": a success.
    {"Score.SaveKaTongScoreZy", kResultLowerSendData, kScoreParameterError,
     [](VbxRunner& r, const Args& a) -> Answer {
       bool written = false;
       std::string uuid = r.SaveKaTongScore(a.Text(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4),
                                            a.Score(5), a.Int(6), a.Int(7), a.Text(8), &written);
       if (!written) return std::nullopt;
       return uuid;
     },
     kScoreParameterError, false},
    {"Score.SaveZyRoktRecordId", kRecordId, kRecordIdRefused,
     [](VbxRunner& r, const Args& a) -> Answer {
       if (!r.SaveZyRoktRecordId(a.Int(0), a.Int(1), a.Int(2), a.Int(3), a.Int(4))) return std::nullopt;
       return "";
     },
     kRecordIdRefused, false},
    {"Score.SaveTupaScore", kPictureBookPage, kPictureBookParameterError,
     [](VbxRunner& r, const Args& a) {
       return Done(r.SaveTupaScore(a.Int(0), a.Int(1), r.GetUserId(), a.Score(3), a.Text(2),
                                   VbxRunner::GetLocalTimeString(), a.Int(4), a.Int(5), a.Int(6), a.Int(7),
                                   a.Int(8)));
     },
     kPictureBookParameterError, false},
    {"Update.TupaScoreRecord", kPictureBookLevel, kPictureBookParameterError,
     [](VbxRunner& r, const Args& a) { return Done(r.SubmitTupaScoreRecord(a.Int(0), a.Int(1))); },
     kPictureBookParameterError, false},
    {"Update.TupaScoreTmpData", kPictureBookHomework, kPictureBookHomeworkError,
     [](VbxRunner& r, const Args& a) {
       return Done(r.SaveTupaScoreTmpData(a.Int(0), a.Int(1), a.Int(2), a.Number(3), a.Text(4)));
     },
     kPictureBookHomeworkError, false},
    {"Score.SaveTingShuoData", kListenSpeakAnswer, kScoreParameterError,
     [](VbxRunner& r, const Args& a) { return Done(r.SaveTingShuoData(a.Int(4), a.Int(1), a.Int(2), a.Text(3))); },
     kScoreParameterError, false},
    {"Task.CompositionCorrectionRecord", kEssay, kScoreParameterError,
     [](VbxRunner& r, const Args& a) { return Done(r.SaveCompositionCorrectionRecord(a.Int(1), a.Int(0), a.Text(2))); },
     kScoreParameterError, false},
};

}  // namespace

void RowQuery(const Request& request) {
  for (std::span<const Row> table :
       {std::span<const Row>(kRows), TrackRows(), SheetRows(), PaperRows(), DubbingRows()}) {
    for (const Row& row : table) {
      if (row.name != request.name) continue;
      Args args;
      args.SetParameters(request.parameters);
      Params params;
      if (!row.members.empty() &&
          (!params.Parse(request.parameters) || !args.Read(params, row.members, row.checked))) {
        Fail(request, row.parameter_failure);
        return;
      }
      // Without a runner the branch answers nothing; a database error is its own failure.
      VbxRunner* runner = VbxRunner::Get();
      if (runner == nullptr) return;
      Answer answer = std::nullopt;
      NoRoomWatch watch;
      try {
        answer = row.call(*runner, args);
      } catch (const sql::Exception&) {
      }
      // A write that found no room names the file and the reason instead of the row's own text.
      const std::string no_room = answer ? std::string() : watch.failure();
      if (answer) {
        SucceedAnsi(request, *answer);
      } else if (!no_room.empty()) {
        Fail(request, codepage::AnsiToUtf8(no_room));
      } else if (answer.refusal()) {
        Fail(request, *answer.refusal());
      } else {
        Fail(request, row.refused);
      }
      return;
    }
  }
}

// The study log goes to the service as the page wrote it; the answer is empty whatever happened.
void UserRecordStudyingTime(const Request& request) {
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr) return;
  httpclient_addStudyLog log(runner->GetServerUrl());
  log.setParams(runner->GetVbxAccessToken(), request.parameters);
  log.excutePost();
  request.callback->Success("");
}

}  // namespace query
