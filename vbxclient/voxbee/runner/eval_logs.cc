// The evaluation logs door: the process's runner answers.
#include "vbxclient/voxbee/runner/eval_logs.h"

#include <utility>

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

bool SendEvalLog(int unitType, int unitId, std::string senId, std::string wavFileName, std::string datFileName,
                 double score, int evalType, int spendTime) {
  return Answer(false, &VbxRunner::SendEvalLog, unitType, unitId, std::move(senId), std::move(wavFileName),
                std::move(datFileName), score, evalType, spendTime);
}

bool SendEvalLogUnitTypeText(std::string unitType, std::string itemId, std::string wavFileName, std::string datFileName,
                             double score, int evalType, int spendTime) {
  return Answer(false, &VbxRunner::SendEvalLogUnitTypeText, std::move(unitType), std::move(itemId),
                std::move(wavFileName), std::move(datFileName), score, evalType, spendTime);
}

bool SendTaskEvalLog(int unitType, int unitId, std::string senId, std::string wavFileName, std::string datFileName,
                     double score, int evalType, int spendTime, int evalModel, int taskId, int actionType) {
  return Answer(false, &VbxRunner::SendTaskEvalLog, unitType, unitId, std::move(senId), std::move(wavFileName),
                std::move(datFileName), score, evalType, spendTime, evalModel, taskId, actionType);
}
bool SendOpenEvalLogEx(int unitType, int unitId, std::string senId, std::string wavFileName,
                       std::string datFileName, double score, int evalType, int spendTime, int evalModel, int taskId,
                       int actionType, int questionType, int openEvalType, std::string recordId, int scoreType) {
  return Answer(false, &VbxRunner::SendOpenEvalLogEx, unitType, unitId, std::move(senId), std::move(wavFileName),
                std::move(datFileName), score, evalType, spendTime, evalModel, taskId, actionType, questionType,
                openEvalType, std::move(recordId), scoreType);
}
int CloudEvalFailCount() { return Answer(0, &VbxRunner::GetCloudEvalFailCount); }
int AddCloudEvalFailure() { return Answer(0, &VbxRunner::AddCloudEvalFailure); }
int ResetCloudEvalFailCount() { return Answer(0, &VbxRunner::ResetCloudEvalFailCount); }
bool SendOpenEvalLog(int unitType, std::string unitId, std::string senId, std::string wavFileName,
                     std::string datFileName, double score, int evalType, int spendTime, int evalModel, int taskId,
                     int actionType, int questionType, int openEvalType, std::string recordId) {
  return Answer(false, &VbxRunner::SendOpenEvalLog, unitType, std::move(unitId), std::move(senId),
                std::move(wavFileName), std::move(datFileName), score, evalType, spendTime, evalModel, taskId,
                actionType, questionType, openEvalType, std::move(recordId));
}

}  // namespace runner
