/*
 * Answers questions about the machine: free memory, the name of an OS version, and whether debug
 * text goes to stderr. Memory and version each have a replaceable source kept in a global under
 * g_mutex; without one, memory comes from /proc/meminfo and the version from a constant. The debug
 * switch is a separate atomic, decided from the environment on first use unless it was set before.
 */
#include "platform/system/system.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

namespace sysinfo {
namespace {

std::mutex g_mutex;
MemorySource g_memory_source;
OsVersionProvider g_version_provider;

int DebugOutputFromEnvironment() {
  const char* v = std::getenv("VBX_DEBUG_OUTPUT");
  // Unset, empty and "0" mean off; any other text means on, even "false".
  return (v != nullptr && *v != '\0' && std::string_view(v) != "0") ? 1 : 0;
}

// -1: not decided yet; 0 or 1 after the first use or an explicit setting.
std::atomic<int> g_debug_output{-1};

}  // namespace

// Looks for the line that starts with the key and turns its kilobytes into bytes: "MemAvailable:
// 2048 kB" gives 2097152. A key line without digits ends the search with nullopt.
std::optional<uint64_t> ParseMemAvailable(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  size_t pos = 0;
  while (pos < meminfo.size()) {
    size_t end = meminfo.find('\n', pos);
    if (end == std::string_view::npos) end = meminfo.size();
    std::string_view line = meminfo.substr(pos, end - pos);
    if (line.substr(0, kKey.size()) == kKey) {
      uint64_t kb = 0;
      bool any = false;
      for (char c : line.substr(kKey.size())) {
        // Blanks before the number are skipped; the first one after it ends it, which leaves the
        // unit unread.
        if (c == ' ' || c == '\t') {
          if (any) break;
          continue;
        }
        if (c < '0' || c > '9') break;
        // Keeps kb * 10 + 9 within UINT64_MAX / 1024, so neither the next digit nor the final
        // multiplication by 1024 can overflow.
        if (kb > (UINT64_MAX / 1024 - 9) / 10) return std::nullopt;
        kb = kb * 10 + static_cast<uint64_t>(c - '0');
        any = true;
      }
      if (!any) return std::nullopt;
      return kb * 1024;
    }
    pos = end + 1;
  }
  return std::nullopt;
}

std::optional<uint64_t> AvailablePhysicalMemory() {
  MemorySource source;
  {
    // Only the copy is made under the lock. The source runs outside it, so it may call the setters
    // here without a deadlock.
    std::lock_guard<std::mutex> lock(g_mutex);
    source = g_memory_source;
  }
  if (source) return source();
  std::ifstream in("/proc/meminfo");
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return ParseMemAvailable(text.str());
}

void SetAvailableMemorySource(MemorySource source) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_memory_source = std::move(source);
}

std::string OsVersionName(const OsVersion& v) {
  constexpr uint32_t kWin32Windows = 1, kWin32Nt = 2, kWorkstation = 1, kAmd64 = 9;
  const bool ws = v.product_type == kWorkstation;
  // Versions whose name depends only on workstation or server.
  struct Row {
    uint32_t major, minor;
    const char* workstation;
    const char* server;
  };
  static constexpr Row kRows[] = {
      {5, 0, "Microsoft Windows 2000", "Microsoft Windows 2000"},
      {5, 1, "Microsoft Windows XP", "Microsoft Windows XP"},
      {4, 10, "Microsoft Windows 98", "Microsoft Windows 98"},
      {4, 90, "Microsoft Windows Me", "Microsoft Windows Me"},
      {6, 0, "Microsoft Windows Vista", "Microsoft Windows Server 2008"},
      {6, 1, "Microsoft Windows 7", "Microsoft Windows Server 2008 R2"},
      {6, 2, "Microsoft Windows 8", "Microsoft Windows Server 2012"},
      {6, 3, "Microsoft Windows 8.1", "Microsoft Windows Server 2012 R2"},
      {10, 0, "Microsoft Windows 10", "Microsoft Windows Server 2016 Technical Preview"},
  };
  // The table ignores platform_id, so 10.0 gives "Microsoft Windows 10" for product type 1 and the
  // server name for any other type.
  for (const Row& r : kRows) {
    if (r.major == v.major && r.minor == v.minor) return ws ? r.workstation : r.server;
  }
  // Version 4.0 is shared by two systems that only platform_id tells apart; with another id the
  // result is kUnknownOsName.
  if (v.major == 4 && v.minor == 0) {
    if (v.platform_id == kWin32Nt) return "Microsoft Windows NT 4.0";
    if (v.platform_id == kWin32Windows) return "Microsoft Windows 95";
  }
  if (v.major == 5 && v.minor == 2) {
    // A 5.2 workstation that is not AMD64 falls through to the server names below.
    if (ws && v.processor_arch == kAmd64) return "Microsoft Windows XP Professional x64 Edition";
    return v.server_r2 ? "Microsoft Windows Server 2003 R2" : "Microsoft Windows Server 2003";
  }
  return kUnknownOsName;
}

std::optional<OsVersion> ReportedOsVersion() {
  OsVersionProvider provider;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    provider = g_version_provider;
  }
  if (provider) return provider();
  return kDefaultReportedOsVersion;
}

void SetOsVersionProvider(OsVersionProvider provider) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_version_provider = std::move(provider);
}

bool DebugOutputEnabled() {
  int v = g_debug_output.load();
  if (v < 0) {
    int decided = DebugOutputFromEnvironment();
    // Stores the decision only if the value is still -1. If SetDebugOutputEnabled came in between,
    // the exchange fails and the load below returns that explicit setting.
    g_debug_output.compare_exchange_strong(v, decided);
    return g_debug_output.load() == 1;
  }
  return v == 1;
}

void SetDebugOutputEnabled(bool enabled) { g_debug_output.store(enabled ? 1 : 0); }

void DebugOutput(std::string_view text) {
  if (!DebugOutputEnabled()) return;
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace sysinfo
