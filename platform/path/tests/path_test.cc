#include "platform/path/path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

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

// The application folder is the launcher's VBX_APP_DIR (UTF-8 from the environment, trailing
// separators dropped), else the program's own folder.
TEST(PathTest, AppFolderFromTheLauncherElseTheProgramFolder) {
  char exe[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  const std::string program = path::Parent(std::string(exe, size_t(n)));
  EXPECT_EQ(path::ProgramFolder(), program);

  const char* kept = std::getenv("VBX_APP_DIR");
  const std::optional<std::string> before = kept ? std::optional<std::string>(kept) : std::nullopt;
  struct Case {
    const char* value;  // nullptr: unset
    std::string want;
  } cases[] = {
      {nullptr, program},
      {"", program},
      {"/home/u/.local/share/voxbee", "/home/u/.local/share/voxbee"},
      {"/home/u/.local/share/voxbee//", "/home/u/.local/share/voxbee"},
      {"/home/\xE4\xB8\xAD/voxbee", "/home/\xD6\xD0/voxbee"},  // 中
  };
  for (const Case& c : cases) {
    if (c.value) setenv("VBX_APP_DIR", c.value, 1);
    else unsetenv("VBX_APP_DIR");
    EXPECT_EQ(path::AppFolder(), c.want) << (c.value ? c.value : "(unset)");
  }
  if (before) setenv("VBX_APP_DIR", before->c_str(), 1);
  else unsetenv("VBX_APP_DIR");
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
  const mode_t program_mode = ModeOf(path::ProgramFolder());
  const char* kept = std::getenv("VBX_APP_DIR");
  const std::optional<std::string> before = kept ? std::optional<std::string>(kept) : std::nullopt;
  const mode_t old_umask = umask(022);

  unsetenv("VBX_APP_DIR");
  path::KeepAppFolderPrivate();
  EXPECT_EQ(ModeOf(path::ProgramFolder()), program_mode);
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
