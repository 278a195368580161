#include <regex>
#include <set>

#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {
namespace {

TEST_F(RunnerTest, InstanceAndFolder) {
  EXPECT_EQ(VbxRunner::Get(), &runner_);
  {
    VbxRunner other;
    EXPECT_EQ(VbxRunner::Get(), &other);
  }
  EXPECT_EQ(VbxRunner::Get(), nullptr);
  runner_.SetAppDir("C:\\vbx\\");
  EXPECT_EQ(runner_.GetAppDir(), "C:\\vbx");
  runner_.SetAppDir("/opt/vbx//");
  EXPECT_EQ(runner_.GetAppDir(), "/opt/vbx");
  EXPECT_EQ(runner_.AppFolder(), "/opt/vbx");
  // A folder the system names: its bytes are kept; the GBK text is for pages and comparisons.
  struct Case {
    const char* folder;
    const char* kept;
    const char* text;
  } cases[] = {
      {"/opt/\xE4\xB8\xAD\xE6\x96\x87/", "/opt/\xE4\xB8\xAD\xE6\x96\x87", "/opt/\xD6\xD0\xCE\xC4"},  // 中文
      {"/opt/a\\b//", "/opt/a\\b", "/opt/a\\b"},
      {"/", "/", "/"},
  };
  for (const Case& c : cases) {
    runner_.SetAppFolder(path::FsPath::FromSystem(c.folder));
    EXPECT_EQ(runner_.AppFolder(), c.kept) << c.folder;
    EXPECT_EQ(runner_.GetAppDir(), c.text) << c.folder;
  }
  EXPECT_FALSE(runner_.IsRenderer());
}

TEST_F(RunnerTest, UuidsAreLowerCaseVersion4AndUnique) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string u = VbxRunner::CreateUuid();
    ASSERT_TRUE(std::regex_match(u, form)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST_F(RunnerTest, LocalTimeStringIsFourteenDigitsOfNow) {
  time_t before = time(nullptr);
  std::string s = VbxRunner::GetLocalTimeString();
  time_t after = time(nullptr);
  ASSERT_TRUE(std::regex_match(s, std::regex("^[0-9]{14}$"))) << s;
  struct tm parts = {};
  parts.tm_year = std::stoi(s.substr(0, 4)) - 1900;
  parts.tm_mon = std::stoi(s.substr(4, 2)) - 1;
  parts.tm_mday = std::stoi(s.substr(6, 2));
  parts.tm_hour = std::stoi(s.substr(8, 2));
  parts.tm_min = std::stoi(s.substr(10, 2));
  parts.tm_sec = std::stoi(s.substr(12, 2));
  parts.tm_isdst = -1;
  time_t t = mktime(&parts);  // TZ is Asia/Shanghai
  EXPECT_GE(t, before);
  EXPECT_LE(t, after);
}

}  // namespace
}  // namespace runner_test
