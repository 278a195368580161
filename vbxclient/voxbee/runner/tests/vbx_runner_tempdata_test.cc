// The page-text hand-off through "temp".
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace tempdata_internal {
bool WriteNewFile(const std::string& file, const std::string& bytes);
}

namespace {

namespace fs = std::filesystem;
using runner_test::RunnerTest;

std::string FileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(RunnerTest, TempDataRoundTripsAsUtf8) {
  fs::create_directories(dir_ / "temp");
  const std::wstring texts[] = {L"", L"UklGRiQAAABXQVZF", L"汉字 ünï\U0001F600", std::wstring(300000, L'A')};
  for (const std::wstring& text : texts) {
    const std::string uuid = runner_.WriteTempDataFile(text);
    ASSERT_EQ(uuid.size(), 36u);
    const fs::path file = dir_ / "temp" / (uuid + ".data");
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(runner_.ReadTempDataFile(uuid), text);
    EXPECT_EQ(runner_.ReadTempDataFile(uuid), text);  // the file stays for a second read
    if (text == texts[2]) {
      EXPECT_EQ(FileBytes(file), "\xE6\xB1\x89\xE5\xAD\x97 \xC3\xBC" "n\xC3\xAF\xF0\x9F\x98\x80");
    }
  }
}

TEST_F(RunnerTest, TempDataMissingGivesTheEmptyText) {
  // Without a "temp" folder nothing can be written; the uuid still comes back.
  const std::string uuid = runner_.WriteTempDataFile(L"lost");
  EXPECT_EQ(uuid.size(), 36u);
  EXPECT_EQ(runner_.ReadTempDataFile(uuid), L"");
  EXPECT_EQ(runner_.ReadTempDataFile("00000000-0000-0000-0000-000000000000"), L"");
  // A name from a message never leaves "temp".
  fs::create_directories(dir_ / "temp");
  std::ofstream(dir_ / "secret.data") << "secret";
  EXPECT_EQ(runner_.ReadTempDataFile("../secret"), L"");
  EXPECT_EQ(runner_.ReadTempDataFile("..\\secret"), L"");
  EXPECT_EQ(runner_.ReadTempDataFile(""), L"");
}

TEST_F(RunnerTest, TempDataFilesAreCreatedExclusively) {
  fs::create_directories(dir_ / "temp");
  const std::string file = (dir_ / "temp" / "fixed.data").string();
  EXPECT_TRUE(tempdata_internal::WriteNewFile(file, "first"));
  EXPECT_FALSE(tempdata_internal::WriteNewFile(file, "second"));
  EXPECT_EQ(FileBytes(file), "first");
  // Nor through a link planted under the name.
  fs::create_symlink(dir_ / "target.txt", dir_ / "temp" / "link.data");
  EXPECT_FALSE(tempdata_internal::WriteNewFile((dir_ / "temp" / "link.data").string(), "x"));
  EXPECT_FALSE(fs::exists(dir_ / "target.txt"));
}

TEST_F(RunnerTest, ARestartRemovesTheHandOffFiles) {
  fs::create_directories(dir_ / "temp");
  const std::string uuid = runner_.WriteTempDataFile(L"earlier run");
  runner_.Init("");
  EXPECT_EQ(runner_.ReadTempDataFile(uuid), L"");
  runner_.Shutdown();
}

}  // namespace
