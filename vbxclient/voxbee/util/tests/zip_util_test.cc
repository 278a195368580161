#include "vbxclient/voxbee/util/zip_util.h"
#include "testing/fixtures/files.h"
#include "vbxclient/voxbee/util/file_util.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <minizip/zip.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string name, content;
  unsigned long flags = 0;  // added to the archive's
};

// The general purpose flag of entries whose names are UTF-8.
constexpr uLong kUtf8Names = 1u << 11;

// Writes an archive with exactly these entry names and the given entry flags; stored entries
// keep their bytes visible.
void MakeZip(const fs::path& file, const std::vector<Entry>& entries, bool stored = false, uLong flags = 0) {
  zipFile zf = zipOpen(file.c_str(), APPEND_STATUS_CREATE);
  ASSERT_NE(zf, nullptr);
  for (const Entry& e : entries) {
    zip_fileinfo info{};
    ASSERT_EQ(zipOpenNewFileInZip4(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   stored ? 0 : Z_DEFLATED, stored ? 0 : Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                   8, Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags | e.flags),
              ZIP_OK);
    if (!e.content.empty()) {
      ASSERT_EQ(zipWriteInFileInZip(zf, e.content.data(), static_cast<unsigned>(e.content.size())), ZIP_OK);
    }
    ASSERT_EQ(zipCloseFileInZip(zf), ZIP_OK);
  }
  ASSERT_EQ(zipClose(zf, nullptr), ZIP_OK);
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ZipUtilTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    fs::create_directories(root_ / "target");
    target_ = (root_ / "target").string();
  }
  vbx_fixtures::TempDir temp_{"vbx_zip"};
  fs::path root_;
  std::string target_;
};

TEST_F(ZipUtilTest, ExtractsTheTreeCreatingMissingFolders) {
  MakeZip(root_ / "u.zip", {{"a/", ""}, {"a/b.txt", "bee"}, {"c/d.txt", "dee"}, {"e.txt", ""}});
  EXPECT_EQ(UnzipToFolder((root_ / "u.zip").string(), target_), 0);
  EXPECT_TRUE(fs::is_directory(root_ / "target/a"));
  EXPECT_EQ(Read(root_ / "target/a/b.txt"), "bee");
  EXPECT_EQ(Read(root_ / "target/c/d.txt"), "dee");
  EXPECT_TRUE(fs::exists(root_ / "target/e.txt"));
  // Extracting again replaces the files.
  MakeZip(root_ / "v.zip", {{"a/b.txt", "new"}});
  EXPECT_EQ(UnzipToFolder((root_ / "v.zip").string(), target_), 0);
  EXPECT_EQ(Read(root_ / "target/a/b.txt"), "new");
}

TEST_F(ZipUtilTest, FlatExtractionUsesBareNames) {
  std::string big(100000, 'x');
  MakeZip(root_ / "u.zip", {{"a/", ""}, {"a/b.txt", "bee"}, {"c/d.txt", big}});
  EXPECT_EQ(UnzipToFolderFlat((root_ / "u.zip").string(), target_), 0);
  EXPECT_EQ(Read(root_ / "target/b.txt"), "bee");
  EXPECT_EQ(Read(root_ / "target/d.txt"), big);
  EXPECT_FALSE(fs::exists(root_ / "target/a"));
  EXPECT_FALSE(fs::exists(root_ / "target/c"));
}

TEST_F(ZipUtilTest, RefusesEntriesThatLeaveTheTarget) {
  const std::string evil[] = {"../evil.txt", "a/../../evil.txt", "/tmp/evil.txt", "..\\evil.txt", "C:\\evil.txt",
                              "a\\..\\..\\evil.txt"};
  int n = 0;
  for (const std::string& name : evil) {
    EXPECT_FALSE(IsSafeZipEntryName(name)) << name;
    fs::path zip = root_ / ("e" + std::to_string(n++) + ".zip");
    MakeZip(zip, {{"ok.txt", "ok"}, {name, "evil"}});
    EXPECT_EQ(UnzipToFolder(zip.string(), target_), -1) << name;
    EXPECT_EQ(UnzipToFolderWithPassword(zip.string(), target_, "pw"), -1) << name;
    // Nothing of a refused archive stays.
    EXPECT_TRUE(fs::is_empty(target_)) << name;
  }
  EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
  EXPECT_FALSE(fs::exists("/tmp/evil.txt"));
  for (const std::string name : {"a/b..c.txt", "..a/x", "a/.../b", "./x.txt"}) EXPECT_TRUE(IsSafeZipEntryName(name));
  EXPECT_FALSE(IsSafeZipEntryName(""));
  EXPECT_FALSE(CreateZipEntryFolders("../up/", target_));
  EXPECT_FALSE(fs::exists(root_ / "up"));
  // A name the 511-byte buffer would cut is not written under the cut name.
  auto deep = [](char c, size_t length) {
    std::string name;
    while (name.size() + 101 < length) name += std::string(100, c) + "/";
    return name + std::string(length - name.size(), c);
  };
  MakeZip(root_ / "long.zip", {{deep('n', 511), "fits"}, {deep('m', 512), "cut"}});
  EXPECT_EQ(UnzipToFolder((root_ / "long.zip").string(), target_), -1);
  EXPECT_FALSE(fs::exists(root_ / "target" / deep('m', 511)));
  EXPECT_TRUE(fs::is_empty(target_));
  MakeZip(root_ / "long1.zip", {{deep('n', 511), "fits"}});
  EXPECT_EQ(UnzipToFolder((root_ / "long1.zip").string(), target_), 0);
  EXPECT_EQ(Read(root_ / "target" / deep('n', 511)), "fits");
  // A flat extraction takes no folder part, but a bare ".." is refused.
  MakeZip(root_ / "flat.zip", {{"x/..", "evil"}});
  EXPECT_EQ(UnzipToFolderFlat((root_ / "flat.zip").string(), target_), -1);
}

