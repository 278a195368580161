// The program folder of a page benchmark: a new folder under /tmp whose "web" folder holds the
// page's template, with the runner on it and the user signed in; removed with it. Fixtures
// derive from it and add their data, and reach the runner through the door headers (runner/*.h).
#pragma once

#include <memory>
#include <string>

#include "vbxclient/voxbee/runner/instance.h"

struct PageBenchApp {
  PageBenchApp(const std::string& name, const std::string& page, const char* text, int user = 7);
  ~PageBenchApp();
  PageBenchApp(const PageBenchApp&) = delete;
  PageBenchApp& operator=(const PageBenchApp&) = delete;

  std::string dir, tpl;
  std::unique_ptr<runner::Instance> runner;
};

// One fixture per benchmark program, made at its first use.
template <class Fixture>
Fixture& SharedFixture() {
  static Fixture f;
  return f;
}
