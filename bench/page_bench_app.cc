#include "bench/page_bench_app.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "vbxclient/voxbee/runner/vbx_runner.h"

PageBenchApp::PageBenchApp(const std::string& name, const std::string& page, const char* text, int user)
    : runner(std::make_unique<VbxRunner>()) {
  std::string pattern = "/tmp/" + name + "_XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  dir = pattern;
  std::filesystem::create_directories(dir + "/web");
  tpl = dir + "/web/" + page;
  std::ofstream(tpl) << text;
  runner->SetAppDir(dir);
  runner->SetCurUserId(user);
}

PageBenchApp::~PageBenchApp() {
  runner->SetCurUserId(-1);
  std::filesystem::remove_all(dir);
}
