// The companion's process frame: role from the command line, single instance, the role's
// window, the role's start, the wait for its window to close (or SIGTERM) and the stop.
#pragma once

#include <string>
#include <vector>

// Runs the process's role; the result is the exit code: 0 once the role has ended (it closed
// itself or was told to end), 1 when another process has the role, 2 when it could not start (no
// window): the guard takes only 0 for a role that closed itself.
int RunExamProtect(const std::vector<std::string>& arguments);
