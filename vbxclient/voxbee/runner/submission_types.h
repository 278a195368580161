// What one contest or paper submission asks of the service and what its reply tells: the runner
// hands requests to the submitter the web layer installs, and reads the replies.
#pragma once

#include <functional>
#include <string>

namespace runner {

// The kind of a submission; the web layer builds the request of its kind on `address` and posts it.
enum class Submission {
  kHandInPaper,   // text: paper id, detail: answer
  kStageCache,    // eventId, stageId, detail: stage detail
  kStageResult,   // detail: stage detail
  kResultUpdate,  // detail: result update
  kTaskPaper,     // paperId, content, submitEvalMode, paramData
  kEventPaper,    // the same
  kExamPaper,     // the same
  kPaper,         // paperId, content, submitEvalMode
  kTempPaper,     // paperId, actionId, content
  kTestResult,    // paperId, paperScore, evalScore, detail: score detail, resultContent, reportContent, testId
};
struct SubmissionRequest {
  Submission kind = Submission::kPaper;
  std::string address;
  std::string first;  // the session key text, or the time id of a paper
  int eventId = 0, stageId = 0, paperId = 0, actionId = 0, submitEvalMode = 1, testId = 0;
  double paperScore = 0, evalScore = 0;
  std::string text, detail, content, paramData, resultContent, reportContent;
};
struct SubmissionReply {
  bool transferred = false;  // a reply came
  bool accepted = false;     // the service's success rule held
  std::string msg;           // the reply's "msg"
  std::string queryCode;     // a hand-in's "queryCode"
  int data = -1;             // a paper's integer "data"
};
using Submitter = std::function<SubmissionReply(const SubmissionRequest&)>;

}  // namespace runner
