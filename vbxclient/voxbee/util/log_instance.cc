#include "vbxclient/voxbee/util/log_helper.h"

__attribute__((weak)) LogSettings ProgramLogSettings() { return LogSettings{}; }

// The process-wide logger. Built on first use, and at the latest during static
// initialisation, so that it serves every process role before main runs.
CLogHelper& CLogHelper::Get() {
  static CLogHelper instance(ProgramLogSettings());
  return instance;
}

namespace {
[[maybe_unused]] CLogHelper& g_log_helper = CLogHelper::Get();
}  // namespace
