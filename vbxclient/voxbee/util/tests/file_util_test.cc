/*
 * Runs the file helpers on real files below a temporary folder and checks the outcome mainly with
 * std::filesystem, so that the helpers do not vouch for each other. Three themes recur: what is
 * reported for missing or unreadable files, that copying and deleting do not follow links out of
 * the folder given, and how names are encoded. Paths passed as std::string are GBK and may use "\"
 * as a separator, while names on disk are UTF-8; a path::FsPath carries the system's own name
 * without that conversion.
 */
#include "vbxclient/voxbee/util/file_util.h"
#include "testing/fixtures/files.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture for each test, so each one starts with its own folder and names
// cannot collide between tests.
class FileUtilTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
  }
  std::string At(const std::string& rel) const { return (root_ / rel).string(); }
  // Creates the folders on the way, so a test can write "a/b/c.txt" without preparing them; an
  // existing file is replaced.
  void Write(const std::string& rel, const std::string& content) const {
    fs::create_directories(fs::path(At(rel)).parent_path());
    std::ofstream(At(rel), std::ios::binary) << content;
  }
  std::string Read(const std::string& rel) const {
    std::string out;
    // SIZE_MAX lifts the bound in practice. A failed read marks the test as failed but still
    // returns, so a comparison after it may fail too.
    EXPECT_TRUE(ReadFileToString(At(rel), out, SIZE_MAX)) << rel;
    return out;
  }
  vbx_fixtures::TempDir temp_{"vbx_file"};
  fs::path root_;
};

TEST_F(FileUtilTest, ExistenceAndSize) {
  Write("f.txt", "12345");
  EXPECT_TRUE(FileExists(At("f.txt")));
  EXPECT_TRUE(FileExists(root_.string()));
  EXPECT_FALSE(DirectoryExists(At("f.txt")));
  // A trailing "\" counts as a separator, not as part of the name.
  EXPECT_TRUE(DirectoryExists(root_.string() + "\\"));
  EXPECT_FALSE(FileExists(At("missing")));
  EXPECT_EQ(GetFileSize64(At("f.txt")), 5u);
  // A missing file and an empty one both give 0; GetFileState is the call that tells them apart.
  EXPECT_EQ(GetFileSize64(At("missing")), 0u);
}

// "Missing" is ENOENT in a folder that was read; a folder that cannot be reached or searched
// tells nothing about what it holds. The denials hold also for root (a link to nothing, to a
// file, to itself); a folder of mode 000 denies only an ordinary account.
TEST_F(FileUtilTest, FileStateTellsMissingFromUnknown) {
  using Kind = FileState::Kind;
  Write("there/f.mp3", "x");
  Write("plain", "x");
  fs::create_directories(root_ / "closed");
  Write("closed/f.mp3", "x");
  fs::permissions(root_ / "closed", fs::perms::none);
  // Asks the system instead of assuming: root gets past mode 000, and the last two rows of the
  // table then expect the real state of the files instead of EACCES.
  const bool closed_denies = access((root_ / "closed").c_str(), R_OK | X_OK) != 0;
  fs::create_directory_symlink(root_ / "unmounted" / "disk", root_ / "dangling");
  fs::create_symlink(root_ / "plain", root_ / "to_file");
  // A link to itself: resolving it never ends, which the system reports as ELOOP.
  fs::create_directory_symlink(root_ / "loop", root_ / "loop");
  const struct {
    const char* path;
    Kind kind;
    int error;
  } cases[] = {
      {"there/f.mp3", Kind::kExists, 0},
      {"there", Kind::kExists, 0},
      {"there/g.mp3", Kind::kMissing, ENOENT},
      {"gone/g.mp3", Kind::kMissing, ENOENT},  // its folder missing too, in a folder read
      {"gone/deeper/g.mp3", Kind::kMissing, ENOENT},
      {"dangling/f.mp3", Kind::kError, ENOENT},  // a link to a disk that is not there
      {"dangling", Kind::kError, ENOENT},
      {"to_file/f.mp3", Kind::kError, ENOTDIR},
      {"plain/f.mp3", Kind::kError, ENOTDIR},
      {"loop/f.mp3", Kind::kError, ELOOP},
      {"closed/f.mp3", closed_denies ? Kind::kError : Kind::kExists, closed_denies ? EACCES : 0},
      {"closed/g.mp3", closed_denies ? Kind::kError : Kind::kMissing, closed_denies ? EACCES : ENOENT},
  };
  for (const auto& c : cases) {
    const FileState state = GetFileState(At(c.path));
    EXPECT_EQ(state.kind, c.kind) << c.path;
    // For an existing file the 0 in the table is just a filler, so the error is not compared.
    if (c.kind != Kind::kExists) {
      EXPECT_EQ(state.error, c.error) << c.path;
    }
  }
  // Without these rights an ordinary account could not empty the folder when the temporary tree is
  // removed.
  fs::permissions(root_ / "closed", fs::perms::owner_all);
}

