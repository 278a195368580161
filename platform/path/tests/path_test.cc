#include "platform/path/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

TEST(PathTest, Join) {
  struct Case {
    const char* base;
    const char* child;
    const char* want;
  } cases[] = {
      {"/app", "temp", "/app/temp"},
      {"/app/", "temp", "/app/temp"},
      {"/app", "\\unit_zip_dl\\123", "/app/unit_zip_dl/123"},
      {"C:\\app", "a\\b.db", "C:/app/a/b.db"},
      {"", "temp", "temp"},
      {"/app", "", "/app"},
      {"/", "x", "/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(path::Join(c.base, c.child), c.want) << c.base << " + " << c.child;
  EXPECT_EQ(path::Join("/app", {"unit_zip_dl", "7", "list.xml"}), "/app/unit_zip_dl/7/list.xml");
}

TEST(PathTest, ParentAndNative) {
  EXPECT_EQ(path::Native("a\\b/c"), "a/b/c");
  EXPECT_EQ(path::Parent("/app/temp/x.wav"), "/app/temp");
  EXPECT_EQ(path::Parent("/app/temp/"), "/app");
  EXPECT_EQ(path::Parent("x.wav"), "");
  EXPECT_EQ(path::Parent("/x"), "/");
}

TEST(PathTest, GbkTrailBytesAreNotSeparators) {
  // "\xD5\x5C" is one GBK character whose trail byte is the code of "\".
  const std::string gbk = "\xD5\x5C";
  EXPECT_EQ(path::Native("a\\" + gbk + "\\b"), "a/" + gbk + "/b");
  EXPECT_EQ(path::Join("/app", gbk), "/app/" + gbk);
  // "中文" in GBK reaches the file system as UTF-8.
  EXPECT_EQ(path::ToFs("/app\\\xD6\xD0\xCE\xC4"), "/app/\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(path::FromFs("/app/\xE4\xB8\xAD\xE6\x96\x87"), "/app/\xD6\xD0\xCE\xC4");
}

// A UTF-8 name joined to a GBK folder reaches the file system as the same UTF-8 bytes.
TEST(PathTest, Utf8NamesJoinAsGbk) {
  const std::string gbk_folder = "/app\\\xD6\xD0\xCE\xC4", utf8_name = "\xE5\x9B\xBE\xE7\x89\x87.png";  // 中文, 图片
  EXPECT_EQ(path::JoinUtf8(gbk_folder, utf8_name), "/app/\xD6\xD0\xCE\xC4/\xCD\xBC\xC6\xAC.png");
  EXPECT_EQ(path::ToFs(path::JoinUtf8(gbk_folder, utf8_name)), "/app/\xE4\xB8\xAD\xE6\x96\x87/" + utf8_name);
  EXPECT_EQ(path::JoinUtf8("/app", "a\\b.xml"), "/app/a/b.xml");
}

// Text never becomes a file-system path by itself: only ToFs and a system source make one.
static_assert(!std::is_constructible_v<path::FsPath, std::string>);
static_assert(!std::is_convertible_v<const char*, path::FsPath>);
static_assert(!std::is_convertible_v<path::FsPath, std::string_view>);
// Nor does a path pass for text: the bytes are handed on only through str(), c_str() or fs().
static_assert(!std::is_convertible_v<path::FsPath, std::string>);
static_assert(!std::is_convertible_v<path::FsPath, const std::string&>);
static_assert(!std::is_convertible_v<path::FsPath, std::filesystem::path>);
static_assert(!std::is_convertible_v<std::filesystem::path, path::FsPath>);

// A GBK name joined onto a file-system path is converted alone; the path's own bytes (a folder
// outside GBK) and a name as the file system gave it are kept as they are.
TEST(PathTest, JoinsOntoAFileSystemPathConvertOnlyTheGbkChild) {
  const std::string home = "/home/J\xC3\xB6rg \xE4\xB6\xAE";  // Jörg 䶮
  const path::FsPath folder = path::FsPath::FromSystem(home + "/");
  EXPECT_EQ(path::Join(folder, "\xD6\xD0\xCE\xC4\\a.wav"), home + "/\xE4\xB8\xAD\xE6\x96\x87/a.wav");  // 中文
  EXPECT_EQ(path::Join(folder, {"voxbee", "u1"}), home + "/voxbee/u1");
  EXPECT_EQ(path::JoinFs(folder, "a\\b \xE4\xB6\xAE"), home + "/a\\b \xE4\xB6\xAE");
  EXPECT_EQ(path::JoinFs(path::FsPath(), "x"), "x");
  EXPECT_EQ(path::JoinFs(folder, ""), folder);
  EXPECT_EQ(path::ShownUtf8(path::FsPath::FromSystem("/a/K\xC3\xB6ln")), "/a/K\xC3\xB6ln");
  EXPECT_EQ(path::ShownUtf8(path::FsPath::FromSystem("/a/\xFF")), "/a/\xEF\xBF\xBD");
  EXPECT_EQ(path::FromFs(path::FsPath::FromSystem("/a/K\xC3\xB6ln")), "/a/K?ln");
}

// The application folder is the launcher's VBX_APP_DIR (the environment's bytes, trailing
// separators dropped), else the program's own folder, both as the system names them.
TEST(PathTest, AppFolderFromTheLauncherElseTheProgramFolder) {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  // The program's folder as the system names it (a clone's folder may hold any character).
  const path::FsPath program =
      path::FsPath::FromSystem(std::filesystem::path(std::string(exe, size_t(n))).parent_path());
  EXPECT_EQ(path::ProgramFolder(), program);

  const char* kept = std::getenv("VBX_APP_DIR");
  const std::optional<std::string> before = kept ? std::optional<std::string>(kept) : std::nullopt;
  struct Case {
    const char* value;  // nullptr: unset
    std::string want;
  } cases[] = {
      {nullptr, program.str()},
      {"", program.str()},
      {"/home/u/.local/share/voxbee", "/home/u/.local/share/voxbee"},
      {"/home/u/.local/share/voxbee//", "/home/u/.local/share/voxbee"},
      {"/home/\xE4\xB8\xAD/voxbee", "/home/\xE4\xB8\xAD/voxbee"},                          // 中
      {"/home/J\xC3\xB6rg/\xE4\xB6\xAE/voxbee", "/home/J\xC3\xB6rg/\xE4\xB6\xAE/voxbee"},  // Jörg/䶮
      {"/home/j?rg/voxbee/", "/home/j?rg/voxbee"},
  };
  for (const Case& c : cases) {
    if (c.value) setenv("VBX_APP_DIR", c.value, 1);
    else unsetenv("VBX_APP_DIR");
    EXPECT_EQ(path::AppFolder().str(), c.want) << (c.value ? c.value : "(unset)");
  }
  if (before) setenv("VBX_APP_DIR", before->c_str(), 1);
  else unsetenv("VBX_APP_DIR");
}

// Folders the system gives whose names GBK cannot write ("ö", "䶮") keep their own bytes: the
// program's GBK names are joined onto them, paths under them come back as their text, and a text
// that would stand for two folders is refused. The folders are of this test alone: the
// conversions know them for the rest of the process.
TEST(PathTest, SystemFoldersOutsideGbkKeepTheirBytes) {
  const std::string o = "\xC3\xB6", yan = "\xE4\xB6\xAE";  // ö, 䶮 in UTF-8
  const std::string gbk_name = "\xD6\xD0\xCE\xC4", utf8_name = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
  const std::string base = "/tmp/path_sys_" + std::to_string(getpid());
  for (const std::string& fs : {base + "/j" + o + "rg", base + "/D" + yan + "t" + o + "/voxbee", base + "/plain"}) {
    SCOPED_TRACE(fs);
    const std::string text = path::FromSystemFolder(fs + "/");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(path::ToFs(text), fs);
    EXPECT_EQ(path::ToFs(path::Join(text, {"unit_zip_dl", gbk_name + ".db"})), fs + "/unit_zip_dl/" + utf8_name + ".db");
    EXPECT_EQ(path::ToFs(text + "\\temp\\a.wav"), fs + "/temp/a.wav");
    EXPECT_EQ(path::FromFs(fs + "/" + utf8_name), text + "/" + gbk_name);
    EXPECT_EQ(path::FromSystemFolder(fs), text);
  }
  EXPECT_EQ(path::FromSystemFolder(base + "/plain"), base + "/plain");
  // A sibling whose text begins like the folder's is not under it.
  EXPECT_EQ(path::ToFs(base + "/j?rg2/x"), base + "/j?rg2/x");
  // "jäg" would read as "j?rg" too.
  EXPECT_EQ(path::FromSystemFolder(base + "/j\xC3\xA4rg"), "");
  EXPECT_EQ(path::ToFs(base + "/j?rg"), base + "/j" + o + "rg");
}

// The launcher's VBX_APP_DIR under a home outside GBK, beside a folder whose GBK text is the
// same ("jörg", "j?rg"): each is the folder named, and the program's GBK names are joined onto it.
TEST(PathTest, AppFolderOutsideGbkIsTheOneNamed) {
  char tmpl[] = "/tmp/path_app_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string homes[] = {std::string(tmpl) + "/j\xC3\xB6rg\xE4\xB6\xAE", std::string(tmpl) + "/j?rg?"};
  const char* kept = std::getenv("VBX_APP_DIR");
  const std::optional<std::string> before = kept ? std::optional<std::string>(kept) : std::nullopt;
  for (const std::string& home : homes) {
    const std::string app = home + "/.local/share/voxbee";
    ASSERT_TRUE(std::filesystem::create_directories(app));
    setenv("VBX_APP_DIR", app.c_str(), 1);
    std::ofstream(path::Join(path::AppFolder(), "\xD6\xD0.db").str()) << home;  // 中.db
  }
  if (before) setenv("VBX_APP_DIR", before->c_str(), 1);
  else unsetenv("VBX_APP_DIR");
  for (const std::string& home : homes) {
    std::ifstream in(home + "/.local/share/voxbee/\xE4\xB8\xAD.db");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), home);
  }
  std::vector<std::string> made, want;
  for (const auto& e : std::filesystem::recursive_directory_iterator(tmpl)) made.push_back(e.path().string());
  for (const std::string& home : homes)
    for (const char* under :
         {"", "/.local", "/.local/share", "/.local/share/voxbee", "/.local/share/voxbee/\xE4\xB8\xAD.db"})
      want.push_back(home + under);
  std::sort(made.begin(), made.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(made, want);
  std::filesystem::remove_all(tmpl);
}

mode_t ModeOf(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// An application folder an earlier version made open (0755, a 0644 database in it): closed at
// start with its contents kept, and what the process makes afterwards is private. The program
// folder is left as it is.
TEST(PathTest, AppFolderKeptPrivate) {
  char tmpl[] = "/tmp/path_private_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  const std::string app = root + "/voxbee";
  ASSERT_EQ(mkdir(app.c_str(), 0755), 0);
  ASSERT_EQ(chmod(app.c_str(), 0755), 0);
  std::ofstream(app + "/sys.db") << "rows";
  ASSERT_EQ(chmod((app + "/sys.db").c_str(), 0644), 0);
  const mode_t program_mode = ModeOf(path::ProgramFolder().str());
  ASSERT_NE(program_mode, 0u);
  const char* kept = std::getenv("VBX_APP_DIR");
  const std::optional<std::string> before = kept ? std::optional<std::string>(kept) : std::nullopt;
  const mode_t old_umask = umask(022);

  unsetenv("VBX_APP_DIR");
  path::KeepAppFolderPrivate();
  EXPECT_EQ(ModeOf(path::ProgramFolder().str()), program_mode);
  setenv("VBX_APP_DIR", app.c_str(), 1);
  path::KeepAppFolderPrivate();
  EXPECT_EQ(ModeOf(app), 0700u);
  std::ifstream in(app + "/sys.db");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "rows");
  std::ofstream(app + "/10086.db") << "x";
  ASSERT_EQ(mkdir((app + "/task_wav_up").c_str(), 0777), 0);
  EXPECT_EQ(ModeOf(app + "/10086.db"), 0600u);
  EXPECT_EQ(ModeOf(app + "/task_wav_up"), 0700u);

  umask(old_umask);
  if (before) setenv("VBX_APP_DIR", before->c_str(), 1);
  else unsetenv("VBX_APP_DIR");
  std::filesystem::remove_all(root);
}

}  // namespace
