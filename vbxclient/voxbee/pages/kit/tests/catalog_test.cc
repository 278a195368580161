/*
 * Checks the catalogue helpers: grade tables, cover lookup, unit readiness, package addresses and
 * lesson rows. The plain TESTs compare pure functions with tables of expected values. The fixture
 * tests first build files below the application folder, then ask the helpers what they find there,
 * so the order of writing and checking matters. Two of them place lookalike folders beside the
 * runner's own, to prove that a path is not rebuilt from its lossy GBK text.
 */
#include "vbxclient/voxbee/pages/kit/catalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/path/path.h"
#include "testing/page_templates/page_reader.h"
#include "vbxclient/voxbee/pages/kit/list_xml.h"
#include "vbxclient/voxbee/pages/kit/tests/kit_fixture.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace {

using Catalog = KitTest;

TEST(KitGrades, EveryProjectionOfTheGradeTable) {
  struct Case {
    const char* name;
    int number, id;
    const char* key;
    int band, exam_type;
    bool primary;
  } cases[] = {
      {"一年级", 1, 1001, "g1", 1001, 4, true},    {"三年级", 3, 1003, "g3", 1001, 4, true},
      {"四年级", 4, 1004, "g4", 1004, 4, true},    {"六年级", 6, 1006, "g6", 1004, 4, true},
      {"七年级", 7, 1007, "g7", 1007, 5, false},   {"九年级", 9, 1009, "g9", 1007, 5, false},
      {"高一", 10, 1010, "g10", 1010, 6, false},   {"高三", 12, 1012, "g12", 1010, 6, false},
      {"", 0, 0, "", 0, 4, false},                 {"三年级 ", 0, 0, "", 0, 4, false},
      {"大学", 0, 0, "", 0, 4, false},
  };
  // The last rows of the table, an empty name, a trailing blank and an unknown grade, show that
  // names must match exactly. They yield 0 or "" but still exam type 4, the value of the primary
  // grades, so the exam type alone does not tell whether a grade is primary.
  for (const Case& c : cases) {
    EXPECT_EQ(kit::GradeNumber(c.name), c.number) << c.name;
    EXPECT_EQ(kit::GradeId(c.name), c.id) << c.name;
    EXPECT_EQ(kit::GradeKey(c.name), c.key) << c.name;
    EXPECT_EQ(kit::GradeBandId(c.name), c.band) << c.name;
    EXPECT_EQ(kit::ExamUnitType(c.name), c.exam_type) << c.name;
    EXPECT_EQ(kit::IsPrimaryGrade(c.name), c.primary) << c.name;
  }
  // The picture-book index is the grade number minus 3: -2 is grade 1, 0 is grade 3 and 9 is grade
  // 12. One step beyond either end gives "".
  EXPECT_EQ(kit::PictureBookGradeName(-2), "一年级");
  EXPECT_EQ(kit::PictureBookGradeName(0), "三年级");
  EXPECT_EQ(kit::PictureBookGradeName(9), "高三");
  EXPECT_EQ(kit::PictureBookGradeName(-3), "");
  EXPECT_EQ(kit::PictureBookGradeName(10), "");
}

