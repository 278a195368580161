// The unit-zip map rebuilt from "unit_zip_dl" at the start of either role, and dubbing files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using runner_test::RunnerTest;

void Files(const fs::path& folder, std::vector<std::string> names) {
  fs::create_directories(folder);
  for (const std::string& n : names) std::ofstream(folder / n) << "x";
}

class UnitZipRebuildTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    const fs::path dl = dir_ / "unit_zip_dl";
    Files(dl / "5" / "101", {"__vbx__"});
    Files(dl / "5" / "102", {"list.xml", "allSen.dat"});  // no marker
    Files(dl / "131" / "7", {"__vbx__", "allSen.dat"});
    Files(dl / "131" / "8", {"__vbx__"});                 // no sentence data
    Files(dl / "41" / "9", {"__vbx__", "data.json"});      // data without sentences
    Files(dl / "42" / "10", {"__vbx__", "data.json", "allSen.dat"});
    Files(dl / "41" / "11", {"__vbx__"});
    Files(dl / "93" / "12abc", {"__vbx__"});               // leading digits make the id
    Files(dl / "18" / "13", {"__vbx__"});                  // unknown type folders
    Files(dl / "20" / "14", {"__vbx__"});
    Files(dl / "131x" / "15", {"__vbx__"});
    Files(dl / "6" / "0", {"__vbx__"});                    // ids must be above 0
    Files(dl / "6" / "abc", {"__vbx__"});
    Files(dl / "6" / "-3", {"__vbx__"});
    Files(dl / "0" / "16", {"__vbx__"});
    std::ofstream(dl / "6" / "17") << "a file, not a folder";
  }
  struct Expect {
    int type, id;
    bool ready;
  };
  void Check(const std::vector<Expect>& cases) {
    for (const Expect& e : cases) {
      EXPECT_EQ(runner_.IsUnitZipFileReady(e.type, e.id), e.ready) << e.type << "/" << e.id;
    }
  }
};

TEST_F(UnitZipRebuildTest, BrowserRules) {
  runner_.Init("");
  Check({{5, 101, true}, {5, 102, false}, {131, 7, true}, {131, 8, false}, {41, 9, false}, {42, 10, true},
         {41, 11, true}, {93, 12, true}, {18, 13, false}, {20, 14, false}, {131, 15, false}, {6, 0, false},
         {6, 17, false}});
  // The not-ready type-41 unit has an entry: a completed download does not replace it.
  runner_.AddUnitZipFile(41, 9);
  EXPECT_FALSE(runner_.IsUnitZipFileReady(41, 9));
  runner_.AddUnitZipFile(41, 99);
  EXPECT_TRUE(runner_.IsUnitZipFileReady(41, 99));
  runner_.Shutdown();
}

TEST_F(UnitZipRebuildTest, RendererRules) {
  runner_.InitRenderer();
  Check({{5, 101, true}, {5, 102, false}, {131, 7, true}, {131, 8, false}, {41, 9, true}, {42, 10, true},
         {93, 12, true}, {18, 13, false}});
  runner_.ClearUnitZipFileMap();
  Check({{5, 101, false}, {0, 16, true}, {1, 12345, true}});
  runner_.ShutdownRenderer();
}

TEST_F(RunnerTest, DubbingFilesAreLookedUpByTheirLastPart) {
  Files(dir_ / "film_wav_dl", {"clip.mp4"});
  struct Case {
    const char* name;
    bool ready;
  } cases[] = {{"clip.mp4", true},  {"C:\\x\\y\\clip.mp4", true}, {"a/b/clip.mp4", true}, {"other.mp4", false},
               {"clip.mp4\\", false}, {"", false},                {"film_wav_dl/", false}};
  for (const Case& c : cases) EXPECT_EQ(runner_.IsDubbingFileReady(c.name), c.ready) << c.name;
}

}  // namespace
