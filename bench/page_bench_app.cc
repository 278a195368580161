/*
 * Puts the folder and template on disk before the runner is pointed at them, and resets the user
 * id to -1 before deleting the folder.
 */
#include "bench/page_bench_app.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/databases.h"

PageBenchApp::PageBenchApp(const std::string& name, const std::string& page, const char* text, int user)
    : runner(std::make_unique<runner::Instance>()) {
  std::string pattern = "/tmp/" + name + "_XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs the string's own buffer.
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  dir = pattern;
  std::filesystem::create_directories(dir + "/web");
  tpl = dir + "/web/" + page;
  std::ofstream(tpl) << text;
  runner->SetAppFolder(path::FsPath::FromSystem(dir));
  runner::SetCurrentUserId(user);
}

PageBenchApp::~PageBenchApp() {
  runner::SetCurrentUserId(-1);
  std::filesystem::remove_all(dir);
}
