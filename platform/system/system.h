// What the program asks of the operating system beside files: available memory, the Windows
// version name the service expects, and the debugger output channel.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sysinfo {

// Available physical memory in bytes, from the "MemAvailable" line of a meminfo text
// (kB, as /proc/meminfo writes it); nullopt when the line is missing or unreadable.
std::optional<uint64_t> ParseMemAvailable(std::string_view meminfo);

// Available physical memory of this machine. The source is /proc/meminfo unless a test
// installed another one with SetAvailableMemorySource.
std::optional<uint64_t> AvailablePhysicalMemory();
using MemorySource = std::function<std::optional<uint64_t>()>;
// Replaces the memory source; an empty function restores /proc/meminfo.
void SetAvailableMemorySource(MemorySource source);

// The Windows version facts the version name is chosen by (OSVERSIONINFOEX and SYSTEM_INFO).
struct OsVersion {
  uint32_t major = 0;
  uint32_t minor = 0;
  uint32_t platform_id = 0;      // 1 VER_PLATFORM_WIN32_WINDOWS, 2 VER_PLATFORM_WIN32_NT
  uint32_t product_type = 0;     // 1 VER_NT_WORKSTATION
  uint32_t processor_arch = 0;   // 9 PROCESSOR_ARCHITECTURE_AMD64
  bool server_r2 = false;        // GetSystemMetrics(SM_SERVERR2) != 0
};

inline constexpr char kUnknownOsName[] = "unknownOperatingSystem.";

// The name of a Windows version as the service knows it; kUnknownOsName for any other version.
std::string OsVersionName(const OsVersion& v);

// The version this client reports (Windows 10, workstation, x64, unless the provider says otherwise).
// nullopt means the version cannot be told.
using OsVersionProvider = std::function<std::optional<OsVersion>()>;
std::optional<OsVersion> ReportedOsVersion();
// Replaces the provider (the settings layer installs one); an empty function restores the default.
void SetOsVersionProvider(OsVersionProvider provider);
inline constexpr OsVersion kDefaultReportedOsVersion{10, 0, 2, 1, 9, false};

// Writes the text to stderr when debugger output is asked for: the environment variable
// VBX_DEBUG_OUTPUT is set to a value other than "0", or SetDebugOutputEnabled(true) was called.
void DebugOutput(std::string_view text);
void SetDebugOutputEnabled(bool enabled);
bool DebugOutputEnabled();

}  // namespace sysinfo
