#include "vbxclient/voxbee/web/result_submitter.h"

#include "vbxclient/voxbee/runner/submissions.h"
#include "vbxclient/voxbee/web/httpclient_activity.h"
#include "vbxclient/voxbee/web/httpclient_eventResults.h"
#include "vbxclient/voxbee/web/httpclient_homework.h"
#include "vbxclient/voxbee/web/httpclient_results.h"

namespace {

using Kind = runner::Submission;

// Posts the request and reads the reply's success and message, and its paper number.
template <typename R>
runner::SubmissionReply Post(R& r) {
  runner::SubmissionReply reply;
  reply.transferred = r.excutePost();
  reply.accepted = reply.transferred && r.isSuccess();
  if constexpr (requires { r.getMsg(); }) reply.msg = r.getMsg();
  if constexpr (requires { r.getData(); }) reply.data = r.getData();
  return reply;
}

}  // namespace

runner::SubmissionReply SubmitToService(const runner::SubmissionRequest& q) {
  switch (q.kind) {
    case Kind::kHandInPaper: {
      httpclient_handInPaper r(q.address);
      r.setParams(q.first, q.detail, q.text);
      runner::SubmissionReply reply = Post(r);
      reply.queryCode = r.getQueryCode();
      return reply;
    }
    case Kind::kStageCache: {
      httpclient_submitStageData r(q.address);
      r.setParams(q.first, q.eventId, q.stageId, q.detail);
      return Post(r);
    }
    case Kind::kStageResult: {
      httpclient_postResultData r(q.address);
      r.setParams(q.first, q.detail);
      return Post(r);
    }
    case Kind::kResultUpdate: {
      httpclient_postResultDataEx r(q.address);
      r.setParams(q.first, q.detail);
      return Post(r);
    }
    case Kind::kTaskPaper: {
      httpclient_saveTaskPaperResult r(q.address);
      r.setParams(q.first, q.paperId, q.content, "", q.submitEvalMode, q.paramData);
      return Post(r);
    }
    case Kind::kEventPaper: {
      httpclient_saveEventPaperResult r(q.address);
      r.setParams(q.first, q.paperId, q.content, "", q.submitEvalMode, q.paramData);
      return Post(r);
    }
    case Kind::kExamPaper: {
      httpclient_savePaperResult r(q.address);
      r.setParamsEx(q.first, q.paperId, q.content, "", q.submitEvalMode, q.paramData);
      return Post(r);
    }
    case Kind::kPaper: {
      httpclient_savePaperResult r(q.address);
      r.setParams(q.first, q.paperId, q.content, "", q.submitEvalMode);
      return Post(r);
    }
    case Kind::kTestResult: {
      httpclient_submitTestResult r(q.address);
      r.setParams(q.first, q.paperId, q.paperScore, q.evalScore, q.detail, q.resultContent, q.reportContent,
                  q.testId);
      return Post(r);
    }
    case Kind::kTempPaper: {
      httpclient_saveTempPaperResult r(q.address);
      r.setParams(q.first, q.paperId, q.actionId, q.content, "");
      return Post(r);
    }
  }
  return {};
}

void InstallResultSubmitter() { runner::SetSubmitter(SubmitToService); }
