// The testing page: its nine variables, and the fixed resource package made complete from the
// testing folder before the render (compared with diff -r).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "vbxclient/voxbee/pages/qbank/tests/qbank_fixture.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"

namespace qbank_test {
namespace {

class QbankTesting : public QbankTest {
 protected:
  static constexpr const char* kFiles[] = {"0.mp3", "0.dat", "entrance.mp3", "MZ0615.webm", "MZ0713.webm"};
  void Source() {
    for (const char* f : kFiles) Write(std::string("qytk_testing/") + f, std::string("source ") + f);
    Write("qytk_testing/sub/extra.txt", "sub");
  }
  std::string Package() const { return app_ / "unit_zip_dl/1/0"; }
  std::string Diff() const { return RunCommand("diff -r " + (app_ / "qytk_testing") + " " + Package() + " && echo same"); }
  rapidjson::Document Testing(const std::string& query = "") {
    return Page("qytk_testing.tpl", "right_qytktesting.tpl", query);
  }
};

TEST_F(QbankTesting, TheContextReachesTheTemplateAsReceived) {
  auto page = Testing("testId=12abc&paperId=7&unitType=91&mode=a%20b&testType=2&submitEvalModel=-3"
                      "&sendData=x%3Dy%26z&ignored=1");
  const std::pair<const char*, const char*> expected[] = {
      {"SEND_DAT", "x%3Dy%26z"}, {"TEST_ID", "12"}, {"PAPER_ID", "7"},      {"UNIT_TYPE", "91"},
      {"MODE", "a%20b"},         {"TEST_TYPE", "2"}, {"SHOW_RESULT", "0"}, {"SUBMITEVALMODEL", "-3"},
      {"TEST_LONG", "0"}};
  for (const auto& [name, value] : expected) EXPECT_EQ(Var(page, name), value) << name;
}

TEST_F(QbankTesting, AnIncompletePackageIsRebuiltFromTheTestingFolder) {
  Source();
  // No units folder at all: created, and the package copied whole.
  ASSERT_FALSE(std::filesystem::exists(app_ / "unit_zip_dl"));
  Testing();
  EXPECT_EQ(Diff(), "same\n");

  // Complete with a stale extra file: untouched.
  Write("unit_zip_dl/1/0/stale.txt", "stale");
  Write("unit_zip_dl/1/0/0.dat", "changed");
  Testing();
  EXPECT_TRUE(std::filesystem::exists(Package() + "/stale.txt"));
  EXPECT_EQ(RunCommand("cat " + Package() + "/0.dat"), "changed");

  // One file missing: deleted as a whole and copied again.
  std::filesystem::remove(Package() + "/MZ0713.webm");
  Testing();
  EXPECT_EQ(Diff(), "same\n");
  EXPECT_FALSE(std::filesystem::exists(Package() + "/stale.txt"));
}

TEST_F(QbankTesting, WithoutTheTestingFolderOnlyAnIncompletePackageGoes) {
  // A complete package stays without the testing folder.
  for (const char* f : kFiles) Write(std::string("unit_zip_dl/1/0/") + f, "mine");
  Testing();
  EXPECT_EQ(RunCommand("cat " + Package() + "/0.mp3"), "mine");
  // An incomplete one is deleted; the page still renders.
  std::filesystem::remove(Package() + "/0.dat");
  auto page = Testing("testId=3");
  EXPECT_FALSE(std::filesystem::exists(Package()));
  EXPECT_TRUE(std::filesystem::is_directory(app_ / "unit_zip_dl/1"));
  EXPECT_EQ(Var(page, "TEST_ID"), "3");
}

TEST_F(QbankTesting, LinksInTheTestingFolderAreNotFollowed) {
  Source();
  Write("outside/secret.txt", "secret");
  std::filesystem::create_directory_symlink(app_ / "outside", app_ / "qytk_testing/linked");
  std::filesystem::create_symlink(app_ / "outside/secret.txt", app_ / "qytk_testing/secret.txt");
  Testing();
  EXPECT_TRUE(std::filesystem::exists(Package() + "/MZ0615.webm"));
  EXPECT_FALSE(std::filesystem::exists(Package() + "/linked"));
  EXPECT_FALSE(std::filesystem::exists(Package() + "/secret.txt"));
  // Deleting the package again leaves what a link in it pointed at.
  std::filesystem::create_directory_symlink(app_ / "outside", Package() + "/back");
  std::filesystem::remove(Package() + "/0.mp3");
  Testing();
  EXPECT_EQ(RunCommand("cat " + (app_ / "outside/secret.txt")), "secret");
  EXPECT_FALSE(std::filesystem::exists(Package() + "/back"));
}

// A runner whose folder the system names with characters GBK lacks, and one of the folder its GBK
// text would name beside it: each makes its package from its own testing folder.
TEST_F(QbankTesting, EachFolderMakesItsPackageFromItsOwnTestingFolder) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(app_.path());
  for (int i = 0; i < 2; ++i) {
    for (const char* f : kFiles) {
      std::filesystem::create_directories(folders[i] / "qytk_testing");
      std::ofstream(folders[i] / "qytk_testing" / f) << "folder " << i;
    }
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    Testing();
    EXPECT_EQ(RunCommand("cat '" + (folders[i] / "unit_zip_dl/1/0/0.dat").string() + "'"),
              "folder " + std::to_string(i));
  }
  EXPECT_FALSE(std::filesystem::exists(app_ / "unit_zip_dl"));
}

}  // namespace
}  // namespace qbank_test
