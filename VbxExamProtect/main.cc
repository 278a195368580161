// VbxExamProtect: the exam guard companion, one process per role.
#include <cstdio>
#include <string>
#include <vector>

#include "VbxExamProtect/companion_main.h"
#include "VbxExamProtect/exam_protect.h"
#include "platform/path/path.h"

// The companion's own log section and file, beside the program.
LogSettings ProgramLogSettings() {
  LogSettings settings;
  const path::FsPath folder = path::AppFolder();
  settings.config_file = path::Join(folder, "log_config.ini");
  settings.section = "examprotect";
  settings.log_file = path::Join(folder, "exam_log.log");
  return settings;
}

int main(int argc, char** argv) {
  // Without the client's folder there is nothing to guard.
  if (path::AppFolder().empty()) {
    std::fprintf(stderr, "VbxExamProtect: 找不到应用程序文件夹，考试保护没有启动。\n");
    return 1;
  }
  path::KeepAppFolderPrivate();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunExamProtect(arguments);
}