TEST_F(Catalog, CoverRuleOnRealPicturesAndAWrongSignature) {
  const std::string folder = App() + "/activity_img_dl/book";
  std::filesystem::create_directories(folder);
  // Needs the ImageMagick "convert" command. The folder goes into the shell command unquoted, so
  // the fixture's path must hold no blanks or shell characters.
  ASSERT_EQ(std::system(("convert -size 4x4 xc:red " + folder + "/c.png").c_str()), 0);
  ASSERT_EQ(std::system(("convert -size 4x4 xc:blue " + folder + "/c.jpg").c_str()), 0);
  // A file with the right name and extension but the wrong content: its case expects has_pic to be
  // false and the web address to be kept.
  Write("activity_img_dl/book/fake.png", "not a picture at all");
  ASSERT_EQ(std::system(("convert -size 4x4 xc:green " + App() + "/activity_img_dl/top.png").c_str()), 0);
  runner::SetServerUrl("http://srv.example/");
  struct Case {
    const char* url;
    const char* kind;
    bool absolute;
    bool has;
    const char* local;
    const char* web;
    bool flat = false;
  } cases[] = {
      {"http://cdn/x/c.png", "book", false, true, "../activity_img_dl/book/c.png", ""},
      {"img\\c.jpg", "book", true, true, "../activity_img_dl/book/c.jpg", ""},
      {"http://cdn/x/fake.png", "book", false, false, "../activity_img_dl/book/fake.png", "http://cdn/x/fake.png"},
      {"up/m.png", "book", true, false, "../activity_img_dl/book/m.png", "http://srv.example/up/m.png"},
      // An https address is absolute: nothing is put in front of it.
      {"https://cdn/m.png", "book", true, false, "../activity_img_dl/book/m.png", "https://cdn/m.png"},
      {"m.png", "book", false, false, "../activity_img_dl/book/m.png", "m.png"},
      // No kind (bookType other than 0 and 1): the bare file name.
      {"http://cdn/c.png", "", false, false, "c.png", "http://cdn/c.png"},
      // Flat: the cover folder itself (the contest covers), the kind is not used.
      {"up\\top.png", "", true, true, "../activity_img_dl/top.png", "", true},
      {"https://cdn/c.png", "book", true, false, "../activity_img_dl/c.png", "https://cdn/c.png", true},
  };
  for (const Case& c : cases) {
    kit::Cover cover;
    kit::CoverRule rule;
    rule.make_absolute = c.absolute;
    rule.flat = c.flat;
    ASSERT_TRUE(kit::ApplyCoverRule(c.url, c.kind, rule, cover)) << c.url;
    EXPECT_EQ(cover.has_pic, c.has) << c.url;
    EXPECT_EQ(cover.local, c.local) << c.url;
    EXPECT_EQ(cover.web, c.web) << c.url;
  }
  kit::Cover untouched;
  // An empty address makes the rule return false, unlike a missing picture, for which it returns
  // true with has_pic false.
  EXPECT_FALSE(kit::ApplyCoverRule("", "book", {}, untouched));
  EXPECT_EQ(kit::AbsoluteUrl(""), "");
  EXPECT_EQ(kit::AbsoluteUrl("up/m.png"), "http://srv.example/up/m.png");
  // A scheme in the middle of the text also counts as absolute, so nothing is put in front.
  EXPECT_EQ(kit::AbsoluteUrl("x/https://cdn/m.png"), "x/https://cdn/m.png");
  EXPECT_EQ(kit::BookCoverKind(0), "book");
  EXPECT_EQ(kit::BookCoverKind(1), "bookext");
  EXPECT_EQ(kit::BookCoverKind(2), "");
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name: a cover counts as stored only by the picture in the runner's own folder.
TEST_F(Catalog, ACoverIsLookedForInTheRunnersOwnFolder) {
  // The literal is split before "bungen" because 'b' is a hexadecimal digit and would otherwise be
  // swallowed by the \x9C escape. The second folder is the same name with '?' for each character
  // GBK lacks.
  const std::filesystem::path folders[] = {std::filesystem::path(App()) /
                                               "J\xC3\xB6rg \xC3\x9C"
                                               "bungen" /
                                               "\xE5\xAD\xA6\xE6\xA0\xA1\xE4\xB6\xAE",
                                           std::filesystem::path(App()) / "J?rg ?bungen" / "\xE5\xAD\xA6\xE6\xA0\xA1?"};
  for (const char* file : {"activity_img_dl/book/c.png", "activity_img_dl/top.png"}) {
    std::filesystem::create_directories((folders[0] / file).parent_path());
    // Four signature bytes are enough for the cover to count as a picture here; no complete image
    // is needed.
    std::ofstream(folders[0] / file, std::ios::binary) << "\x89PNG";
  }
  std::filesystem::create_directories(folders[1]);
  struct Case {
    const char* kind;
    bool flat;
    const char* local;
  } cases[] = {{"book", false, "../activity_img_dl/book/c.png"}, {"", true, "../activity_img_dl/top.png"}};
  // Going back to the first folder shows that the result follows the folder set at the moment and
  // is not remembered from an earlier lookup.
  for (int i : {0, 1, 0}) {
    runner_.SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    for (const Case& c : cases) {
      kit::CoverRule rule;
      rule.flat = c.flat;
      kit::Cover cover;
      const std::string url = std::string("http://cdn/x/") + (c.flat ? "top.png" : "c.png");
      ASSERT_TRUE(kit::ApplyCoverRule(url, c.kind, rule, cover));
      EXPECT_EQ(cover.has_pic, i == 0) << folders[i] << " " << url;
      EXPECT_EQ(cover.local, c.local);
      EXPECT_EQ(cover.web, i == 0 ? "" : url) << folders[i];
    }
  }
}

// An application folder the system names with characters GBK lacks, whose GBK text stands for
// another folder already, and beside it the folder that text would name: a unit's readiness and
// its XML are read in the runner's folder only.
TEST_F(Catalog, UnitsAreReadInTheRunnersOwnFolder) {
  namespace fs = std::filesystem;
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(App());
  const fs::path other = runner_test::FolderThatTakesTheirText(App());
  // With an empty path the writes below would become relative and land in the working directory.
  ASSERT_FALSE(other.empty());
  auto write = [](const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  };
  // The runner's folder holds unit 91/7 and package a/b; the others hold 91/8 and c/d.
  for (const fs::path& f : {folders[0], folders[1], other}) {
    // The two sets of ids do not overlap, so a lookup in a wrong folder shows up twice: unit 7
    // would be missing and unit 8 would be found.
    const bool own = f == folders[0];
    const fs::path unit = f / "unit_zip_dl" / "91" / (own ? "7" : "8");
    write(unit / "data.json", R"({"version":"12"})");
    // The folder's own name is stored in the XML, so the text read back later proves which folder
    // it came from.
    write(unit / "list.xml", "<xml><who>" + f.filename().string() + "</who></xml>");
    write(unit / "q.xml", "<xml/>");
    write(f / "unit_zip_dl" / (own ? "a" : "c") / (own ? "b" : "d") / "__vbx__", "");
  }
  runner_.SetAppFolder(path::FsPath::FromSystem(folders[0].string()));
  struct Case {
    int id;
    bool own;
    const char* zip;
  } cases[] = {{7, true, "a/b.zip"}, {8, false, "c/d.zip"}};
  for (const Case& c : cases) {
    // All the readiness checks and both loaders must agree on the folder; one that resolved it
    // differently would fail for one of the two units.
    const char* ready = c.own ? kit::kReady : kit::kNotReady;
    std::string folder;
    EXPECT_STREQ(kit::MarkerReadiness(c.zip, folder), ready) << c.zip;
    EXPECT_STREQ(kit::FolderReadiness(91, c.id), ready) << c.id;
    EXPECT_STREQ(kit::DataJsonReadiness(91, c.id, 12), ready) << c.id;
    pugi::xml_document list, named;
    EXPECT_EQ(kit::LoadUnitList(91, c.id, list), c.own) << c.id;
    EXPECT_EQ(kit::LoadUnitXml(91, c.id, named, "q.xml"), c.own) << c.id;
    if (c.own) {
      EXPECT_EQ(kit::XmlText(list.child("xml"), "who"), folders[0].filename().string());
    }
  }
}

TEST_F(Catalog, ReadinessTestsAndThePackageAddress) {
  std::string folder;
  // The folder name is filled in even when the package is not ready, with the extension removed
  // and the slash turned into a backslash.
  EXPECT_STREQ(kit::MarkerReadiness("a/b.zip", folder), kit::kNotReady);
  EXPECT_EQ(folder, "a\\b");
  Write("unit_zip_dl/a/b/__vbx__", "");
  EXPECT_STREQ(kit::MarkerReadiness("a/b.zip", folder), kit::kReady);
  EXPECT_STREQ(kit::MarkerReadiness(".zip", folder), kit::kNotReady);
  EXPECT_EQ(folder, ".zip");  // four characters keep all of them
  // The ".zip" ending is recognised in capitals too; another extension such as ".rar" stays part
  // of the folder name.
  EXPECT_EQ(kit::ZipFolderName("x/y.ZIP"), "x\\y");
  EXPECT_EQ(kit::ZipFolderName("x/y.rar"), "x\\y.rar");

  EXPECT_STREQ(kit::RunnerReadiness(0, 5), kit::kReady);  // types 0 and 1 are always ready
  EXPECT_STREQ(kit::RunnerReadiness(21, 5), kit::kNotReady);

  // Must run before the folder is created below. The sequence goes from no folder, to a folder
  // without data.json, to a folder with one.
  EXPECT_STREQ(kit::FolderReadiness(91, 7), kit::kNotReady);
  EXPECT_STREQ(kit::DataJsonReadiness(91, 7, 12), kit::kNotReady);
  std::filesystem::create_directories(App() + "/unit_zip_dl/91/7");
  EXPECT_STREQ(kit::FolderReadiness(91, 7), kit::kReady);
  EXPECT_STREQ(kit::DataJsonReadiness(91, 7, 12), kit::kNotReady);  // no data.json
  struct Case {
    const char* data;
    int64_t wanted;
    const char* status;
  } cases[] = {
      {R"({"version":"11"})", 12, kit::kNotReady},   {R"({"version":"12"})", 12, kit::kReady},
      {R"({"version":"13x"})", 12, kit::kReady},     {R"({"version":12})", 13, kit::kReady},
      {"not json", 99, kit::kReady},                 {R"({"version":"5000000000"})", 4999999999LL, kit::kReady},
      {R"({"version":"4999999999"})", 5000000000LL, kit::kNotReady},
  };
  // A stored version at or above the wanted one is ready, and "13x" counts as 13. A version that
  // is not a string, or a file that is not JSON, also counts as ready, even when a higher version
  // is wanted. Version 5000000000 against 4999999999 must be ready, which a stored value capped at
  // 2147483647 would fail.
  for (const Case& c : cases) {
    Write("unit_zip_dl/91/7/data.json", c.data);
    EXPECT_STREQ(kit::DataJsonReadiness(91, 7, c.wanted), c.status) << c.data;
  }

  // The package address: host and zip file with exactly one "/" between them.
  const struct {
    const char* host;
    const char* zip;
    const char* url;
  } packages[] = {
      {"http://srv.example/", "zip/a.zip", "http://srv.example/zip/a.zip"},
      {"http://srv.example", "zip/a.zip", "http://srv.example/zip/a.zip"},
      {"http://srv.example/", "/zip/a.zip", "http://srv.example/zip/a.zip"},
      {"http://srv.example", "/zip/a.zip", "http://srv.example/zip/a.zip"},
      {"http://srv.example/", "", "http://srv.example/"},
  };
  // The first four rows cover each combination of a slash at the host's end and at the zip file's
  // start. An empty zip file leaves the host as it is.
  for (const auto& p : packages) {
    runner::SetServerUrl(p.host);
    EXPECT_EQ(kit::PackageUrl(p.zip), p.url) << p.host << " " << p.zip;
  }
  tmpl::loop empty, one;
  // A row without cells is enough: the marker depends on whether the loop has rows, not on what
  // they hold.
  one.push_back(tmpl::row());
  EXPECT_STREQ(kit::NoResultMarker(empty), "noresult");
  EXPECT_STREQ(kit::NoResultMarker(one), "");
}

TEST(KitLessons, ThreeLessonsGiveTwoRowsAndTheOddRowHoldsOnlyItsOwnCells) {

  tmpl::loop rows = kit::LessonRows({{11, "1", "一"}, {12, "2", "二"}, {13, "3", "三"}},
                                    [](int id) { return id == 12 ? 2.5 : 0.0; });
  ASSERT_EQ(rows.size(), 2u);
  // Uses find, so that a cell never set reads as "<absent>" and can be told from one set to an
  // empty text.
  auto cell = [&](size_t r, const char* name) -> std::string {
    auto it = rows.rows[r].cells.find(name);
    return it == rows.rows[r].cells.end() ? "<absent>" : it->second.text;
  };
  // The first lesson is the active one although its value is 0.0, and lesson 12 with 2.5 is not,
  // so the choice does not follow the value.
  EXPECT_EQ(cell(0, "CHOOSE_ACTIVED_1"), "active");
  EXPECT_EQ(cell(0, "CHOOSE_ACTIVED_2"), "blnormal");
  EXPECT_EQ(cell(0, "LESSON_ID_2"), "12");
  EXPECT_EQ(cell(0, "INTEGRATION_VALUE2"), "2.5");
  EXPECT_EQ(cell(0, "HAS_SIBLING_ITEM"), "1");
  EXPECT_EQ(cell(1, "LESSON_NAME_1"), "三");
  // The third lesson takes the first place in the second row but is not active: only the very
  // first lesson of the list is.
  EXPECT_EQ(cell(1, "CHOOSE_ACTIVED_1"), "blnormal");
  EXPECT_EQ(cell(1, "HAS_SIBLING_ITEM"), "0");
  EXPECT_EQ(cell(1, "LESSON_ID_2"), "<absent>");
  // Without lessons the value function is not needed, so null is accepted and no rows come out.
  EXPECT_EQ(kit::LessonRows({}, nullptr).size(), 0u);
}

}  // namespace
