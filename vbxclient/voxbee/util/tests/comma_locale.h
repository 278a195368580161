// For tests: switches LC_NUMERIC to a locale with a decimal comma, compiled by localedef
// into a folder of the test's own.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>

extern char** environ;

// True when the process now writes numbers with a decimal comma.
inline bool UseCommaLocale(const std::string& dir) {
  std::string source = dir + "/comma.src";
  std::ofstream(source) << "LC_NUMERIC\ndecimal_point \",\"\nthousands_sep \".\"\n"
                           "grouping 3;3\nEND LC_NUMERIC\n";
  std::string out = dir + "/xx_XX";
  const char* argv[] = {"localedef", "-c", "-i", source.c_str(), "-f", "ANSI_X3.4-1968",
                        out.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
  pid_t pid;
  int rc = posix_spawnp(&pid, "localedef", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  setenv("LOCPATH", dir.c_str(), 1);
  return std::setlocale(LC_NUMERIC, "xx_XX") != nullptr &&
         std::localeconv()->decimal_point[0] == ',';
}

inline void RestoreCLocale() {
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
}
