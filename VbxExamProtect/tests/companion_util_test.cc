#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "VbxExamProtect/companion_util.h"
#include "testing/fixtures/files.h"

namespace {

namespace fs = std::filesystem;

TEST(CompanionUtil, ListsFilesByExtensionCaseIgnored) {
  vbx_fixtures::TempDir dir("vbx_exam_util");
  fs::create_directories(dir / "sub/deeper");
  for (const char* name : {"A.MP3", "b.mp3", "c.mp3.bak", "mp3", "sub/d.mp3", "sub/deeper/e.Mp3", "f.wav"})
    vbx_fixtures::WriteFile(dir / name, "x");
  fs::create_directories(dir / "folder.mp3");

  std::vector<std::string> flat;
  ListFilesByExtension(dir.path(), flat, false, ".mp3");
  std::sort(flat.begin(), flat.end());
  EXPECT_EQ(flat, (std::vector<std::string>{dir / "A.MP3", dir / "b.mp3"}));

  std::vector<std::string> deep = {"kept"};
  ListFilesByExtension(dir.path(), deep, true, ".mp3");
  std::sort(deep.begin(), deep.end());
  EXPECT_EQ(deep, (std::vector<std::string>{dir / "A.MP3", dir / "b.mp3", dir / "sub/d.mp3",
                                            dir / "sub/deeper/e.Mp3", "kept"}));
  std::vector<std::string> none;
  ListFilesByExtension(dir / "missing", none, true, ".mp3");
  EXPECT_TRUE(none.empty());
}

TEST(CompanionUtil, CopiesTreesOverwritingAndSkippingDotFolders) {
  vbx_fixtures::TempDir dir("vbx_exam_util");
  fs::create_directories(dir / "src/part/inner");
  fs::create_directories(dir / "src/.svn");
  vbx_fixtures::WriteFile(dir / "src/a.mp3", "new");
  vbx_fixtures::WriteFile(dir / "src/part/inner/b.mp3", "b");
  vbx_fixtures::WriteFile(dir / "src/.svn/entries", "svn");
  fs::create_directories(dir / "dst");
  vbx_fixtures::WriteFile(dir / "dst/a.mp3", "old");
  vbx_fixtures::WriteFile(dir / "dst/other", "kept");

  EXPECT_EQ(CopyDirectory(dir / "src", dir / "dst"), 1);
  EXPECT_EQ(vbx_fixtures::ReadFile(dir / "dst/a.mp3"), "new");
  EXPECT_EQ(vbx_fixtures::ReadFile(dir / "dst/other"), "kept");
  EXPECT_EQ(vbx_fixtures::ReadFile(dir / "dst/part/inner/b.mp3"), "b");
  EXPECT_FALSE(fs::exists(dir / "dst/.svn"));
  EXPECT_EQ(CopyDirectory(dir / "missing", dir / "dst2"), 0);
  EXPECT_FALSE(fs::exists(dir / "dst2"));
}

TEST(CompanionUtil, DescribesTheSystemAsTheServiceExpects) {
  OsFacts facts;
  facts.build = 19045;
  facts.memory_kb = 1048576;
  std::string name, description;
  ASSERT_TRUE(DescribeOs(facts, name, description));
  EXPECT_EQ(name, "Windows 10 ");
  EXPECT_EQ(description, "Microsoft Windows 10 Pro, 64-bit (build 19045), RAM 1048576, LANG 2052");

  const struct {
    uint32_t major, minor;
    bool workstation;
    uint32_t arch;
    const char* name;
    const char* description;
  } cases[] = {
      {10, 0, false, 0, "Windows 2016 ", "Microsoft Windows 2016 Pro, 32-bit (build 0), RAM 0, LANG 2052"},
      {6, 3, true, 6, "Windows 8.1 ", "Microsoft Windows 8.1 Pro (build 0), RAM 0, LANG 2052"},
      {6, 1, false, 9, "Windows 2008 ", "Microsoft Windows 2008 Pro, 64-bit (build 0), RAM 0, LANG 2052"},
      {7, 2, true, 9, "Win.7.2", "Microsoft Win.7.2, 64-bit (build 0), RAM 0, LANG 2052"},
  };
  for (const auto& c : cases) {
    OsFacts f;
    f.major = c.major;
    f.minor = c.minor;
    f.workstation = c.workstation;
    f.processor_arch = c.arch;
    ASSERT_TRUE(DescribeOs(f, name, description)) << c.name;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(description, c.description);
  }
  OsFacts old;
  old.major = 4;
  name = description = "unchanged";
  EXPECT_FALSE(DescribeOs(old, name, description));
  EXPECT_EQ(name, "unchanged");

  EXPECT_EQ(GetProductEditionName(48), "Pro");
  EXPECT_EQ(GetProductEditionName(104), " Mobile");
  EXPECT_EQ(GetProductEditionName(55), "Server For SB Solutions EM");
  EXPECT_EQ(GetProductEditionName(57), "Unknown");
}

TEST(CompanionUtil, DesHexReadsWithinTheCompanionsLimit) {
  EXPECT_EQ(CompanionDesDecryptFromHex(std::string(10000, 'A')), "");
  EXPECT_EQ(CompanionDesDecryptFromHex(""), "");
}

}  // namespace
