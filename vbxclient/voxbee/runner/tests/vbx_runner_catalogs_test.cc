/*
 * Compares the JSON the runner builds for part-ABC units and for tests with expected text,
 * character by character. The data comes from three places: catalog and result rows in the user
 * database, the runner's in-memory map of ready packages, and, for part-ABC units, the list.xml on
 * disk. The first argument of both calls picks the mode: 0 reports neighbours, a positive id
 * reports that object's saved result, and a negative one reports neither. A test therefore sets up
 * rows, files and ready marks first and asks afterwards.
 */
#include <string>

#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"

namespace runner_test {
namespace {

// The items differ on purpose: the second lacks sid and timelong and has a time that is not in
// hh:mm:ss form, and the third lacks itemdata. The quotes and the backslash must be escaped in the
// JSON.
const char kListXml[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<xml>\n"
    "  <grade>g10</grade><partName>Part \"A\"</partName><playUrl>audio/a.mp3</playUrl><config>c=1</config>\n"
    "  <items>\n"
    "    <item><sid>1</sid><ftime>00:01:30</ftime><timelong>12</timelong><itemdata>Read\\it</itemdata></item>\n"
    "    <item><ftime>1:30</ftime><itemdata>two</itemdata></item>\n"
    "    <item><sid>3</sid><ftime>01:00:05</ftime><timelong>7</timelong></item>\n"
    "  </items>\n"
    "</xml>\n";

// What kListXml becomes for unit 20 of type 4. Times turn into seconds: 00:01:30 is 90 and
// 01:00:05 is 3600 + 5 = 3605, while the malformed 1:30 gives 0. Missing numbers become 0, missing
// texts become empty, and playUrl gets the package folder as its prefix.
const char kXmlJson[] =
    "\"xml\":{\"grade\":\"g10\",\"partName\":\"Part \\\"A\\\"\",\"playUrl\":\"../unit_zip_dl/4/20/audio/a.mp3\","
    "\"config\":\"c=1\",\"items\":[{\"sid\":1,\"ftime\":90,\"timelong\":12,\"itemdata\":\"Read\\\\it\","
    "\"itemWavUrl\":\"\"},{\"sid\":0,\"ftime\":0,\"timelong\":0,\"itemdata\":\"two\",\"itemWavUrl\":\"\"},"
    "{\"sid\":3,\"ftime\":3605,\"timelong\":7,\"itemdata\":\"\",\"itemWavUrl\":\"\"}]}";

class CatalogsTest : public PageOpsTest {
 protected:
  void SetUp() override {
    PageOpsTest::SetUp();
    Login(5);
  }
  // Part-ABC units of type 4 in table order: id, grade, isDel.
  void AddPartUnits(std::initializer_list<std::tuple<int, const wchar_t*, int>> units) {
    for (const auto& [id, grade, del] : units) {
      User("INSERT INTO vbx_partabccatalog (unitId, unitName, unitType, gradeName, isDel) VALUES (" +
           std::to_string(id) + ", 'u', 4, '" + Gbk(grade) + "', " + std::to_string(del) + ")");
    }
  }
  void AddResult(int obj, int unit, int type, const std::string& uuid, double score) {
    User("INSERT INTO vbx_resultlist (resultUuid, objId, unitId, type, actionType, fraction, taskTime, isLocalOnly, "
         "isReady, state, fileNo, isUploaded) VALUES ('" + uuid + "', " + std::to_string(obj) + ", " +
         std::to_string(unit) + ", " + std::to_string(type) + ", 0, " + std::to_string(score) +
         ", '20240101000000', 1, 1, 0, 0, 0)");
  }
  void AddTest(int id, const wchar_t* grade, const std::string& units, int del = 0) {
    User("INSERT INTO vbx_testcatalog (testId, testName, gradeName, unitList, isDel) VALUES (" + std::to_string(id) +
         ", 'test " + std::to_string(id) + "', '" + Gbk(grade) + "', '" + units + "', " + std::to_string(del) + ")");
  }
  // A well-formed unit list: three units whose types 4, 5 and 6 match the JSON fields unitId_a,
  // unitId_b and unitId_c in that order.
  static std::string Units(int a, int b, int c) {
    return "[{\"unitId\":" + std::to_string(a) + ",\"unitType\":4},{\"unitId\":" + std::to_string(b) +
           ",\"unitType\":5},{\"unitId\":" + std::to_string(c) + ",\"unitType\":6}]";
  }
  // The score is passed as text because the comparison is textual: no result has to read 0.0, and
  // a saved one 66.25 without trailing zeros.
  static std::string TestJson(const std::string& grade, const std::string& name, int pre, int next,
                              const std::string& uuid, const std::string& score, int a, int b, int c) {
    return "{\"xml\":{\"grade\":\"" + grade + "\",\"partName\":\"" + name + "\",\"preUnitId\":" + std::to_string(pre) +
           ",\"nextUnitId\":" + std::to_string(next) + "},\"resultUuid\":\"" + uuid + "\",\"resultScore\":" + score +
           ",\"unitId_a\":" + std::to_string(a) + ",\"unitId_b\":" + std::to_string(b) +
           ",\"unitId_c\":" + std::to_string(c) + "}";
  }
  // Marks packages ready in the runner's map without creating any file. Neighbours are judged by
  // this map, whereas the asked unit's own list.xml is read from disk.
  void ReadyAll(int type, std::initializer_list<int> ids) {
    for (int id : ids) runner_.AddUnitZipFile(type, id);
  }
};

TEST_F(CatalogsTest, PartAbcUnitJsonHoldsNeighboursAndTheListXml) {
  WriteFile("unit_zip_dl/4/20/list.xml", kListXml);
  AddPartUnits({{10, L"高一", 0}, {20, L"高一", 0}, {30, L"高一", 0}});
  ReadyAll(4, {10, 30});
  EXPECT_EQ(runner_.GetPartAbcUnitInfo(0, 20, 4, "g10"),
            std::string("{\"preUnitId\":10,\"nextUnitId\":30,\"resultUuid\":\"\",\"resultScore\":0.0,") + kXmlJson +
                "}");
}

TEST_F(CatalogsTest, PartAbcNeighboursFollowGradeAndCatalogOrder) {
  WriteFile("unit_zip_dl/4/20/list.xml", kListXml);
  WriteFile("unit_zip_dl/4/99/list.xml", kListXml);
  WriteFile("unit_zip_dl/4/10/list.xml", kListXml);
  WriteFile("unit_zip_dl/4/40/list.xml", kListXml);
  WriteFile("unit_zip_dl/4/15/list.xml", kListXml);
  // Unit 17 is marked ready below but deleted here, so it must never show up as a neighbour of 10
  // or 20.
  AddPartUnits({{10, L"高一", 0}, {15, L"高二", 0}, {17, L"高一", 1}, {20, L"高一", 0}, {30, L"高一", 0},
                {40, L"高二", 0}});
  ReadyAll(4, {10, 15, 17, 20, 30, 40});
  struct Case {
    int unit;
    const char* grade;
    int pre;
    int next;
  };
  // Grade g10 leaves 10, 20 and 30; g11 leaves 15 and 40. An empty or unknown grade, such as g9,
  // filters nothing, so 20 lies between 15 and 30. A unit missing from the filtered list, like 20
  // under g11 or 99 under g10, gets the last entry as its predecessor and no successor.
  const Case cases[] = {
      {20, "g10", 10, 30}, {10, "g10", 0, 20}, {15, "g11", 0, 40}, {20, "g11", 40, 0}, {20, "", 15, 30},
      {20, "g9", 15, 30},  {40, "", 30, 0},    {99, "g10", 30, 0},
  };
  for (const Case& c : cases) {
    std::string json = runner_.GetPartAbcUnitInfo(0, c.unit, 4, c.grade);
    EXPECT_EQ(json.substr(0, json.find(",\"resultUuid\"")),
              "{\"preUnitId\":" + std::to_string(c.pre) + ",\"nextUnitId\":" + std::to_string(c.next))
        << c.unit << " " << c.grade;
  }
  // A neighbour whose package is not ready is reported as 0; the other one still counts.
  runner_.ClearUnitZipFileMap();
  ReadyAll(4, {30});
  std::string json = runner_.GetPartAbcUnitInfo(0, 20, 4, "g10");
  EXPECT_EQ(json.substr(0, json.find(",\"resultUuid\"")), "{\"preUnitId\":0,\"nextUnitId\":30");
}

TEST_F(CatalogsTest, PartAbcResultModeReportsTheSavedResultOnly) {
  WriteFile("unit_zip_dl/4/20/list.xml", kListXml);
  AddPartUnits({{10, L"高一", 0}, {20, L"高一", 0}, {30, L"高一", 0}});
  ReadyAll(4, {10, 30});
  AddResult(5, 20, 4, "c0ffee00-0000-4000-8000-000000000001", 87.5);
  // Same unit and type but another objId, so a lookup that ignored the object would be able to
  // pick this row.
  AddResult(6, 20, 4, "other", 10);
  // With object 5 the saved result is reported and the neighbours are 0, although 10 and 30 are
  // ready.
  std::string json = runner_.GetPartAbcUnitInfo(5, 20, 4, "g10");
  EXPECT_EQ(json.substr(0, json.find(",\"xml\"")),
            "{\"preUnitId\":0,\"nextUnitId\":0,\"resultUuid\":\"c0ffee00-0000-4000-8000-000000000001\","
            "\"resultScore\":87.5");
  json = runner_.GetPartAbcUnitInfo(0, 20, 4, "g10");
  EXPECT_EQ(json.substr(0, json.find(",\"xml\"")),
            "{\"preUnitId\":10,\"nextUnitId\":30,\"resultUuid\":\"\",\"resultScore\":0.0");
  json = runner_.GetPartAbcUnitInfo(-1, 20, 4, "g10");
  EXPECT_EQ(json.substr(0, json.find(",\"xml\"")),
            "{\"preUnitId\":0,\"nextUnitId\":0,\"resultUuid\":\"\",\"resultScore\":0.0");
}

TEST_F(CatalogsTest, PartAbcWithoutReadablePackageIsEmpty) {
  EXPECT_EQ(runner_.GetPartAbcUnitInfo(0, 20, 4, "g10"), "");  // no "unit_zip_dl"
  fs::create_directories(dir_ / "unit_zip_dl" / "4" / "20");
  EXPECT_EQ(runner_.GetPartAbcUnitInfo(0, 20, 4, "g10"), "");  // no list.xml
  WriteFile("unit_zip_dl/4/20/list.xml", "<xml><grade>");
  EXPECT_EQ(runner_.GetPartAbcUnitInfo(0, 20, 4, "g10"), "");  // not well-formed
  // The smallest readable file: each missing element yields an empty text or list, and playUrl is
  // left as the bare folder prefix.
  WriteFile("unit_zip_dl/4/20/list.xml", "<xml><grade>a</grade></xml>");
  EXPECT_EQ(runner_.GetPartAbcUnitInfo(0, 20, 4, "g10"),
            "{\"preUnitId\":0,\"nextUnitId\":0,\"resultUuid\":\"\",\"resultScore\":0.0,\"xml\":{\"grade\":\"a\","
            "\"partName\":\"\",\"playUrl\":\"../unit_zip_dl/4/20/\",\"config\":\"\",\"items\":[]}}");
}

TEST_F(CatalogsTest, PartAbcWithoutUserDatabaseGivesTheListXmlAlone) {
  WriteFile("unit_zip_dl/4/20/list.xml", kListXml);
  AddPartUnits({{10, L"高一", 0}, {20, L"高一", 0}});
  // Leaves the runner without a user database. The call must still answer from list.xml, with
  // neighbours and result at their defaults.
  runner_.SetCurUserId(-1);
  EXPECT_EQ(runner_.GetPartAbcUnitInfo(0, 20, 4, "g10"),
            std::string("{\"preUnitId\":0,\"nextUnitId\":0,\"resultUuid\":\"\",\"resultScore\":0.0,") + kXmlJson +
                "}");
}

TEST_F(CatalogsTest, TestJsonHoldsNameNeighboursAndSortedUnits) {
  // Test 2 lists its units as types 5, 9, 4; sorted by type they come out as 21, 22, 23. Its third
  // unit is ready under type 9 and not under 6, so test 4 finds it as a predecessor only if
  // readiness is looked up with the type from the list.
  AddTest(1, L"高一", Units(11, 12, 13));
  AddTest(2, L"高一",
          "[{\"unitId\":22,\"unitType\":5},{\"unitId\":23,\"unitType\":9},{\"unitId\":21,\"unitType\":4}]");
  AddTest(3, L"高二", Units(31, 32, 33));
  AddTest(4, L"高一", Units(41, 42, 43));
  ReadyAll(4, {11, 21, 31, 41});
  ReadyAll(5, {12, 22, 32, 42});
  ReadyAll(6, {13, 33, 43});
  ReadyAll(9, {23});
  std::string g10 = Gbk(L"高一");
  EXPECT_EQ(runner_.GetTestUnitInfo(0, 2, "g10"), TestJson(g10, "test 2", 1, 4, "", "0.0", 21, 22, 23));
  EXPECT_EQ(runner_.GetTestUnitInfo(0, 2, ""), TestJson("", "test 2", 1, 3, "", "0.0", 21, 22, 23));
  EXPECT_EQ(runner_.GetTestUnitInfo(0, 4, "g10"), TestJson(g10, "test 4", 2, 0, "", "0.0", 41, 42, 43));
  // No test 9 exists: name and units are empty, and the predecessor is the last test of the grade,
  // as with unknown part-ABC units.
  EXPECT_EQ(runner_.GetTestUnitInfo(0, 9, "g10"), TestJson(g10, "", 4, 0, "", "0.0", 0, 0, 0));
}

TEST_F(CatalogsTest, TestNeighbourCountsWhileAllItsPackagesAreReady) {
  AddTest(1, L"高一", Units(11, 12, 13));
  AddTest(2, L"高一", Units(21, 22, 23));
  AddTest(3, L"高一", "[{\"unitId\":31,\"unitType\":4}]");  // not three units: stays
  ReadyAll(4, {11});
  ReadyAll(5, {12});  // 13 of type 6 is missing
  std::string g10 = Gbk(L"高一");
  // Test 3 is next although unit 31 is not ready: the readiness check applies to lists of exactly
  // three units.
  EXPECT_EQ(runner_.GetTestUnitInfo(0, 2, "g10"), TestJson(g10, "test 2", 0, 3, "", "0.0", 21, 22, 23));
  ReadyAll(6, {13});
  EXPECT_EQ(runner_.GetTestUnitInfo(0, 2, "g10"), TestJson(g10, "test 2", 1, 3, "", "0.0", 21, 22, 23));
}

TEST_F(CatalogsTest, TestUnitListOfOtherLengthGivesNoUnits) {
  AddTest(1, L"高一", "[{\"unitId\":11,\"unitType\":4},{\"unitId\":12,\"unitType\":5}]");
  // Inserting after the opening bracket makes a fourth unit. With two units, four units or
  // unreadable text, the ids are all 0 while the test's name is still reported.
  AddTest(2, L"高一", Units(21, 22, 23).insert(1, "{\"unitId\":20,\"unitType\":4},"));
  AddTest(3, L"高一", "not json");
  for (int id : {1, 2, 3}) {
    EXPECT_EQ(runner_.GetTestUnitInfo(7, id, "g10"),
              TestJson(Gbk(L"高一"), "test " + std::to_string(id), 0, 0, "", "0.0", 0, 0, 0));
  }
}

TEST_F(CatalogsTest, TestResultModeFindsTheTestByIdWithoutNeighbours) {
  AddTest(1, L"高一", Units(11, 12, 13));
  AddTest(2, L"高二", Units(21, 22, 23), 1);
  AddTest(3, L"高一", Units(31, 32, 33));
  ReadyAll(4, {11, 31});
  ReadyAll(5, {12, 32});
  ReadyAll(6, {13, 33});
  // Saved results of tests are stored under type 7, unlike those of part-ABC units, which use the
  // unit's own type.
  AddResult(5, 2, 7, "r-2", 66.25);
  // Outside browse mode the test is found by its id alone, deleted or of another grade.
  EXPECT_EQ(runner_.GetTestUnitInfo(5, 2, "g10"), TestJson(Gbk(L"高一"), "test 2", 0, 0, "r-2", "66.25", 21, 22, 23));
  EXPECT_EQ(runner_.GetTestUnitInfo(-5, 2, "g10"), TestJson(Gbk(L"高一"), "test 2", 0, 0, "", "0.0", 21, 22, 23));
}

TEST_F(CatalogsTest, TestWithoutUserDatabaseGivesTheGradeAlone) {
  AddTest(1, L"高三", Units(11, 12, 13));
  runner_.SetCurUserId(-1);
  // The grade name is derived from the code g12 without the database; the name of test 1 cannot be
  // read and stays empty.
  EXPECT_EQ(runner_.GetTestUnitInfo(0, 1, "g12"), TestJson(Gbk(L"高三"), "", 0, 0, "", "0.0", 0, 0, 0));
}

}  // namespace
}  // namespace runner_test
