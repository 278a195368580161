// The companion's process frame: role from the command line, single instance, the role's
// window, the role's start, the wait for its window to close (or SIGTERM) and the stop.
#pragma once

#include <string>
#include <vector>

// Runs the process's role; the result is the exit code.
int RunExamProtect(const std::vector<std::string>& arguments);
