#include "vbxclient/voxbee/util/log_helper.h"

#include "platform/path/path.h"

// The client's switch and log in its application folder, wherever it was started from.
__attribute__((weak)) LogSettings ProgramLogSettings() {
  LogSettings settings;
  const std::string folder = path::FromSystemFolder(path::AppFolder().str());
  settings.config_file = path::Join(folder, settings.config_file);
  settings.log_file = path::Join(folder, settings.log_file);
  return settings;
}

// The process-wide logger. Built on first use, and at the latest during static
// initialisation, so that it serves every process role before main runs.
CLogHelper& CLogHelper::Get() {
  static CLogHelper instance(ProgramLogSettings());
  return instance;
}

namespace {
[[maybe_unused]] CLogHelper& g_log_helper = CLogHelper::Get();
}  // namespace