TEST_F(ZipUtilTest, PasswordArchives) {
  if (access("/usr/bin/zip", X_OK) != 0) GTEST_SKIP() << "no zip program";
  fs::create_directories(root_ / "in/unit");
  std::ofstream(root_ / "in/unit/list.xml") << "<list/>";
  std::string big;
  for (int i = 0; i < 5000; ++i) big += "sentence " + std::to_string(i) + "\n";
  std::ofstream(root_ / "in/unit/allSen.dat") << big;
  std::string cmd = "cd '" + (root_ / "in").string() + "' && zip -q -r -P s3cret ../p.zip unit";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::string zip = (root_ / "p.zip").string();
  EXPECT_EQ(UnzipToFolderWithPassword(zip, target_, "wrong"), -1);
  EXPECT_EQ(UnzipToFolderWithPassword(zip, target_, "s3cret"), 0);
  EXPECT_EQ(Read(root_ / "target/unit/list.xml"), "<list/>");
  EXPECT_EQ(Read(root_ / "target/unit/allSen.dat"), big);
  EXPECT_EQ(UnzipToFolder(zip, (root_ / "t2").string()), -1);
}

TEST_F(ZipUtilTest, StopsAtAnEntryThatCannotBeRead) {
  MakeZip(root_ / "c.zip", {{"first.txt", "first"}, {"second.txt", "SECOND-CONTENT-MARK"}, {"third.txt", "t"}},
          true);
  std::string bytes = Read(root_ / "c.zip");
  size_t at = bytes.find("SECOND-CONTENT-MARK");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'X';
  std::ofstream(root_ / "c.zip", std::ios::binary) << bytes;
  EXPECT_EQ(UnzipToFolder((root_ / "c.zip").string(), target_), -1);
  // The entries written before it go too.
  EXPECT_FALSE(fs::exists(root_ / "target/first.txt"));
  EXPECT_FALSE(fs::exists(root_ / "target/third.txt"));
}

// An archive whose declared sizes pass a unit's bounds (a bomb) is refused before anything is
// written; one the disk has no room for fails, with the file and reason noted, and removes what
// it made, folders too, in every mode; files and folders that were there before stay.
TEST_F(ZipUtilTest, ArchivesBeyondTheBoundsOrTheRoomLeaveNothing) {
  MakeZip(root_ / "bomb.zip", {{"a.txt", "a"}, {"zeros.dat", std::string(70 << 20, '\0')}});
  ASSERT_LT(fs::file_size(root_ / "bomb.zip"), (70u << 20) / 100);
  EXPECT_EQ(UnzipToFolder((root_ / "bomb.zip").string(), target_), -1);
  EXPECT_TRUE(fs::is_empty(target_));
  // Well compressible but within the bounds: unpacked.
  MakeZip(root_ / "text.zip", {{"t.txt", std::string(1 << 20, 't')}});
  EXPECT_EQ(UnzipToFolderFlat((root_ / "text.zip").string(), target_), 0);
  fs::remove(root_ / "target/t.txt");

  fs::create_directories(root_ / "target/kept");
  vbx_fixtures::WriteFile((root_ / "target/kept/old.txt").string(), "old");
  MakeZip(root_ / "big.zip", {{"kept/a.txt", "a"}, {"d/e/small.txt", "s"}, {"d/e/big.dat", std::string(200000, 'b')}});
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    NoRoomWatch watch;
    {
      vbx_fixtures::FileSizeLimit full(100000);
      const std::string zip = (root_ / "big.zip").string();
      EXPECT_EQ(mode == 0 ? UnzipToFolder(zip, target_)
                : mode == 1 ? UnzipToFolderFlat(zip, target_)
                            : UnzipToFolderWithPassword(zip, target_, "pw"),
                -1);
    }
    const std::string big = mode == 1 ? target_ + "/big.dat" : target_ + "/d/e/big.dat";
    EXPECT_EQ(watch.failure(), CannotWriteText(big, EFBIG));
    std::vector<std::string> left;
    for (const auto& e : fs::recursive_directory_iterator(target_)) left.push_back(fs::relative(e.path(), target_));
    EXPECT_THAT(left, testing::UnorderedElementsAre("kept", "kept/old.txt"));
  }
}

