// Contest posts and paper results sent at once by the pages: the arguments of each request, the
// reading of its reply and the result rows of contest posts. The requests themselves are the web
// layer's, reached through the submitter it installs.
#include <sqlite3.h>

#include <initializer_list>
#include <optional>
#include <vector>
#include <string>

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

using Kind = VbxRunner::Submission;

bool IsOneOf(int value, const std::vector<int>& values) {
  for (int v : values)
    if (v == value) return true;
  return false;
}

// A paper's content, percent-encoded twice by the page, as the service takes it: decoded twice,
// in UTF-8 unless `ansi`, DES-encrypted.
std::string PaperContent(const std::string& content, bool ansi) {
  std::string text = DecodeUriComponent(DecodeUriComponent(content, TextCodePage::kAnsi), TextCodePage::kAnsi);
  return DesEncryptToHex(ansi ? text : AnsiToUtf8(text));
}

// Where a paper's number is returned and whether the uploaded-test flag is set.
struct PaperForm {
  Kind kind;
  std::vector<int> numbered;
  bool flags;
};

}  // namespace

void VbxRunner::SetSubmitter(Submitter submitter) {
  CAutoLock guard(&runner_values_lock_);
  submitter_ = std::move(submitter);
}

VbxRunner::SubmissionReply VbxRunner::Submit(const SubmissionRequest& request) {
  Submitter submitter;
  {
    CAutoLock guard(&runner_values_lock_);
    submitter = submitter_;
  }
  return submitter ? submitter(request) : SubmissionReply{};
}

std::string VbxRunner::SendTaotiHandInPaper(const std::string& paperId, const std::string& answer, bool* accepted) {
  SubmissionRequest request;
  request.kind = Kind::kHandInPaper;
  request.address = GetServerUrl();
  request.first = std::to_string(GetSessionKey());
  request.text = paperId;
  request.detail = answer;
  const SubmissionReply reply = Submit(request);
  const bool taken = reply.transferred && reply.accepted;
  if (accepted != nullptr) *accepted = taken;
  return taken ? reply.queryCode : "";
}

