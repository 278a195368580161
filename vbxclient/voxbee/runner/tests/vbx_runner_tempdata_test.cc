// The page-text hand-off through "temp".
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/path/path.h"
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace tempdata_internal {
bool WriteNewFile(const path::FsPath& file, const std::string& bytes);
}

namespace {

namespace fs = std::filesystem;
using runner_test::AgeTree;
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
  // Without a "temp" folder nothing can be written: no uuid comes back.
  EXPECT_EQ(runner_.WriteTempDataFile(L"lost"), "");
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
  const path::FsPath file = path::FsPath::FromSystem(dir_ / "temp" / "fixed.data");
  EXPECT_TRUE(tempdata_internal::WriteNewFile(file, "first"));
  EXPECT_FALSE(tempdata_internal::WriteNewFile(file, "second"));
  EXPECT_EQ(FileBytes(file.fs()), "first");
  // Nor through a link planted under the name.
  fs::create_symlink(dir_ / "target.txt", dir_ / "temp" / "link.data");
  EXPECT_FALSE(tempdata_internal::WriteNewFile(path::FsPath::FromSystem(dir_ / "temp" / "link.data"), "x"));
  EXPECT_FALSE(fs::exists(dir_ / "target.txt"));
}

// A hand-off cut by a full disk or a file-size limit is no hand-off: no uuid, no file, so the
// save-audio messages answer missing audio instead of scoring the part that was written.
TEST_F(RunnerTest, TempDataCutShortIsNoHandOff) {
  fs::create_directories(dir_ / "temp");
  const std::wstring text(300000, L'A');
  // A file-size limit that cuts the file, and a disk with no room left at all.
  for (long long room : {100 * 1024LL, 0LL}) {
    SCOPED_TRACE(room);
    {
      vbx_fixtures::FileSizeLimit limit(room);
      EXPECT_EQ(runner_.WriteTempDataFile(text), "");
      EXPECT_FALSE(tempdata_internal::WriteNewFile(path::FsPath::FromSystem(dir_ / "temp" / "cut.data"),
                                                   std::string(300000, 'A')));
    }
    EXPECT_TRUE(fs::is_empty(dir_ / "temp"));
  }
  const std::string uuid = runner_.WriteTempDataFile(text);
  ASSERT_EQ(uuid.size(), 36u);
  EXPECT_EQ(runner_.ReadTempDataFile(uuid), text);
}

TEST_F(RunnerTest, ARestartRemovesTheHandOffFilesOnceTheLoginsRepairRan) {
  fs::create_directories(dir_ / "temp");
  const std::string uuid = runner_.WriteTempDataFile(L"earlier run");
  AgeTree(dir_ / "temp");
  VbxRunner restarted;
  restarted.SetAppFolder(path::FsPath::FromSystem(dir_.string()));
  restarted.Init("");
  EXPECT_EQ(restarted.ReadTempDataFile(uuid), L"earlier run");
  restarted.SetCurUserId(7);
  restarted.RepairUploadFilesOnce();
  EXPECT_EQ(restarted.ReadTempDataFile(uuid), L"");
  restarted.SetCurUserId(-1);
  restarted.Shutdown();
}

}  // namespace
