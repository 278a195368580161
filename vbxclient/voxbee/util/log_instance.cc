#include "vbxclient/voxbee/util/log_helper.h"

// The process-wide logger with the client's settings. Built on first use, and at the latest
// during static initialisation, so that it serves every process role before main runs.
CLogHelper& CLogHelper::Get() {
  static CLogHelper instance;
  return instance;
}

namespace {
[[maybe_unused]] CLogHelper& g_log_helper = CLogHelper::Get();
}  // namespace