namespace {

// The failure of a stage that was neither posted nor kept (UTF-8, as the service's texts).
constexpr char kStageNotSaved[] = "成绩写入失败";

// Records a stage's cache or result in vbx_resultlist ready to be posted again, with the failure
// state, posts it and then marks the row posted: a process that dies over the post leaves the row
// for the result synchronisation. The row's objId is the negated stage id, as the result
// synchronisation reads contest rows. A stage whose row could not be written is posted all the
// same: the page still holds it and hears when it was neither kept nor taken.
std::string SendStage(VbxRunner& runner, Kind kind, const std::string& address, int failedState, int eventId,
                      int stageId, const std::string& uuid, double userScore, const std::string& stageDetail) {
  int64_t row_id = 0;  // 0: no row was written
  if (!uuid.empty()) {
    try {
      sql::Database* db = runner.GetUserDatabase();
      std::optional<sql::Table> table;
      if (db->isOpen()) table.emplace(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
      if (table && table->exists()) {
        sql::Record row(table->fields());
        row.setString("resultUuid", uuid);
        row.setInteger("objId", -static_cast<int64_t>(stageId));
        row.setInteger("unitId", eventId);
        row.setInteger("type", 0);
        row.setInteger("actionType", 0);
        row.setString("taskTime", VbxRunner::GetLocalTimeString());
        row.setString("sendData", stageDetail);
        row.setDouble("fraction", userScore);
        row.setString("serviceUrl", address);
        row.setInteger("fileNo", 0);
        row.setBool("isLocalOnly", true);
        row.setBool("isReady", true);
        row.setInteger("isUploaded", 0);
        row.setInteger("state", failedState);
        row.setInteger("isUploadedWav", 0);
        // The connection's lock keeps another insert from coming between.
        sql::Handle connection = db->getHandle();
        auto lock = connection->lock();
        if (table->addRecordBound(&row)) row_id = sqlite3_last_insert_rowid(connection->raw());
      }
    } catch (const sql::Exception&) {
      row_id = 0;
    }
  }
  VbxRunner::SubmissionRequest request;
  request.kind = kind;
  request.address = address;
  request.first = std::to_string(runner.GetSessionKey());
  request.eventId = eventId;
  request.stageId = stageId;
  request.detail = stageDetail;
  const VbxRunner::SubmissionReply reply = runner.Submit(request);
  const bool accepted = reply.transferred && reply.accepted;
  const std::string msg = reply.transferred && !accepted ? reply.msg : "";
  // A post that did not go out is kept only by its row: when that was not written either, the
  // page hears that nothing was saved.
  if (row_id == 0) return uuid.empty() || !msg.empty() || reply.transferred ? msg : kStageNotSaved;
  if (!accepted) return msg;
  // A mark that is not written leaves the row ready: the stage is posted once more.
  try {
    sql::Database* db = runner.GetUserDatabase();
    if (!db->isOpen()) return msg;
    sql::Table table(db->getHandle(), "vbx_resultlist", vbx_resultlist_fields);
    const sql::Param key[] = {row_id};
    if (table.openBound("_ID == ?", key) && table.getTopRecord() != nullptr) {
      sql::Record* row = table.getTopRecord();
      row->setBool("isLocalOnly", false);
      row->setBool("isReady", false);
      row->setInteger("isUploaded", 1);
      row->setInteger("state", 0);
      table.updateRecordBound(row);
    }
  } catch (const sql::Exception&) {
  }
  return msg;
}

}  // namespace

std::string VbxRunner::SendKydsStageCacheEx(int eventId, int stageId, const std::string& uuid, double userScore,
                                            const std::string& stageDetail) {
  return SendStage(*this, Kind::kStageCache, GetActivityStageCacheUrl(), 1097, eventId, stageId, uuid, userScore,
                   stageDetail);
}

std::string VbxRunner::SendKydsResultEx(int eventId, int stageId, const std::string& uuid, double userScore,
                                        const std::string& stageDetail) {
  return SendStage(*this, Kind::kStageResult, GetActivityResultUrl(), 1098, eventId, stageId, uuid, userScore,
                   stageDetail);
}

bool VbxRunner::SendKydsResultUpdateEx(const std::string& resultUpdate) {
  SubmissionRequest request;
  request.kind = Kind::kResultUpdate;
  request.address = GetActivityResultUpdateUrl();
  request.first = std::to_string(GetSessionKey());
  request.detail = resultUpdate;
  const SubmissionReply reply = Submit(request);
  return reply.transferred && reply.accepted;
}

namespace {

std::string SavePaper(VbxRunner& runner, const PaperForm& form, const std::string& address, int fileNo,
                      const std::string& content, int paperId, int paperType, std::string& message,
                      int submitEvalMode, const std::string& paramData, bool* accepted) {
  if (accepted != nullptr) *accepted = false;
  VbxRunner::SubmissionRequest request;
  request.kind = form.kind;
  request.address = address;
  std::string now = VbxRunner::GetLocalTimeString();
  request.first = VbxRunner::MakeUniqueTimeId(now);
  request.paperId = paperId;
  request.actionId = fileNo;
  request.content = PaperContent(content, form.kind == Kind::kTempPaper);
  request.submitEvalMode = submitEvalMode;
  request.paramData = paramData;
  const VbxRunner::SubmissionReply reply = runner.Submit(request);
  if (!reply.transferred) return "-1";
  if (!reply.accepted) {
    message = reply.msg;
    return "-1";
  }
  if (accepted != nullptr) *accepted = true;
  if (!IsOneOf(paperType, form.numbered)) return "-1";
  if (form.flags) runner.SetUploadTestScore(true);
  return std::to_string(reply.data);
}

}  // namespace

std::string VbxRunner::SaveTaskPaperResult(const std::string& serviceAddress, int fileNo, const std::string& content,
                                           int paperId, int paperType, std::string& message, int submitEvalMode,
                                           const std::string& paramData, bool* accepted) {
  if (accepted != nullptr) *accepted = false;
  if (fileNo != 1) return "0";
  return SavePaper(*this, {Kind::kTaskPaper, {21, 22}, true}, serviceAddress, fileNo, content, paperId, paperType,
                   message, submitEvalMode, paramData, accepted);
}

std::string VbxRunner::SaveEventPaperResult(const std::string& serviceAddress, int fileNo, const std::string& content,
                                            int paperId, int paperType, std::string& message, int submitEvalMode,
                                            const std::string& paramData, bool* accepted) {
  return SavePaper(*this, {Kind::kEventPaper, {4, 5, 6}, true}, DesDecryptFromHex(serviceAddress), fileNo, content,
                   paperId, paperType, message, submitEvalMode, paramData, accepted);
}

std::string VbxRunner::SaveExamPaperResult(int fileNo, const std::string& content, int paperId, int paperType,
                                           std::string& message, int submitEvalMode, const std::string& paramData,
                                           bool* accepted) {
  return SavePaper(*this, {Kind::kExamPaper, {90, 91, 92}, false}, GetServerUrl(), fileNo, content, paperId,
                   paperType, message, submitEvalMode, paramData, accepted);
}

std::string VbxRunner::SavePaperResult(int fileNo, const std::string& content, int paperId, int paperType,
                                       std::string& message, int submitEvalMode, bool* accepted) {
  if (fileNo == 1)
    return SavePaper(*this, {Kind::kPaper, {4, 5, 6, 90, 91, 92}, true}, GetServerUrl(), fileNo, content, paperId,
                     paperType, message, submitEvalMode, "", accepted);
  return SavePaper(*this, {Kind::kTempPaper, {4, 5, 6}, true}, GetServerUrl(), fileNo, content, paperId, paperType,
                   message, submitEvalMode, "", accepted);
}