TEST_F(FileUtilTest, CreateDirectoryRecursive) {
  fs::create_directory(root_ / "a");
  // Mixes both separators and starts below an existing folder: "a" is accepted as it is, then b, c
  // and d are made.
  EXPECT_TRUE(CreateDirectoryRecursive(root_.string() + "/a\\b\\c/d"));
  EXPECT_TRUE(fs::is_directory(root_ / "a/b/c/d"));
  EXPECT_TRUE(CreateDirectoryRecursive(root_.string() + "/a/b/"));
  Write("file", "x");
  // A plain file in the way is a failure, as the last part of the path and in the middle of it,
  // while an existing folder just above is a success.
  EXPECT_FALSE(CreateDirectoryRecursive(At("file")));
  EXPECT_FALSE(CreateDirectoryRecursive(At("file/sub")));
  EXPECT_FALSE(CreateDirectoryRecursive(""));
}

TEST_F(FileUtilTest, DeleteFolderStaysInsideIt) {
  Write("outside/keep.txt", "k");
  Write("victim/sub/x.txt", "x");
  // Both links lead out of the folder to be deleted. The links must go with it, while the folder
  // and file they point to must stay.
  fs::create_directory_symlink(root_ / "outside", root_ / "victim/link");
  fs::create_symlink(root_ / "outside/keep.txt", root_ / "victim/sub/file-link");
  EXPECT_EQ(DeleteFolder(At("victim")), 0);
  EXPECT_FALSE(fs::exists(root_ / "victim"));
  EXPECT_EQ(Read("outside/keep.txt"), "k");
  // Deleting what is already gone is an error here, not a silent success.
  EXPECT_NE(DeleteFolder(At("victim")), 0);
  Write("single.txt", "s");
  EXPECT_EQ(DeleteFolder(At("single.txt")), 0);
  EXPECT_FALSE(fs::exists(root_ / "single.txt"));
}

// On a file-system path: the folder the system names ("Jörg", outside GBK) is measured and goes,
// the look-alike its GBK text would name ("J?rg") stays.
TEST_F(FileUtilTest, SizeAndDeleteFolderOnAFileSystemPath) {
  Write("J\xC3\xB6rg/sub/x.txt", "x");
  Write("J?rg/sub/x.txt", "y");
  const path::FsPath folder = path::FsPath::FromSystem((root_ / "J\xC3\xB6rg").string());
  EXPECT_EQ(GetFileSize64(path::Join(folder, "sub/x.txt")), 1u);
  // A folder has no size of its own here and gives 0, as a missing file does.
  EXPECT_EQ(GetFileSize64(path::Join(folder, "sub")), 0u);
  EXPECT_EQ(DeleteFolder(folder), 0);
  EXPECT_FALSE(fs::exists(root_ / "J\xC3\xB6rg"));
  EXPECT_EQ(GetFileSize64(path::Join(folder, "sub/x.txt")), 0u);
  EXPECT_EQ(Read("J?rg/sub/x.txt"), "y");
  EXPECT_EQ(DeleteFolder(folder), ENOENT);
  EXPECT_EQ(DeleteFolder(path::FsPath()), ENOENT);
}

