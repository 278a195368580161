// Starting other programs, in place of CreateProcess and its pipes: posix_spawn with an
// argument vector (never a shell), standard input from /dev/null, an optional time-out after
// which the program is killed, and its output optionally read back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace process {

struct Options {
  std::string working_dir;                 // empty: the caller's current folder
  bool search_path = false;                // find a program without "/" on PATH
  bool capture_output = false;             // standard output and error into Result::output
  std::chrono::milliseconds timeout{-1};   // negative: wait as long as it runs
  size_t max_output = SIZE_MAX;            // output kept; the rest is read and dropped
};

struct Result {
  bool started = false;
  bool timed_out = false;  // killed after the time-out
  int exit_code = -1;      // the program's exit status; -1 when it did not exit normally
  int signal = 0;          // the signal that ended it, 0 when it exited
  std::string output;
};

// Starts program with arguments (argv[0] is the program itself) and returns without waiting;
// nullopt when it could not be started. The caller reaps it (Wait) or leaves it running.
std::optional<pid_t> Start(const std::string& program, const std::vector<std::string>& arguments,
                           const Options& options = {});

// Runs program to its end, or kills it (SIGKILL) once the time-out has passed.
Result Run(const std::string& program, const std::vector<std::string>& arguments, const Options& options = {});

// Waits for a started program; with a non-negative time-out kills it when it is still running.
Result Wait(pid_t pid, std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

}  // namespace process
