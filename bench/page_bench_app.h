// The program folder of a page benchmark: a new folder under /tmp whose "web" folder holds the
// page's template, with the runner on it and the user signed in; removed with it. Fixtures
// derive from it and add their data.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "vbxclient/voxbee/runner/vbx_runner.h"

struct PageBenchApp {
  PageBenchApp(const std::string& name, const std::string& page, const char* text, int user = 7) {
    std::string pattern = "/tmp/" + name + "_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    dir = pattern;
    std::filesystem::create_directories(dir + "/web");
    tpl = dir + "/web/" + page;
    std::ofstream(tpl) << text;
    runner.SetAppDir(dir);
    runner.SetCurUserId(user);
  }
  ~PageBenchApp() {
    runner.SetCurUserId(-1);
    std::filesystem::remove_all(dir);
  }
  PageBenchApp(const PageBenchApp&) = delete;
  PageBenchApp& operator=(const PageBenchApp&) = delete;

  std::string dir, tpl;
  VbxRunner runner;
};

// One fixture per benchmark program, made at its first use.
template <class Fixture>
Fixture& SharedFixture() {
  static Fixture f;
  return f;
}
