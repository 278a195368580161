/*
 * Checks the system queries on fixed inputs: a meminfo text is parsed to bytes, a table of version
 * facts is turned into names, and debugger output is captured from stderr. The memory source, the
 * version provider and the debug switch are process-wide. A test that changes one therefore
 * restores the default or turns it off at its end, or later tests would see its value.
 */
#include "platform/system/system.h"

#include <gtest/gtest.h>

namespace {

// The kB figure is scaled by 1024, so 2048 kB gives 2097152 bytes. The last line may lack its
// newline, while a key without digits gives nullopt rather than 0.
TEST(SystemTest, ParsesMemAvailable) {
  EXPECT_EQ(sysinfo::ParseMemAvailable("MemTotal:       16000 kB\nMemFree:  100 kB\nMemAvailable:   2048 kB\n"),
            2048u * 1024u);
  EXPECT_EQ(sysinfo::ParseMemAvailable("MemAvailable: 1 kB"), 1024u);
  EXPECT_EQ(sysinfo::ParseMemAvailable("MemTotal: 1 kB\n"), std::nullopt);
  EXPECT_EQ(sysinfo::ParseMemAvailable("MemAvailable:    kB\n"), std::nullopt);
  EXPECT_EQ(sysinfo::ParseMemAvailable(""), std::nullopt);
  // A line that merely contains the key is not it.
  EXPECT_EQ(sysinfo::ParseMemAvailable("XMemAvailable: 5 kB\n"), std::nullopt);
}

// The first part needs a machine whose /proc/meminfo has a readable MemAvailable line. The
// injected 419430400 comes back unscaled, because a source answers in bytes, not kB.
TEST(SystemTest, ReadsThisMachinesMemoryOrTheInjectedSource) {
  auto real = sysinfo::AvailablePhysicalMemory();
  ASSERT_TRUE(real.has_value());
  EXPECT_GT(*real, 0u);
  sysinfo::SetAvailableMemorySource([] { return std::optional<uint64_t>(400ull << 20); });
  EXPECT_EQ(sysinfo::AvailablePhysicalMemory(), 400ull << 20);
  sysinfo::SetAvailableMemorySource(nullptr);
  EXPECT_TRUE(sysinfo::AvailablePhysicalMemory().has_value());
}

TEST(SystemTest, VersionNameTable) {
  struct Case {
    sysinfo::OsVersion v;
    const char* name;
  };
  // The number alone does not settle a name: 4.0 is NT 4.0 with platform 2, Windows 95 with
  // platform 1 and unknown with 0. For 5.2 a workstation with architecture 9 is the XP x64
  // edition, but with 0 it is Server 2003. From 6.0 on, a product type other than 1 takes the
  // server name, as 6.1 with type 2 shows.
  const Case cases[] = {
      {{4, 0, 2, 1, 0, false}, "Microsoft Windows NT 4.0"},
      {{4, 0, 1, 1, 0, false}, "Microsoft Windows 95"},
      {{4, 0, 0, 1, 0, false}, "unknownOperatingSystem."},
      {{4, 10, 1, 1, 0, false}, "Microsoft Windows 98"},
      {{4, 90, 1, 1, 0, false}, "Microsoft Windows Me"},
      {{5, 0, 2, 3, 0, false}, "Microsoft Windows 2000"},
      {{5, 1, 2, 1, 0, false}, "Microsoft Windows XP"},
      {{5, 2, 2, 1, 9, false}, "Microsoft Windows XP Professional x64 Edition"},
      {{5, 2, 2, 1, 0, false}, "Microsoft Windows Server 2003"},
      {{5, 2, 2, 3, 9, false}, "Microsoft Windows Server 2003"},
      {{5, 2, 2, 3, 0, true}, "Microsoft Windows Server 2003 R2"},
      {{6, 0, 2, 1, 0, false}, "Microsoft Windows Vista"},
      {{6, 0, 2, 3, 0, false}, "Microsoft Windows Server 2008"},
      {{6, 1, 2, 1, 0, false}, "Microsoft Windows 7"},
      {{6, 1, 2, 2, 0, false}, "Microsoft Windows Server 2008 R2"},
      {{6, 2, 2, 1, 0, false}, "Microsoft Windows 8"},
      {{6, 2, 2, 3, 0, false}, "Microsoft Windows Server 2012"},
      {{6, 3, 2, 1, 0, false}, "Microsoft Windows 8.1"},
      {{6, 3, 2, 3, 0, false}, "Microsoft Windows Server 2012 R2"},
      {{10, 0, 2, 1, 9, false}, "Microsoft Windows 10"},
      {{10, 0, 2, 3, 9, false}, "Microsoft Windows Server 2016 Technical Preview"},
      {{6, 4, 2, 1, 9, false}, "unknownOperatingSystem."},
      {{11, 0, 2, 1, 9, false}, "unknownOperatingSystem."},
      {{5, 3, 2, 1, 0, false}, "unknownOperatingSystem."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sysinfo::OsVersionName(c.v), c.name) << c.v.major << "." << c.v.minor;
  }
}

TEST(SystemTest, VersionProviderDefaultsToWindows10AndCanBeReplaced) {
  auto v = sysinfo::ReportedOsVersion();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(sysinfo::OsVersionName(*v), "Microsoft Windows 10");
  sysinfo::SetOsVersionProvider([] { return std::optional<sysinfo::OsVersion>(sysinfo::OsVersion{6, 1, 2, 1, 9}); });
  EXPECT_EQ(sysinfo::OsVersionName(*sysinfo::ReportedOsVersion()), "Microsoft Windows 7");
  // A provider that answers nullopt is passed on as an unknown version; only an empty function, as
  // nullptr makes, brings back the default.
  sysinfo::SetOsVersionProvider([] { return std::optional<sysinfo::OsVersion>(); });
  EXPECT_FALSE(sysinfo::ReportedOsVersion().has_value());
  sysinfo::SetOsVersionProvider(nullptr);
  EXPECT_TRUE(sysinfo::ReportedOsVersion().has_value());
}

TEST(SystemTest, DebugOutputGoesToStderrOnlyWhenAskedFor) {
  sysinfo::SetDebugOutputEnabled(false);
  testing::internal::CaptureStderr();
  sysinfo::DebugOutput("hidden\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  sysinfo::SetDebugOutputEnabled(true);
  // GetCapturedStderr ended the first capture, so the second text needs a new one.
  testing::internal::CaptureStderr();
  sysinfo::DebugOutput("shown 1.5\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown 1.5\n");
  sysinfo::SetDebugOutputEnabled(false);
}

}  // namespace
