// Roads that read or mark files of the application folder: a folder the system names with
// characters GBK lacks and the look-alike its GBK text would name, side by side, each runner
// working in its own.
#include <filesystem>
#include <fstream>
#include <string>

#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace runner_test {
namespace {

void Touch(const fs::path& file, const std::string& text = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

std::string Flag(bool on) { return on ? "1" : "0"; }

TEST_F(RunnerTest, RoadsOfAFolderOutsideGbkAndItsLookalikeStayInTheirFolder) {
  const auto folders = FolderOutsideGbkAndItsLookalike(dir_);
  const struct {
    const char* road;
    void (*lay)(const fs::path& folder, int i);
    // What the runner i found or left: in its own folder, and in the other.
    std::string (*run)(VbxRunner& runner, int i, const fs::path& own, const fs::path& other);
    const char* want;
  } roads[] = {
      {"version marker",
       [](const fs::path& folder, int) { fs::create_directories(folder / "version9.9.2"); },
       [](VbxRunner& runner, int i, const fs::path& own, const fs::path& other) {
         runner.SetCurUserId(21);
         runner.GetCurUserInfo();
         runner.SetCurUserId(-1);
         const fs::path marker = fs::path("version9.9.2") / " userId == 21";
         // The look-alike's runner goes first: the other folder is not marked yet.
         return Flag(fs::is_directory(own / marker)) + Flag(i == 1 && fs::is_directory(other / marker));
       },
       "10"},
      {"word package marker",
       [](const fs::path& folder, int i) {
         Touch(folder / "unit_zip_dl" / "WordExLib" / std::to_string(7 + i) / "__vbx__");
       },
       [](VbxRunner& runner, int i, const fs::path&, const fs::path&) {
         return Flag(runner.IsWordExUnitZipFileReady("WordExLib\\" + std::to_string(7 + i))) +
                Flag(runner.IsWordExUnitZipFileReady("WordExLib\\" + std::to_string(8 - i)));
       },
       "10"},
      {"part list",
       [](const fs::path& folder, int i) {
         Touch(folder / "unit_zip_dl" / "4" / "20" / "list.xml",
               "<xml><grade>g" + std::to_string(i) + "</grade></xml>");
       },
       [](VbxRunner& runner, int i, const fs::path&, const fs::path&) {
         const std::string json = runner.GetPartAbcUnitInfo(0, 20, 4, "g10");
         return Flag(json.find("\"grade\":\"g" + std::to_string(i) + "\"") != std::string::npos);
       },
       "1"},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.road);
    for (int i = 0; i < 2; ++i) r.lay(folders[i], i);
    VbxRunner runners[2];
    for (int i = 0; i < 2; ++i) runners[i].SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    for (int i : {1, 0}) EXPECT_EQ(r.run(runners[i], i, folders[i], folders[1 - i]), r.want) << folders[i];
  }
}

}  // namespace
}  // namespace runner_test