// Packages of many tiny entries, or of names that make many folders, are refused before anything
// is written; a package at the bounds is unpacked.
TEST_F(ZipUtilTest, PackagesOfTooManyEntriesOrFoldersLeaveNothing) {
  std::vector<Entry> tiny;
  for (int i = 0; i < 30000; ++i) tiny.push_back({"t/" + std::to_string(i), "x"});
  MakeZip(root_ / "tiny.zip", tiny);
  std::vector<Entry> folders;
  for (uint64_t i = 0; i + 1 < kMaxUnpackFolders; ++i) folders.push_back({"d/" + std::to_string(i) + "/x", "x"});
  MakeZip(root_ / "unit.zip", folders);
  folders.push_back({"d/last/x", "x"});
  MakeZip(root_ / "folders.zip", folders);
  for (const char* zip : {"tiny.zip", "folders.zip"}) {
    SCOPED_TRACE(zip);
    const std::string archive = (root_ / zip).string();
    EXPECT_EQ(UnzipToFolder(archive, target_), -1);
    EXPECT_EQ(UnzipToFolderWithPassword(archive, target_, "pw"), -1);
    EXPECT_EQ(UnzipToFolderFlat(archive, target_), -1);
    EXPECT_TRUE(fs::is_empty(target_));
  }
  // "d" and its sub-folders: as many folders as the bound allows.
  EXPECT_EQ(UnzipToFolder((root_ / "unit.zip").string(), target_), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "target/d"), {}), std::ptrdiff_t(kMaxUnpackFolders - 1));
}

TEST_F(ZipUtilTest, MissingOrDamagedArchives) {
  EXPECT_EQ(UnzipToFolder((root_ / "missing.zip").string(), target_), -1);
  std::ofstream(root_ / "junk.zip") << "not a zip";
  EXPECT_EQ(UnzipToFolder((root_ / "junk.zip").string(), target_), -1);
  MakeZip(root_ / "ok.zip", {{"x.txt", "x"}});
  EXPECT_EQ(UnzipToFolder((root_ / "ok.zip").string(), (root_ / "no/such/folder").string()), -1);
}

// "学生乗", "单元" and "乗" in GBK and in UTF-8; the trail byte of "乗" is 0x5C, the code of "\".
constexpr char kGbkApp[] = "\xD1\xA7\xC9\xFA\x81\x5C";
constexpr char kUtf8App[] = "\xE5\xAD\xA6\xE7\x94\x9F\xE4\xB9\x97";
constexpr char kGbkUnit[] = "\xB5\xA5\xD4\xAA";
constexpr char kUtf8Unit[] = "\xE5\x8D\x95\xE5\x85\x83";
constexpr char kGbkJo[] = "\x81\x5C";
constexpr char kUtf8Jo[] = "\xE4\xB9\x97";

