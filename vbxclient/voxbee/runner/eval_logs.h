// The evaluation logs the runner queues for the exam companion and its count of failed cloud
// evaluations, for callers that need nothing else of the runner; the process's runner
// (VbxRunner::Get) answers, see its Evaluation logs section. Without a runner nothing is queued
// (false) and the count is 0.
#pragma once

#include <string>

namespace runner {

bool SendEvalLog(int unitType, int unitId, std::string senId, std::string wavFileName, std::string datFileName,
                 double score, int evalType, int spendTime);
bool SendEvalLogUnitTypeText(std::string unitType, std::string itemId, std::string wavFileName, std::string datFileName,
                             double score, int evalType, int spendTime);
bool SendTaskEvalLog(int unitType, int unitId, std::string senId, std::string wavFileName, std::string datFileName,
                     double score, int evalType, int spendTime, int evalModel, int taskId, int actionType);
bool SendOpenEvalLogEx(int unitType, int unitId, std::string senId, std::string wavFileName,
                       std::string datFileName, double score, int evalType, int spendTime, int evalModel, int taskId,
                       int actionType, int questionType, int openEvalType, std::string recordId, int scoreType);
int CloudEvalFailCount();
// One more failed cloud evaluation (the new count), and the reset after a success (the old).
int AddCloudEvalFailure();
int ResetCloudEvalFailCount();
bool SendOpenEvalLog(int unitType, std::string unitId, std::string senId, std::string wavFileName,
                     std::string datFileName, double score, int evalType, int spendTime, int evalModel, int taskId,
                     int actionType, int questionType, int openEvalType, std::string recordId);

}  // namespace runner