TEST_F(FileUtilTest, DeleteFilesByPattern) {
  Write("d/a.wav", "a");
  Write("d/b.wav", "b");
  Write("d/c.txt", "c");
  Write("outside.wav", "o");
  // Matches "*.wav" by name but is a folder, so it has to survive the deletion; the link on the
  // next line tests that the file it points to is kept.
  fs::create_directory(root_ / "d/sub.wav");
  fs::create_symlink(root_ / "outside.wav", root_ / "d/link.wav");
  // False means that nothing matched, even though the folder exists.
  EXPECT_FALSE(DeleteFiles(At("d"), "*.mp3"));
  EXPECT_TRUE(DeleteFiles(At("d"), "*.wav"));
  EXPECT_FALSE(fs::exists(root_ / "d/a.wav"));
  EXPECT_FALSE(fs::exists(root_ / "d/b.wav"));
  EXPECT_TRUE(fs::exists(root_ / "d/c.txt"));
  EXPECT_TRUE(fs::is_directory(root_ / "d/sub.wav"));
  EXPECT_EQ(Read("outside.wav"), "o");
  // The pattern is for names within the folder. With a parent step it would reach outside.wav, so
  // it is refused with either separator.
  EXPECT_FALSE(DeleteFiles(At("d"), "../*.wav"));
  EXPECT_FALSE(DeleteFiles(At("d"), "..\\outside.wav"));
  EXPECT_TRUE(fs::exists(root_ / "outside.wav"));
  // "?" stands for exactly one character: c.txt matches, link.wav does not.
  EXPECT_TRUE(DeleteFiles(At("d"), "?.*"));
  EXPECT_FALSE(fs::exists(root_ / "d/c.txt"));
  // Only sub-folders: they match, nothing is deleted.
  fs::create_directories(root_ / "only/x");
  EXPECT_TRUE(DeleteFiles(At("only"), "*"));
  EXPECT_TRUE(fs::is_directory(root_ / "only/x"));
  EXPECT_FALSE(DeleteFiles(At("missing"), "*"));
}

TEST_F(FileUtilTest, CopyFolderCopiesTheTreeAndStaysInside) {
  Write("src/top.txt", "top");
  Write("src/data/inner.txt", "inner");
  // A .git folder is left out of the copy, unlike the ordinary sub-folder data.
  Write("src/.git/HEAD", "ref");
  Write("secret/s.txt", "secret");
  Write("dst/top.txt", "old");
  Write("victim.txt", "victim");
  fs::create_directory_symlink(root_ / "secret", root_ / "src/linked");
  fs::create_symlink(root_ / "secret/s.txt", root_ / "src/s-link.txt");
  Write("src/through.txt", "new");
  // The target already holds a link under the name of a source file. Writing through it would
  // overwrite victim.txt, whose content is checked after the copy.
  fs::create_symlink(root_ / "victim.txt", root_ / "dst/through.txt");
  EXPECT_TRUE(CopyFolder(At("src"), At("dst")));
  EXPECT_EQ(Read("dst/top.txt"), "top");
  EXPECT_EQ(Read("dst/data/inner.txt"), "inner");
  EXPECT_FALSE(fs::exists(root_ / "dst/.git"));
  // symlink_status looks at the link itself, so a copied link would be noticed even if it led
  // nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "dst/linked")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / "dst/s-link.txt")));
  EXPECT_EQ(Read("victim.txt"), "victim");
  // A target folder that does not exist yet is created.
  EXPECT_TRUE(CopyFolder(At("src"), At("fresh")));
  EXPECT_EQ(Read("fresh/data/inner.txt"), "inner");
  EXPECT_FALSE(CopyFolder(At("missing"), At("dst2")));
  // A target named through a link is the folder the caller gave.
  fs::create_directory(root_ / "real");
  fs::create_directory_symlink(root_ / "real", root_ / "alias");
  EXPECT_TRUE(CopyFolder(At("src"), At("alias")));
  EXPECT_EQ(Read("real/data/inner.txt"), "inner");
}

TEST_F(FileUtilTest, ListFolderFilesListsPlainFilesOnly) {
  Write("l/one.txt", "1");
  Write("l/two.bin", "2");
  Write("l/sub/three.txt", "3");
  // The list is appended to, so with one entry already there names[i] belongs to paths[i + 1].
  std::vector<std::string> paths = {"kept"}, names;
  ListFolderFiles(At("l"), paths, names);
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], "kept");
  // Directory order is not fixed, so a copy is sorted for comparison; names keeps its order
  // because it has to match paths entry by entry.
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"one.txt", "two.bin"}));
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(paths[i + 1], At("l") + "/" + names[i]);
}

