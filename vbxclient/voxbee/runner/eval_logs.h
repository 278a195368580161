// The runner's evaluation logs for the companion as the evaluation messages send them, for callers
// that need nothing else of the runner; the process's runner (VbxRunner::Get) answers, see its
// Evaluation logs section. Without a runner nothing is sent and the answer is false.
#pragma once

#include <string>

namespace runner {

bool SendEvalLog(int unitType, int unitId, std::string senId, std::string wavFileName, std::string datFileName,
                 double score, int evalType, int spendTime);
bool SendEvalLogUnitTypeText(std::string unitType, std::string itemId, std::string wavFileName, std::string datFileName,
                             double score, int evalType, int spendTime);
bool SendTaskEvalLog(int unitType, int unitId, std::string senId, std::string wavFileName, std::string datFileName,
                     double score, int evalType, int spendTime, int evalModel, int taskId, int actionType);

}  // namespace runner
