// Points every built-in address of the library at a closed loopback port before any test runs,
// so that no test can dial anything else.
#include <cstdlib>

namespace {
struct LoopbackDefaults {
  LoopbackDefaults() {
    setenv("TRELV_SERVER", "ws://127.0.0.1:9", 0);
    setenv("TRELV_SDK_CFG_ADDR", "http://127.0.0.1:9/sdk.cfg", 0);
    setenv("TRELV_SERVER_LIST", "ws://127.0.0.1:9", 0);
    setenv("TRELV_LOG_SERVER", "http://127.0.0.1:9/bus", 0);
  }
} loopback_defaults;
}  // namespace
