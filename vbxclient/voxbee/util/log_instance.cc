#include "vbxclient/voxbee/util/log_helper.h"

#include "platform/path/path.h"

// The client's switch and log in its application folder, wherever it was started from.
__attribute__((weak)) LogSettings ProgramLogSettings() {
  LogSettings settings;
  const path::FsPath folder = path::AppFolder();
  settings.config_file = path::JoinFs(folder, settings.config_file.str());
  settings.log_file = path::JoinFs(folder, settings.log_file.str());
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
