// The evaluation-log door: the process's runner answers.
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

}  // namespace runner
