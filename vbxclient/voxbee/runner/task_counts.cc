// The task count door: the process's runner answers.
#include "vbxclient/voxbee/runner/task_counts.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

bool TaskListNum(int& current, int& ended) {
  // Without a runner the && stops before the call, so the result is false and current and ended
  // keep whatever values the caller had put in them.
  VbxRunner* runner = VbxRunner::Get();
  return runner != nullptr && runner->GetTaskListNum(current, ended);
}
bool DayPracticeScore(int& count, double& average, const std::string& day_prefix) {
  return Answer(false, &VbxRunner::GetDayPracticeScore, count, average, day_prefix);
}
int QytkListNum() { return Answer(0, &VbxRunner::GetQytkListNum); }

}  // namespace runner
