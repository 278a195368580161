/*
 * Checks the companion's helper functions directly, without starting a companion. The file helpers
 * run on small trees in temporary folders, removed with each test, and their results are compared
 * as sorted text. The path and system descriptions run through tables of inputs with their exact
 * expected text, down to trailing spaces. Missing folders and unsupported input are tried beside
 * the ordinary cases, to fix what the helpers return then.
 */
#include "VbxExamProtect/companion_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/codepage/codepage.h"
#include "testing/fixtures/files.h"

namespace {

namespace fs = std::filesystem;

path::FsPath Fs(const std::string& bytes) { return path::FsPath::FromSystem(bytes); }

// Directory order is not defined, so lists are compared sorted. The order is by bytes, which puts
// "A.MP3" before "b.mp3".
std::vector<std::string> Sorted(const std::vector<path::FsPath>& paths) {
  std::vector<std::string> out;
  for (const path::FsPath& p : paths) out.push_back(p.str());
  std::sort(out.begin(), out.end());
  return out;
}

// The MP3 files of the folder, sorted.
std::vector<std::string> Listed(const std::string& folder, bool recursive) {
  std::vector<path::FsPath> list;
  ListFilesByExtension(Fs(folder), list, recursive, ".mp3");
  return Sorted(list);
}

TEST(CompanionUtil, ListsFilesByExtensionCaseIgnored) {
  vbx_fixtures::TempDir dir("vbx_exam_util");
  fs::create_directories(dir / "sub/deeper");
  // Two names only look alike: "c.mp3.bak" has the extension in the middle and "mp3" has no dot.
  // Neither may be listed.
  for (const char* name : {"A.MP3", "b.mp3", "c.mp3.bak", "mp3", "sub/d.mp3", "sub/deeper/e.Mp3", "f.wav"})
    vbx_fixtures::WriteFile(dir / name, "x");
  // A folder with a matching name must not be taken for a file.
  fs::create_directories(dir / "folder.mp3");

  EXPECT_EQ(Listed(dir.path(), false), (std::vector<std::string>{dir / "A.MP3", dir / "b.mp3"}));

  // The list starts with an entry to show that the function appends and doesn't clear what the
  // caller already collected.
  std::vector<path::FsPath> deep = {Fs("kept")};
  ListFilesByExtension(Fs(dir.path()), deep, true, ".mp3");
  EXPECT_EQ(Sorted(deep), (std::vector<std::string>{dir / "A.MP3", dir / "b.mp3", dir / "sub/d.mp3",
                                                    dir / "sub/deeper/e.Mp3", "kept"}));
  EXPECT_TRUE(Listed(dir / "missing", true).empty());
}

// A record's GBK text under the folder's text names the folder the system gave, also when that
// text would name another folder (the one beside it with "?" for what GBK lacks).
TEST(CompanionUtil, RecordedPathsUnderTheFolderKeepItsOwnName) {
  const std::string own = "/t/J\xC3\xB6rg \xE5\xAD\xA6\xE4\xB6\xAE";             // "Jörg 学䶮"
  // The conversion loses characters, so the real name can't be won back from this text; it can
  // only be recognised as the folder's prefix and replaced.
  const std::string text = codepage::Utf8ToAnsi(own);                            // "J?rg 学?"
  const std::string chinese = codepage::Utf8ToAnsi("\xE5\xBD\x95\xE9\x9F\xB3");  // "录音"
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {text, own},
      {text + "/temp/" + chinese + ".wav", own + "/temp/\xE5\xBD\x95\xE9\x9F\xB3.wav"},
      {text + "\\exam_backup\\a.mp3", own + "/exam_backup/a.mp3"},
      {text + "2/a.mp3", codepage::AnsiToUtf8(text) + "2/a.mp3"},  // another folder whose name begins alike
      {"/t/J?rg/a.mp3", "/t/J?rg/a.mp3"},
      {"/other/" + chinese, "/other/\xE5\xBD\x95\xE9\x9F\xB3"},
  };
  // The prefix counts only up to a separator of either kind: text + "\\exam_backup\\a.mp3" lies in
  // the folder and gets its real name with forward slashes, while text + "2/a.mp3" is merely
  // converted to UTF-8.
  for (const auto& c : cases) EXPECT_EQ(RecordedPath(c.text, Fs(own)).str(), c.expected) << c.text;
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

  // The result is 1 for a copied tree and 0 for a missing source, which must not leave an empty
  // target behind. Files found only in the target stay.
  EXPECT_EQ(CopyDirectory(Fs(dir / "src"), Fs(dir / "dst")), 1);
  EXPECT_EQ(vbx_fixtures::ReadFile(dir / "dst/a.mp3"), "new");
  EXPECT_EQ(vbx_fixtures::ReadFile(dir / "dst/other"), "kept");
  EXPECT_EQ(vbx_fixtures::ReadFile(dir / "dst/part/inner/b.mp3"), "b");
  EXPECT_FALSE(fs::exists(dir / "dst/.svn"));
  EXPECT_EQ(CopyDirectory(Fs(dir / "missing"), Fs(dir / "dst2")), 0);
  EXPECT_FALSE(fs::exists(dir / "dst2"));
}

TEST(CompanionUtil, DescribesTheSystemAsTheServiceExpects) {
  // Only build and memory are set; the expected text thus also fixes the defaults, a 64-bit
  // Windows 10 workstation.
  OsFacts facts;
  facts.build = 19045;
  facts.memory_kb = 1048576;
  std::string name, description;
  ASSERT_TRUE(DescribeOs(facts, name, description));
  EXPECT_EQ(name, "Windows 10 ");
  EXPECT_EQ(description, "Microsoft Windows 10 Pro, 64-bit (build 19045), RAM 1048576, LANG 2052");

  // Version 10.0 is named 2016 when it is no workstation. Architecture 0 gives "32-bit", 9 gives
  // "64-bit" and 6 no bit width at all. An unlisted version such as 7.2 becomes "Win.7.2", without
  // trailing space or edition.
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
  // Filled beforehand to show that a refused version leaves the caller's name as it was.
  name = description = "unchanged";
  EXPECT_FALSE(DescribeOs(old, name, description));
  EXPECT_EQ(name, "unchanged");

  EXPECT_EQ(GetProductEditionName(48), "Pro");
  EXPECT_EQ(GetProductEditionName(104), " Mobile");
  EXPECT_EQ(GetProductEditionName(55), "Server For SB Solutions EM");
  // A code without an entry still gives a name, not an empty text.
  EXPECT_EQ(GetProductEditionName(57), "Unknown");
}

TEST(CompanionUtil, DesHexReadsWithinTheCompanionsLimit) {
  // Too long an input gives an empty result, not a partly decrypted one.
  EXPECT_EQ(CompanionDesDecryptFromHex(std::string(10000, 'A')), "");
  EXPECT_EQ(CompanionDesDecryptFromHex(""), "");
}

}  // namespace