TEST_F(FileUtilTest, ReadFileToString) {
  Write("empty", "");
  std::string out = "pre";
  // An empty file fits even a bound of 0, and the text already in the string stays in front of
  // what is read.
  EXPECT_TRUE(ReadFileToString(At("empty"), out, 0));
  EXPECT_EQ(out, "pre");
  std::string big(100000, '\0');
  // 7 and 256 share no factor, so all 256 byte values occur, zero and line ends included; the
  // content must come back unchanged.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  Write("big", big);
  EXPECT_EQ(Read("big"), big);
  errno = 0;
  EXPECT_FALSE(ReadFileToString(At("missing"), out, SIZE_MAX));
  EXPECT_EQ(errno, ENOENT);
}

// A file larger than the reader's bound is refused before it is read: a sparse GiB costs
// nothing; one that keeps growing while it is read (a device without end here) is stopped at
// the bound. The text read so far stays as it was.
TEST_F(FileUtilTest, ReadFileToStringRefusesFilesPastTheBound) {
  Write("big", std::string(100000, 'x'));
  {
    std::ofstream(At("sparse"));
    // Lengthening an empty file this way sets its size without writing data, so the file is large
    // but takes almost no disk space.
    ASSERT_EQ(truncate(At("sparse").c_str(), off_t{1} << 30), 0);
  }
  // The bound is inclusive: 100000 bytes pass at 100000 and fail at 99999. /dev/zero reports no
  // useful size, so only counting while reading can stop it, even with a bound of 0.
  const struct {
    std::string path;
    size_t bound;
    bool read;
  } cases[] = {
      {At("big"), 100000, true},
      {At("big"), 99999, false},
      {At("sparse"), size_t{1} << 20, false},
      {At("sparse"), (size_t{1} << 30) - 1, false},
      {"/dev/zero", size_t{1} << 20, false},
      {"/dev/zero", 0, false},
  };
  for (const auto& c : cases) {
    std::string out = "pre";
    errno = 0;
    EXPECT_EQ(ReadFileToString(c.path, out, c.bound), c.read) << c.path << " " << c.bound;
    if (c.read) {
      // Holds because the one row that is read has a bound equal to its file's size: 3 bytes of
      // "pre" and 100000 read.
      EXPECT_EQ(out.size(), 3 + c.bound);
    } else {
      EXPECT_EQ(errno, EFBIG) << c.path << " " << c.bound;
      EXPECT_EQ(out, "pre");
      // Reserving room for the whole bound up front would show here: with a bound just under 1 GiB
      // the string may have grown to 1 MiB and 100 bytes at most.
      EXPECT_LE(out.capacity(), std::min(c.bound, size_t{1} << 20) + 100) << "no room taken past what was read";
    }
  }
}

