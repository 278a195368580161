// WebKit's network and web processes, this process's children, outlive the layer's Shutdown for
// a moment and write into the website-data folder (cache/data) as they end: a test removes that
// folder only once they are gone.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "testing/fixtures/glib_loop.h"

namespace embed_test {

// Whether a child of this process is still running (a zombie has ended).
inline bool AnyChildRunning() {
  DIR* proc = opendir("/proc");
  bool running = false;
  while (dirent* e = proc && !running ? readdir(proc) : nullptr) {
    if (std::atoi(e->d_name) <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::stringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    const size_t close = stat.rfind(')');
    if (close == std::string::npos || close + 2 > stat.size()) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    running = parent == getpid() && state != 'Z';
  }
  if (proc) closedir(proc);
  return running;
}

// Iterates the main context after Shutdown (the processes end as their connections close there)
// until WebKit's processes have ended; false when one still runs after the seconds.
inline bool WebKitProcessesEnded(int seconds = 30) {
  return vbx_fixtures::RunUntil([] { return !AnyChildRunning(); }, seconds);
}

}  // namespace embed_test
