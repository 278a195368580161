// The counts the home page shows (tasks, the day's practice, new question-bank tests), for
// callers that need nothing else of the runner; the process's runner (VbxRunner::Get) answers.
// Without a runner nothing is read: false, and 0 tests.
#pragma once

#include <string>

namespace runner {

// Open tasks not yet ended and those ended; true when they were read.
bool TaskListNum(int& current, int& ended);
// Free-practice results of one day (YYYYMMDD): their number and average score.
bool DayPracticeScore(int& count, double& average, const std::string& day_prefix);
// New question-bank tests the service reports; blocks for the request.
int QytkListNum();

}  // namespace runner
