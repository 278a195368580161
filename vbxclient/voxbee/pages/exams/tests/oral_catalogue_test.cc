// The oral test catalogue pages over vbx_partabccatalog rows seeded with sqlite3: the part by
// grade and area with its fall-back, the part lists, pictures, package addresses and readiness.
#include <gtest/gtest.h>

#include <string>

#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/unit_maps.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace {

using page_templates::Rows;
using page_templates::Var;

class OralCatalogue : public homework_test::HomeworkTest {
 protected:
  void SetUp() override {
    fixtures_ = "exams";
    HomeworkTest::SetUp();
    SetServerUrl("http://res.example/");
    Sql("INSERT INTO vbx_partabccatalog (unitId, unitType, unitName, picurl, zipFile, content, isDel, isFilter) VALUES"
        " (41, 4, '甲', 'p41.jpg', '/z/41.zip', 'Area ''Q''', 0, 1),"
        " (42, 4, 'null isDel', '', '/z/42.zip', 'Area ''Q''', NULL, 0),"
        " (43, 4, 'deleted', '', '/z/43.zip', 'Area ''Q''', 1, 0),"
        " (44, 4, 'other area', '', '/z/44.zip', 'Area Q', 0, NULL),"
        " (51, 5, 'five', '', '/z/51.zip', 'Area Q2', 0, 0),"
        " (61, 6, 'six', '', '/z/61.zip', 'x', 0, 0),"
        " (62, 6, 'six b', 'p62.png', '/z/62.zip', 'y', 0, 1);");
    runner::AddUnitZipFile(4, 41);
    runner::AddUnitZipFile(6, 62);
  }
  // The rows as "type,id,name,open,pic,zip,status" joined by " / ".
  std::string Units(const std::string& page_name) {
    const auto page = Page("exam_lists.tpl", page_name);
    std::string out;
    for (const rapidjson::Value& r : Rows(page, "UNIT_INFO").GetArray()) {
      if (!out.empty()) out += " / ";
      out += Var(r, "UNIT_TYPE") + "," + Var(r, "UNIT_ID") + "," + Var(r, "UNIT_NAME") + "," + Var(r, "UNIT_IS_OPEN") +
             "," + Var(r, "UNIT_PIC") + "," + Var(r, "UNIT_ZIPFILE") + "," + Var(r, "UNIT_ZIP_STATUS");
    }
    return out;
  }
};

constexpr char kSix[] =
    "6,61,six,0,images/muban_shu18.jpg,http://res.example/z/61.zip,none_zipfile / "
    "6,62,six b,1,p62.png,http://res.example/z/62.zip,already_zipfile";

TEST_F(OralCatalogue, OralTestListByGradeAndAreaWithItsFallBack) {
  struct Case {
    const char* grade;
    const char* area;
    std::string units;
  } cases[] = {
      // No type-5 unit in the area: every type-6 unit.
      {"八年级", "Area 'Q'", kSix},
      {"七年级", "Area Q2", "5,51,five,0,images/muban_shu18.jpg,http://res.example/z/51.zip,none_zipfile"},
      // Senior grades: type 6 of every area.
      {"高二", "Area Q2", kSix},
      // Any other grade: type 4 of the (trimmed) area, a quote in it included; else type 6.
      {"", "  Area 'Q' ", "4,41,甲,1,p41.jpg,http://res.example/z/41.zip,already_zipfile"},
      {"一年级", "Area Q", "4,44,other area,0,images/muban_shu18.jpg,http://res.example/z/44.zip,none_zipfile"},
      {"", "nowhere", kSix},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.grade) + " " + c.area);
    SetCurUserGradeName(c.grade);
    SetCurUserArea(c.area);
    EXPECT_EQ(Units("oraltest_list.tpl"), c.units);
  }
}

TEST_F(OralCatalogue, PartListsTheirDefaultPicturesAndTheFailures) {
  SetCurUserGradeName("高二");
  EXPECT_EQ(Units("partA_list.tpl"),
            "4,41,甲,,p41.jpg,http://res.example/z/41.zip,already_zipfile / "
            "4,44,other area,,images/L_030102.jpg,http://res.example/z/44.zip,none_zipfile");
  EXPECT_EQ(Units("partB_list.tpl"), "5,51,five,,images/L_045602.jpg,http://res.example/z/51.zip,none_zipfile");
  EXPECT_EQ(Units("partC_list.tpl"),
            "6,61,six,,images/L_070102.jpg,http://res.example/z/61.zip,none_zipfile / "
            "6,62,six b,,p62.png,http://res.example/z/62.zip,already_zipfile");
  // No user: no rows, the page still made; a database error: a blank page.
  SetCurUserId(-1);
  runner::CloseUserDatabase();
  EXPECT_NE(Html("exam_lists.tpl", "partA_list.tpl"), "");
  EXPECT_EQ(Units("oraltest_list.tpl"), "");
  SetCurUserId(kUser);
  ASSERT_TRUE(runner::UserDatabase()->isOpen());
  Sql("DROP TABLE vbx_partabccatalog;");
  runner::UserDatabase()->setThrowing(true);
  for (const char* page : {"partA_list.tpl", "oraltest_list.tpl"}) EXPECT_EQ(Html("exam_lists.tpl", page), "") << page;
  runner::UserDatabase()->setThrowing(false);
}

// The package address joins the resource host and "zipFile" with one "/", whichever of them
// brings it (the last character of the host is never cut).
TEST_F(OralCatalogue, PackageAddressJoinsHostAndZipFileWithOneSlash) {
  Sql("UPDATE vbx_partabccatalog SET zipFile = 'z/61.zip' WHERE unitId = 61;");
  for (const char* host : {"http://res.example", "http://res.example/"}) {
    SCOPED_TRACE(host);
    SetServerUrl(host);
    EXPECT_EQ(Units("partC_list.tpl"),
              "6,61,six,,images/L_070102.jpg,http://res.example/z/61.zip,none_zipfile / "
              "6,62,six b,,p62.png,http://res.example/z/62.zip,already_zipfile");
  }
  // The resource host is the object store's once the login gave one.
  runner::SetOssInfo("id", "key", "bucket", "https://oss.example");
  EXPECT_EQ(Units("partB_list.tpl"), "5,51,five,,images/L_045602.jpg,https://oss.example/z/51.zip,none_zipfile");
}

}  // namespace
