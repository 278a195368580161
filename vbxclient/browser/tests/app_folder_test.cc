#include "vbxclient/browser/app_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/path/path.h"
#include "testing/fixtures/files.h"

namespace {

namespace fs = std::filesystem;

class AppFolderTest : public ::testing::Test {
 protected:
  // Two installs' program folders, in prefixes with a blank and a Chinese name.
  AppFolderTest() : root_(fs::path(temp_.path()) / "学生 张三"), own_(Program("new prefix")), old_(Program("旧 prefix")) {
    for (const char* name : {"vbxclient", "VbxExamProtect", "libtrelv.so", "web"}) Entry(own_, name);
    fs::create_directories(own_ / "renderer" / "extension");
    for (const char* name : {"web", "zefhmms.dll", "libtrelv.so"}) Entry(old_, name);
  }
  fs::path Program(const std::string& prefix) {
    const fs::path program = root_ / prefix / VBX_INSTALL_APPDIR_TEST;
    fs::create_directories(program);
    return program;
  }
  static void Entry(const fs::path& folder, const std::string& name) {
    if (name == "web") fs::create_directories(folder / name);
    else std::ofstream(folder / name) << name;
  }
  std::string Prepare(const fs::path& app) {
    return app_folder::Prepare(path::FsPath::FromSystem(app.string()), path::FsPath::FromSystem(own_.string()));
  }
  static std::string Link(const fs::path& p) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(p, ec)) ? fs::read_symlink(p).string() : fs::exists(p) ? "<own>" : "<none>";
  }

  vbx_fixtures::TempDir temp_{"vbx_appfolder"};
  fs::path root_, own_, old_;
};

// A new account's folder is made, parents too, with a link per entry but the programs and renderer/.
TEST_F(AppFolderTest, AFreshFolderLinksTheProgramFolder) {
  const fs::path app = root_ / "home" / ".local share" / "voxbee";
  ASSERT_EQ(Prepare(app), "");
  EXPECT_EQ(Link(app / "web"), (own_ / "web").string());
  EXPECT_EQ(Link(app / "libtrelv.so"), (own_ / "libtrelv.so").string());
  for (const char* name : {"vbxclient", "VbxExamProtect", "renderer"}) EXPECT_EQ(Link(app / name), "<none>") << name;
  ASSERT_EQ(Prepare(app), "") << "a second start";
  EXPECT_EQ(Link(app / "web"), (own_ / "web").string());
}

// The folder of an account that used another install: that install's links point here now,
// dangling or not, and its names this install lacks go; what the user put there stays.
TEST_F(AppFolderTest, AnotherInstallsLinksArePointedHereAndTheUsersOwnAreKept) {
  const fs::path app = root_ / "home" / "voxbee";
  const fs::path pages = root_ / "school pages" / "web";
  fs::create_directories(pages);
  fs::create_directories(app);
  struct Case {
    const char* name;
    fs::path link;     // made before the start; empty: a file of the user's
    std::string then;  // the link after it, "<own>": the user's file, "<none>": gone
  } cases[] = {
      {"web", old_ / "web", (own_ / "web").string()},
      {"libtrelv.so", root_ / "gone prefix" / VBX_INSTALL_APPDIR_TEST / "libtrelv.so", (own_ / "libtrelv.so").string()},
      {"zefhmms.dll", old_ / "zefhmms.dll", "<none>"},
      {"libmsc.so", root_ / "gone prefix" / VBX_INSTALL_APPDIR_TEST / "libmsc.so", "<none>"},
  };
  for (const Case& c : cases) fs::create_symlink(c.link, app / c.name);
  ASSERT_EQ(Prepare(app), "");
  for (const Case& c : cases) EXPECT_EQ(Link(app / c.name), c.then) << c.name;

  // The user's own pages: a folder or a link to theirs; their own file of a name installed.
  for (const bool as_link : {false, true}) {
    fs::remove_all(app / "web");
    if (as_link) fs::create_symlink(pages, app / "web");
    else fs::create_directories(app / "web");
    fs::remove(app / "libtrelv.so");
    std::ofstream(app / "libtrelv.so") << "mine";
    fs::create_symlink(pages / "model.dll", app / "zefhmms.dll");  // dangling, but not a launcher's
    ASSERT_EQ(Prepare(app), "");
    EXPECT_EQ(Link(app / "web"), as_link ? pages.string() : "<own>");
    EXPECT_EQ(Link(app / "libtrelv.so"), "<own>");
    EXPECT_EQ(Link(app / "zefhmms.dll"), (pages / "model.dll").string());
    fs::remove(app / "zefhmms.dll");
  }
}

TEST_F(AppFolderTest, AFolderThatCannotBeMadeIsNamed) {
  std::ofstream(root_ / "a file") << "x";
  const fs::path app = root_ / "a file" / "voxbee";
  const std::string failure = Prepare(app);
  EXPECT_EQ(failure.rfind("无法写入应用程序文件夹 " + app.string(), 0), 0u) << failure;
}

}  // namespace