TEST_F(ZipUtilTest, GbkAndUtf8EntryNamesAreUtf8OnDisk) {
  const std::string app = root_.string() + "\\" + kGbkApp;  // as the program holds it
  const fs::path disk = root_ / kUtf8App;
  fs::create_directories(disk / "flat");
  const std::string gbk_unit = kGbkUnit, gbk_jo = kGbkJo, utf8_unit = kUtf8Unit, utf8_jo = kUtf8Jo;
  MakeZip(disk / (utf8_unit + ".zip"), {{gbk_unit + "/", ""}, {gbk_unit + "/" + gbk_jo + ".txt", "gbk"}});
  MakeZip(disk / "u.zip", {{utf8_unit + "/" + utf8_jo + "/" + utf8_jo + ".txt", "utf8"}}, false, kUtf8Names);
  const std::string gbk_zip = app + "\\" + gbk_unit + ".zip", utf8_zip = app + "\\u.zip";

  EXPECT_EQ(UnzipToFolder(gbk_zip, app), 0);
  EXPECT_EQ(Read(disk / utf8_unit / (utf8_jo + ".txt")), "gbk");
  EXPECT_EQ(UnzipToFolder(utf8_zip, app), 0);
  EXPECT_EQ(Read(disk / utf8_unit / utf8_jo / (utf8_jo + ".txt")), "utf8");
  EXPECT_EQ(UnzipToFolderWithPassword(gbk_zip, app + "\\flat", "pw"), 0);
  EXPECT_EQ(Read(disk / "flat" / utf8_unit / (utf8_jo + ".txt")), "gbk");

  // The bare name begins after the last real separator, not after the trail byte of "乗".
  fs::remove_all(disk / "flat");
  fs::create_directory(disk / "flat");
  EXPECT_EQ(UnzipToFolderFlat(gbk_zip, app + "\\flat"), 0);
  EXPECT_EQ(UnzipToFolderFlat(utf8_zip, app + "\\flat"), 0);
  std::vector<fs::path> written(fs::directory_iterator(disk / "flat"), {});
  EXPECT_EQ(written, std::vector<fs::path>{disk / "flat" / (utf8_jo + ".txt")});
  EXPECT_EQ(Read(disk / "flat" / (utf8_jo + ".txt")), "utf8");

  // Parts of a GBK name are split at real separators only.
  EXPECT_TRUE(IsSafeZipEntryName(gbk_jo + "..\\x.txt"));
  EXPECT_FALSE(IsSafeZipEntryName(gbk_jo + "\\..\\..\\x.txt"));
  MakeZip(disk / "evil.zip", {{gbk_jo + "/../../evil.txt", "evil"}}, false, 0);
  EXPECT_EQ(UnzipToFolder(app + "\\evil.zip", app + "\\flat"), -1);
  EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
}

// Names that differ only in characters GBK lacks would become one file (or folder): the archive
// is refused and nothing is written. Names that stay apart, and the same name twice, unpack.
TEST_F(ZipUtilTest, NamesThatGbkWritesAlikeAreRefused) {
  const struct {
    std::vector<Entry> entries;
    uLong flags;
    bool flat;
    int result;
  } cases[] = {
      {{{"a\u4dae.mp3", "lost"}, {"a?.mp3", "kept"}}, kUtf8Names, false, -1},
      {{{"a\u4dae.mp3", "one"}, {"a\u00f6.mp3", "two"}}, kUtf8Names, false, -1},
      {{{"d\u4dae/x.mp3", "one"}, {"d?/y.mp3", "two"}}, kUtf8Names, false, -1},
      {{{"d/x\u4dae.mp3", "one"}, {"e/x?.mp3", "two"}}, kUtf8Names, true, -1},
      {{{"d\u4dae/x.mp3", "one"}, {"d?/y.mp3", "two"}}, kUtf8Names, true, 0},
      {{{"a\u4dae.mp3", "one"}, {"\u5b66.mp3", "two"}, {"a\u4dae.mp3", "again"}}, kUtf8Names, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entries[0].name + " " + c.entries[1].name + (c.flat ? " flat" : ""));
    fs::remove_all(root_ / "target");
    fs::create_directories(root_ / "target");
    MakeZip(root_ / "n.zip", c.entries, false, c.flags);
    const std::string zip = (root_ / "n.zip").string();
    EXPECT_EQ(c.flat ? UnzipToFolderFlat(zip, target_) : UnzipToFolder(zip, target_), c.result);
    EXPECT_TRUE(c.result == 0 || fs::is_empty(root_ / "target"));
  }
  // A GBK-named entry (no UTF-8 flag) beside a UTF-8 one that GBK writes the same.
  fs::remove_all(root_ / "target");
  fs::create_directories(root_ / "target");
  MakeZip(root_ / "mixed.zip", {{"a?.mp3", "gbk"}, {"a\u4dae.mp3", "utf8", kUtf8Names}});
  EXPECT_EQ(UnzipToFolder((root_ / "mixed.zip").string(), target_), -1);
  EXPECT_TRUE(fs::is_empty(root_ / "target"));
}

// Packages made where "\" separates the parts unpack as a tree, folder entries included.
TEST_F(ZipUtilTest, BackslashSeparatorsMakeTheTree) {
  MakeZip(root_ / "b.zip", {{"unit\\", ""}, {"unit\\audio\\1.mp3", "one"}, {"unit\\data.json", "{}"}});
  EXPECT_EQ(UnzipToFolder((root_ / "b.zip").string(), target_), 0);
  EXPECT_EQ(Read(root_ / "target/unit/audio/1.mp3"), "one");
  EXPECT_EQ(Read(root_ / "target/unit/data.json"), "{}");
  EXPECT_TRUE(CreateZipEntryFolders("x\\y\\z.txt", target_));
  EXPECT_TRUE(fs::is_directory(root_ / "target/x/y"));
}

}  // namespace
