#include "vbxclient/voxbee/util/memory_share.h"

#include <mutex>

#include "platform/system/system.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

std::mutex g_mutex;
std::function<void(int)> g_handler;

}  // namespace

int MemoryLimitForAvailable(double available_mb) {
  double share = available_mb < 500 ? 0.62 : available_mb < 1000 ? 0.7 : available_mb < 2000 ? 0.75 : 0.8;
  int limit = static_cast<int>(available_mb * share);
  return limit > 1000 ? 1000 : limit;
}

void SetCacheMemoryLimitHandler(std::function<void(int)> handler) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_handler = std::move(handler);
}

void LimitUseMemory() {
  double available_mb = static_cast<double>(sysinfo::AvailablePhysicalMemory().value_or(0)) / 1024 / 1024;
  int limit = MemoryLimitForAvailable(available_mb);
  // "当前可用内存 %lf\n" in the ANSI code page.
  sysinfo::DebugOutput(FormatString("\xB5\xB1\xC7\xB0\xBF\xC9\xD3\xC3\xC4\xDA\xB4\xE6 %lf\n", available_mb));
  std::function<void(int)> handler;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    handler = g_handler;
  }
  if (handler) handler(limit);
}
