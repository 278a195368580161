#include <atomic>
#include <string>
#include <thread>

#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"

namespace runner_test {
namespace {

class UnitMapTest : public PageOpsTest {
 protected:
  void SetUp() override {
    PageOpsTest::SetUp();
    Login(5);
  }
  // The unit's name and zip file as "name|zip", or "(none)".
  std::string Find(int unit_id, int unit_type) {
    std::string name = "(none)", zip = "(none)";
    if (!runner_.FindUnitTypeContent(unit_id, unit_type, name, zip)) return "(none)";
    return name + "|" + zip;
  }
  static std::string Unit(int id, int type, const std::string& name) {
    return "{\"unitId\":" + std::to_string(id) + ",\"unitType\":" + std::to_string(type) + ",\"unitName\":\"" + name +
           "\",\"zipFile\":\"" + name + ".zip\",\"content\":\"c\"}";
  }
  static std::string Lessons(const std::string& units) { return "[{\"unitList\":[" + units + "]}]"; }
};

TEST_F(UnitMapTest, EverySourceYieldsItsUnitsWithItsOwnColumns) {
  User("INSERT INTO vbx_bookcatalog (bookId, bookName, isDel, lessonList) VALUES (1, 'b', 0, '" +
       Lessons(Unit(10, 1, "book") + "," + Unit(11, 0, "word")) + "')");
  User("INSERT INTO vbx_partabccatalog (unitId, unitName, unitType, zipFile, isDel) "
       "VALUES (20, 'abc', 4, 'abc.zip', 0)");
  User("INSERT INTO vbx_testcatalog (testId, testName, isDel, unitList) VALUES (1, 't', 0, '[" + Unit(30, 5, "test") +
       "]')");
  User("INSERT INTO vbx_phoneticcatalog (bookId, bookName, isDel, lessonList) VALUES (1, 'p', 0, '" +
       Lessons(Unit(40, 9, "phonetic")) + "')");
  User("INSERT INTO vbx_bookextcatalog (bookId, bookName, isDel, lessonList) VALUES (1, 'e', 0, '" +
       Lessons(Unit(50, 10, "ext")) + "')");
  User("INSERT INTO vbx_phonicscatalog (bookId, bookName, isDel, lessonList) VALUES (1, 'ph', 0, '" +
       Lessons(Unit(60, 11, "phonics")) + "')");
  User("INSERT INTO vbx_filmtrackcatalog (unitId, unitName, unitType, zipFile, isDel) "
       "VALUES (70, 'film', 13, 'f.zip', 0)");
  User("INSERT INTO vbx_filmtrackNewcatalog (unitId, unitType, name, gradeId, zipUrl, isDel) "
       "VALUES (80, 41, 'cartoon', 3, 'http://z/c.zip', 0)");
  User("INSERT INTO vbx_evaluation (paperId, unitType, paperName, zipFile, isDel, testId) VALUES "
       "(90, 7, 'paper by id', 'p.zip', 0, NULL), (91, 7, 'paper zero', 'q.zip', 0, 0), "
       "(92, 7, 'by test', 't.zip', 0, 99)");
  ASSERT_TRUE(runner_.LoadUnitTypeContentMap());
  const std::pair<std::pair<int, int>, const char*> cases[] = {
      {{10, 1}, "book|book.zip"},   {{11, 0}, "word|word.zip"},         {{20, 4}, "abc|abc.zip"},
      {{30, 5}, "test|test.zip"},   {{40, 9}, "phonetic|phonetic.zip"}, {{50, 10}, "ext|ext.zip"},
      {{60, 11}, "phonics|phonics.zip"}, {{70, 13}, "film|f.zip"},      {{80, 41}, "cartoon|http://z/c.zip"},
      {{90, 7}, "paper by id|p.zip"}, {{91, 7}, "paper zero|q.zip"},   {{99, 7}, "by test|t.zip"},
      {{92, 7}, "(none)"},          {{10, 0}, "(none)"},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(Find(key.first, key.second), expected) << key.first;
}

TEST_F(UnitMapTest, EarliestSourceAndFirstRowNameAUnit) {
  User("INSERT INTO vbx_bookcatalog (bookId, bookName, isDel, lessonList) VALUES (1, 'b', 0, '" +
       Lessons(Unit(10, 4, "from book") + "," + Unit(10, 4, "later in book")) + "')");
  User("INSERT INTO vbx_partabccatalog (unitId, unitName, unitType, zipFile, isDel) VALUES "
       "(10, 'from abc', 4, 'a.zip', 0), (10, 'other type', 5, 'b.zip', 0)");
  ASSERT_TRUE(runner_.LoadUnitTypeContentMap());
  EXPECT_EQ(Find(10, 4), "from book|from book.zip");
  EXPECT_EQ(Find(10, 5), "other type|b.zip");
}

TEST_F(UnitMapTest, DeletedRowsAndBadListsGiveNoUnits) {
  User("INSERT INTO vbx_partabccatalog (unitId, unitName, unitType, isDel) VALUES "
       "(1, 'deleted', 4, 1), (2, 'null isDel', 4, NULL), (3, 'kept', 4, 0)");
  const char* lists[] = {"", "not json", "{\"unitList\":[]}", "[]", "[{\"unitList\":{}}]", "[{}]", "[1,[2]]"};
  for (const char* list : lists) {
    User(std::string("INSERT INTO vbx_bookcatalog (bookId, bookName, isDel, lessonList) VALUES (1, 'b', 0, '") + list +
         "')");
  }
  User("INSERT INTO vbx_testcatalog (testId, testName, isDel, unitList) VALUES (1, 't', 0, '[{\"unitId\":\"7\"}]')");
  ASSERT_TRUE(runner_.LoadUnitTypeContentMap());
  EXPECT_EQ(Find(1, 4), "(none)");
  EXPECT_EQ(Find(2, 4), "(none)");
  EXPECT_EQ(Find(3, 4), "kept|");
  // Members of the wrong type read as 0 and "".
  EXPECT_EQ(Find(0, 0), "|");
}

TEST_F(UnitMapTest, LookupOfAnUnknownKeyLeavesTheTexts) {
  ASSERT_TRUE(runner_.LoadUnitTypeContentMap());
  std::string name = "n", zip = "z";
  EXPECT_FALSE(runner_.FindUnitTypeContent(1, 1, name, zip));
  EXPECT_EQ(name, "n");
  EXPECT_EQ(zip, "z");
}

TEST_F(UnitMapTest, MissingTablesAreSkippedAndAClosedDatabaseEmptiesTheMap) {
  User("DROP TABLE vbx_bookcatalog; DROP TABLE vbx_evaluation");
  User("INSERT INTO vbx_filmtrackcatalog (unitId, unitName, unitType, isDel) VALUES (70, 'film', 13, 0)");
  ASSERT_TRUE(runner_.LoadUnitTypeContentMap());
  EXPECT_EQ(Find(70, 13), "film|");
  runner_.SetCurUserId(-1);
  EXPECT_FALSE(runner_.LoadUnitTypeContentMap());
  EXPECT_EQ(Find(70, 13), "(none)");
}

TEST_F(UnitMapTest, LookupsWhileTheMapIsRebuiltSeeAWholeMap) {
  std::string units;
  for (int i = 1; i <= 300; ++i) units += (i > 1 ? "," : "") + Unit(i, 2, "u" + std::to_string(i));
  User("INSERT INTO vbx_bookcatalog (bookId, bookName, isDel, lessonList) VALUES (1, 'b', 0, '" + Lessons(units) +
       "')");
  ASSERT_TRUE(runner_.LoadUnitTypeContentMap());
  std::atomic<bool> done{false};
  std::atomic<int> misses{0}, lookups{0};
  std::thread reader([&] {
    while (!done.load()) {
      int id = lookups.load() % 300 + 1;
      std::string name, zip;
      if (!runner_.FindUnitTypeContent(id, 2, name, zip) || name != "u" + std::to_string(id)) ++misses;
      ++lookups;
    }
  });
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(runner_.LoadUnitTypeContentMap());
  done.store(true);
  reader.join();
  EXPECT_GT(lookups.load(), 0);
  EXPECT_EQ(misses.load(), 0);
}

TEST_F(UnitMapTest, TaskRemarkIsTheFirstRowsContent) {
  User("INSERT INTO vbx_taskremark (taskId, content) VALUES (8, 'first'), (8, 'second'), (9, NULL)");
  EXPECT_EQ(runner_.GetTaskRemark(8), "first");
  EXPECT_EQ(runner_.GetTaskRemark(9), "");
  EXPECT_EQ(runner_.GetTaskRemark(10), "");
  User("DROP TABLE vbx_taskremark");
  EXPECT_EQ(runner_.GetTaskRemark(8), "");
}

}  // namespace
}  // namespace runner_test