TEST_F(FileUtilTest, WavDurationInWholeSeconds) {
  SF_INFO info{};
  info.samplerate = 16000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(At("r.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr);
  // 16000 * 29 / 10 = 46400 samples, which at 16000 a second on one channel last 2.9 seconds. The
  // expected 2.0 shows that the fraction is cut off, not rounded.
  std::vector<short> samples(16000 * 29 / 10, 100);
  sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
  // Closing completes the header with the final length, so it has to come before the duration is
  // read.
  sf_close(f);
  EXPECT_EQ(GetWavDuration(At("r.wav")), 2.0);
  EXPECT_EQ(GetWavDuration(At("missing.wav")), 0.0);
  Write("bad.wav", "not audio");
  EXPECT_EQ(GetWavDuration(At("bad.wav")), 0.0);
}

TEST_F(FileUtilTest, ImageSignatures) {
  // The first bytes decide, not the name: the files are called img0, img1 and so on, without
  // extension. "B" is one byte short of the "BM" signature, and a short or empty file is simply no
  // image.
  const std::pair<std::string, bool> cases[] = {
      {"BM\x01\x02", true},       {"\xFF\xD8\xFF\xE0", true}, {"GIF89a", true}, {"\x89PNG\r\n", true},
      {"B", false},               {"hello", false},           {"", false},
  };
  int n = 0;
  for (const auto& [bytes, image] : cases) {
    std::string name = "img" + std::to_string(n++);
    Write(name, bytes);
    EXPECT_EQ(GetImageType(At(name)), image) << name;
  }
  EXPECT_FALSE(GetImageType(At("missing")));
}

// "学生乗" and "录音" in GBK and in UTF-8; the trail byte of "乗" is 0x5C, the code of "\".
constexpr char kGbkApp[] = "\xD1\xA7\xC9\xFA\x81\x5C";
constexpr char kUtf8App[] = "\xE5\xAD\xA6\xE7\x94\x9F\xE4\xB9\x97";
constexpr char kGbkRec[] = "\xC2\xBC\xD2\xF4";
constexpr char kUtf8Rec[] = "\xE5\xBD\x95\xE9\x9F\xB3";

TEST_F(FileUtilTest, GbkPathsAreUtf8OnDisk) {
  const std::string app = root_.string() + "\\" + kGbkApp;  // as the program holds it
  const std::string rec = std::string(kGbkRec);
  // The same folder as app, spelled as the disk must hold it. Files are placed and checked through
  // this path, apart from the conversion under test.
  const fs::path disk = root_ / kUtf8App;
  const fs::path disk_rec = disk / "temp" / kUtf8Rec;

  EXPECT_TRUE(CreateDirectoryRecursive(app + "\\temp\\" + rec));
  EXPECT_TRUE(fs::is_directory(disk_rec));
  EXPECT_TRUE(DirectoryExists(app + "\\temp"));
  // Exactly one entry may exist. Taking the 0x5C inside the last character for a separator would
  // have cut the name in two, and unconverted GBK bytes would have given another name.
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(root_), {}), std::vector<fs::path>{disk});

  std::ofstream(disk_rec / (std::string(kUtf8Rec) + ".txt"), std::ios::binary) << "12345";
  std::ofstream(disk_rec / "pic.bmp", std::ios::binary) << "BM\x01\x02";
  SF_INFO info{};
  info.samplerate = 16000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* wav = sf_open((disk_rec / "r.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(wav, nullptr);
  std::vector<short> samples(16000 * 3, 100);
  sf_write_short(wav, samples.data(), static_cast<sf_count_t>(samples.size()));
  sf_close(wav);

  const std::string folder = app + "\\temp\\" + rec;
  const std::string text_file = folder + "\\" + rec + ".txt";
  EXPECT_TRUE(FileExists(text_file));
  EXPECT_EQ(GetFileSize64(text_file), 5u);
  std::string text;
  EXPECT_TRUE(ReadFileToString(text_file, text, 5));
  EXPECT_EQ(text, "12345");
  EXPECT_EQ(GetWavDuration(folder + "\\r.wav"), 3.0);
  EXPECT_TRUE(GetImageType(folder + "\\pic.bmp"));

  // Names read back are GBK, joined to the folder as given.
  std::vector<std::string> paths, names;
  ListFolderFiles(folder, paths, names);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::string>{"pic.bmp", "r.wav", rec + ".txt"}));
  // The returned paths use "/" where the caller wrote "\", yet the 0x5C that is half of a
  // character stays in place.
  const std::string native_folder = root_.string() + "/" + kGbkApp + "/temp/" + rec;
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(paths[i], native_folder + "/" + names[i]);

  // The content of temp is copied, not temp itself, so its sub-folder named rec ends up inside the
  // new folder rec; that is why the name appears twice in the path checked next.
  EXPECT_TRUE(CopyFolder(app + "\\temp", app + "\\" + rec));
  EXPECT_TRUE(fs::exists(disk / kUtf8Rec / kUtf8Rec / (std::string(kUtf8Rec) + ".txt")));
  // A GBK pattern matches the GBK name.
  EXPECT_FALSE(DeleteFiles(folder, rec + "*.wav"));
  EXPECT_TRUE(DeleteFiles(folder, rec + "*"));
  EXPECT_FALSE(fs::exists(disk_rec / (std::string(kUtf8Rec) + ".txt")));
  EXPECT_TRUE(fs::exists(disk_rec / "r.wav"));

  EXPECT_EQ(DeleteFolder(app), 0);
  EXPECT_FALSE(fs::exists(disk));
  EXPECT_FALSE(FileExists(app));
}

}  // namespace
