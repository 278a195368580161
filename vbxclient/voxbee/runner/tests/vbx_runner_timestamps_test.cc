#include <string>

#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"

namespace runner_test {
namespace {

struct Stamp {
  const char* table;
  const char* column;
  std::string (VbxRunner::*get)();
  void (VbxRunner::*set)(const std::string&);
};

const Stamp kStamps[] = {
    {"vbx_user_ext", "bookExerciseTimeStamp", &VbxRunner::GetBookExerciseTimeStamp,
     &VbxRunner::SetBookExerciseTimeStamp},
    {"vbx_user", "partAbcCatalogTimeStamp", &VbxRunner::GetPartAbcCatalogTimeStamp,
     &VbxRunner::SetPartAbcCatalogTimeStamp},
    {"vbx_user", "testCatalogTimeStamp", &VbxRunner::GetTestCatalogTimeStamp, &VbxRunner::SetTestCatalogTimeStamp},
    {"vbx_user", "testHistoryTimeStamp", &VbxRunner::GetTestHistoryTimeStamp, &VbxRunner::SetTestHistoryTimeStamp},
    {"vbx_user_ext", "filmTrackCatalogTimeStamp", &VbxRunner::GetFilmTrackCatalogTimeStamp,
     &VbxRunner::SetFilmTrackCatalogTimeStamp},
};

using TimestampsTest = PageOpsTest;

TEST_F(TimestampsTest, BeforeLoginGetsAreEmptyAndSetsChangeNothing) {
  AddLoginRows(5);
  for (const Stamp& s : kStamps) {
    (runner_.*s.set)("20240101");
    EXPECT_EQ((runner_.*s.get)(), "") << s.column;
  }
  EXPECT_EQ(SysValue("SELECT count(*) FROM vbx_user WHERE partAbcCatalogTimeStamp <> ''"), "0");
  EXPECT_EQ(SysValue("SELECT count(*) FROM vbx_user_ext"), "1");
}

TEST_F(TimestampsTest, EachStampIsStoredInItsOwnColumnAndReadBackExactly) {
  Login(5);
  AddLoginRows(6);
  for (const Stamp& s : kStamps) {
    SCOPED_TRACE(s.column);
    // The login leaves bookExerciseTimeStamp NULL and the others empty: both read as "".
    EXPECT_EQ((runner_.*s.get)(), "");
    std::string stamp = std::string("1718000000123'") + s.column;
    (runner_.*s.set)(stamp);
    EXPECT_EQ((runner_.*s.get)(), stamp);
    for (const Stamp& other : kStamps) {
      if (&other != &s) {
        EXPECT_EQ((runner_.*other.get)(), "") << other.column;
      }
    }
    EXPECT_EQ(SysValue(std::string("SELECT ") + s.column + " FROM " + s.table + " WHERE userId = 5"), stamp);
    EXPECT_EQ(SysValue(std::string("SELECT ifnull(") + s.column + ", 'NULL') FROM " + s.table +
                       " WHERE userId = 6"),
              s.column == std::string("bookExerciseTimeStamp") ? "NULL" : "");
    (runner_.*s.set)("");
    EXPECT_EQ((runner_.*s.get)(), "");
    EXPECT_EQ(SysValue(std::string("SELECT ifnull(") + s.column + ", 'NULL') FROM " + s.table +
                       " WHERE userId = 5"),
              "");
  }
}

TEST_F(TimestampsTest, UserWithoutRowsGetsNoRowInserted) {
  runner_.SetCurUserId(9);
  for (const Stamp& s : kStamps) {
    (runner_.*s.set)("1");
    EXPECT_EQ((runner_.*s.get)(), "") << s.column;
  }
  EXPECT_EQ(SysValue("SELECT count(*) FROM vbx_user"), "0");
  EXPECT_EQ(SysValue("SELECT count(*) FROM vbx_user_ext"), "0");
}

TEST_F(TimestampsTest, SwitchingUserReadsTheNewUsersRows) {
  Login(5);
  runner_.SetTestCatalogTimeStamp("five");
  Login(6);
  EXPECT_EQ(runner_.GetTestCatalogTimeStamp(), "");
  runner_.SetTestCatalogTimeStamp("six");
  runner_.SetCurUserId(5);
  EXPECT_EQ(runner_.GetTestCatalogTimeStamp(), "five");
}

}  // namespace
}  // namespace runner_test
