/*
 * Runs the runner's notice, points and activity calls against a real user database. The fixture
 * logs a user in, the helpers insert rows by SQL, and the tests compare the runner's answers with
 * those rows or read back what it wrote. Setting the user id to -1 stands for nobody logged in,
 * and calls made then must answer with zero, false or no value.
 */
#include <string>

#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"

namespace runner_test {
namespace {

class NoticesTest : public PageOpsTest {
 protected:
  void SetUp() override {
    PageOpsTest::SetUp();
    Login(kUser);
  }
  void AddNotice(int id, int read, int del) {
    User("INSERT INTO vbx_noticelist (msgId, title, isRead, isDel) VALUES (" + std::to_string(id) + ", 't', " +
         std::to_string(read) + ", " + std::to_string(del) + ")");
  }
  // The city and address are pasted into the SQL text as they are, so a caller must double a quote
  // in them first.
  void AddStage(int activity, int stage, const std::string& city, const std::string& url) {
    User("INSERT INTO vbx_activitylist (stageId, activityId, cityId, name, startTime, endTime, activityType, status, "
         "isHome, isHot, url) VALUES (" +
         std::to_string(stage) + ", " + std::to_string(activity) + ", '" + city + "', 'n', '', '', 1, 1, 0, 0, '" +
         url + "')");
  }
  static constexpr int kUser = 10321;
};

TEST_F(NoticesTest, UnreadCountAndMarkingRead) {
  AddNotice(1, 0, 0);
  AddNotice(2, 0, 1);  // deleted: not counted
  AddNotice(3, 1, 0);
  AddNotice(4, 0, 0);
  // Notices 1 and 4 count; 2 is deleted and 3 already read.
  EXPECT_EQ(runner_.GetUnreadNoticeCount(), 2);
  EXPECT_TRUE(runner_.SetReadNotice(4));
  EXPECT_EQ(runner_.GetUnreadNoticeCount(), 1);
  EXPECT_EQ(UserValue("SELECT isRead FROM vbx_noticelist WHERE msgId = 4"), "1");
  // No row has this id, so marking it reports failure rather than an update of nothing.
  EXPECT_FALSE(runner_.SetReadNotice(99));

  runner_.SetCurUserId(-1);
  EXPECT_EQ(runner_.GetUnreadNoticeCount(), 0);
  EXPECT_FALSE(runner_.SetReadNotice(1));
}

TEST_F(NoticesTest, AwardsCountTowardThePendingValue) {
  EXPECT_TRUE(runner_.SaveIntegrationValue(3, 77, 1, 59.9));
  EXPECT_TRUE(runner_.SaveIntegrationValue(3, 77, 2, 80));
  EXPECT_TRUE(runner_.SaveIntegrationValue(3, 77, 3, 80));
  EXPECT_TRUE(runner_.SaveIntegrationValue(3, 78, 2, 80));
  // Level 1 is worth 0.5, level 2 is worth 1 and level 3 nothing: 0.5 + 1 + 0 = 1.5. The award for
  // item 78 stays out, and so do the fractions, which do not change the worth.
  EXPECT_DOUBLE_EQ(runner_.GetPendingIntegrationValue(3, 77), 1.5);
  EXPECT_EQ(UserRows("SELECT level, fraction, isUploaded, isDel FROM vbx_integrationvaluerecord WHERE relationId = 77 "
                     "ORDER BY _ID LIMIT 1"),
            (std::vector<std::vector<std::string>>{{"1", "59.9", "0", "0"}}));
  User("DROP TABLE vbx_integrationvaluerecord");
  EXPECT_FALSE(runner_.SaveIntegrationValue(1, 1, 1, 1));
  runner_.SetCurUserId(-1);
  EXPECT_FALSE(runner_.SaveIntegrationValue(1, 1, 1, 1));
}

// The stored value already holds the awards pending at its download, so a stored 10 with pending
// awards of levels 1, 1, 2 and 3 shows 10 (the pending value is 2); only the first stored row of
// an item counts. An item the service did not list has no stored row: its pending awards show.
TEST_F(NoticesTest, PointsValueIsTheFirstStoredValueElseThePendingAwards) {
  // Item 77's 7 is deleted, so 10 is its first live value and 40 is ignored. Item 80 has only a
  // deleted row, which counts as nothing stored, so its pending award of 1 shows.
  User("INSERT INTO vbx_integrationvalue (actionType, relationId, actionValue, isDel) VALUES (3, 77, 7, 1), "
       "(3, 77, 10, 0), (3, 77, 40, 0), (3, 78, 5, 0), (3, 80, 6, 1)");
  for (int level : {1, 1, 2, 3}) EXPECT_TRUE(runner_.SaveIntegrationValue(3, 77, level, 90));
  for (int item : {79, 80}) EXPECT_TRUE(runner_.SaveIntegrationValue(3, item, 2, 90));
  // One award is already uploaded and the other deleted. Neither is pending, so the pending value
  // below stays 0.5 + 0.5 + 1 + 0 = 2.
  User("INSERT INTO vbx_integrationvaluerecord (actionType, relationId, level, fraction, isUploaded, isDel) VALUES "
       "(3, 77, 2, 1, 1, 0), (3, 77, 2, 1, 0, 1)");
  const struct {
    int action, item;
    double value;
  } cases[] = {{3, 77, 10}, {3, 78, 5}, {3, 79, 1}, {3, 80, 1}, {4, 77, 0}, {3, 81, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(runner_.GetIntegrationValue(c.action, c.item), c.value) << c.item;
  EXPECT_DOUBLE_EQ(runner_.GetPendingIntegrationValue(3, 77), 2);
  // A read of the stored value that fails outright falls back to the pending awards, as a missing
  // row does.
  User("DROP TABLE vbx_integrationvalue");
  EXPECT_DOUBLE_EQ(runner_.GetIntegrationValue(3, 77), 2) << "nothing stored";
  runner_.SetCurUserId(-1);
  EXPECT_DOUBLE_EQ(runner_.GetIntegrationValue(3, 77), 0);
}

// One city rule for the home list and the stage lookup: "all", the city, or an element of a comma
// list; a quote in the city id stays inside the SQL text.
TEST_F(NoticesTest, StagesOpenToTheUsersCity) {
  // "112" and "121,5" contain the text 12 but not as an element of the list, so a plain substring
  // match would wrongly open stages 6 and 7. The empty city opens to nobody.
  const char* cities[] = {"all", "12", "3,12", "12,5", "3,12,5", "112", "121,5", "", "x'y"};
  int stage = 1;
  for (const char* city : cities) {
    std::string quoted;
    for (const char* p = city; *p; ++p) quoted += *p == '\'' ? std::string("''") : std::string(1, *p);
    AddStage(500, stage++, quoted, "");
  }
  AddStage(501, 5, "12", "");  // a stage id that occurs twice
  runner_.SetCurUserCityId("12");
  // Stages 1 to 5 match, and 5 comes twice because activity 501 has a stage 5 too: the list is
  // neither reduced to distinct ids nor limited to one activity.
  EXPECT_EQ(runner_.GetOpenActivityStageIds(), (std::vector<int>{1, 2, 3, 4, 5, 5}));
  bool same_city = false;
  for (int s = 1; s <= 9; ++s) {
    // The return value says only that the stage exists; whether the user's city may join is
    // answered apart, through same_city.
    EXPECT_TRUE(runner_.HasActivity(500, s, same_city));
    EXPECT_EQ(same_city, s <= 5) << cities[s - 1];
  }
  runner_.SetCurUserCityId("x'y");
  EXPECT_EQ(runner_.GetOpenActivityStageIds(), (std::vector<int>{1, 9}));
  runner_.SetCurUserCityId("5' OR '1'='1");
  // Pasted in raw, this id would make the condition true for every row. As plain text it matches
  // no city, which leaves the "all" stage.
  EXPECT_EQ(runner_.GetOpenActivityStageIds(), (std::vector<int>{1}));
  runner_.SetCurUserId(-1);
  // No value, unlike an empty list, says the question could not be answered.
  EXPECT_EQ(runner_.GetOpenActivityStageIds(), std::nullopt);
}

TEST_F(NoticesTest, ActivityStages) {
  runner_.SetActivityEventHosts("ev.example", "ev2.example");
  runner_.SetCurUserCityId("310");
  // Stages 7 and 8 are event pages: either host, http or https, and even with other text around
  // the address. Stage 9 has a known host but another path, so it is not.
  AddStage(300, 7, "310", "x https://ev.example/vbxGate/event/?eventCode=A1 y");
  AddStage(300, 8, "311", "http://ev2.example/vbxGate/event/?eventCode=B");
  AddStage(300, 9, "310", "https://ev.example/vbxGate/other/?eventCode=B");
  struct Case {
    int stage;
    bool known, same_city, event_page;
  } cases[] = {{7, true, true, true}, {8, true, false, true}, {9, true, true, false}, {10, false, false, false}};
  for (const Case& c : cases) {
    // same_city starts true so that the unknown stage 10 passes only if the call itself sets it to
    // false. The url must keep its old text in that case.
    bool same_city = true, event_page = false;
    std::string url = "unchanged";
    EXPECT_EQ(runner_.HasActivityEx(300, c.stage, same_city, event_page, url), c.known) << c.stage;
    EXPECT_EQ(same_city, c.same_city) << c.stage;
    EXPECT_EQ(event_page, c.event_page) << c.stage;
    if (!c.known) {
      EXPECT_EQ(url, "unchanged");
    }
    // Starting from the opposite of the expected answer shows that the call writes the flag both
    // ways.
    same_city = !c.same_city;
    EXPECT_EQ(runner_.HasActivity(300, c.stage, same_city), c.known);
    EXPECT_EQ(same_city, c.same_city);
  }
}

// A failing read (the tables are gone) answers 0 or false and leaves the connection usable.
TEST_F(NoticesTest, FailedReadsAnswerZeroOrFalse) {
  AddNotice(1, 0, 0);
  // The awards table becomes a view with the single column a, so the name still exists but reads
  // of its columns and inserts into it fail.
  User("DROP TABLE vbx_noticelist; DROP TABLE vbx_activitylist; DROP TABLE vbx_integrationvalue; "
       "CREATE TABLE vbx_integrationvaluerecord_x (a); DROP TABLE vbx_integrationvaluerecord; "
       "CREATE VIEW vbx_integrationvaluerecord AS SELECT a FROM vbx_integrationvaluerecord_x");
  bool same_city = true;
  EXPECT_EQ(runner_.GetUnreadNoticeCount(), 0);
  EXPECT_FALSE(runner_.SetReadNotice(1));
  EXPECT_FALSE(runner_.HasActivity(1, 1, same_city));
  EXPECT_FALSE(same_city);
  EXPECT_EQ(runner_.GetOpenActivityStageIds(), std::nullopt);
  EXPECT_DOUBLE_EQ(runner_.GetIntegrationValue(3, 77), 0);
  EXPECT_FALSE(runner_.SaveIntegrationValue(3, 77, 1, 1));
  // Counting again over the same connection shows that the failed statements left nothing open
  // that blocks later work.
  User("CREATE TABLE vbx_noticelist (msgId INTEGER, title TEXT, isRead INTEGER, isDel INTEGER)");
  AddNotice(2, 0, 0);
  EXPECT_EQ(runner_.GetUnreadNoticeCount(), 1);
}

TEST_F(NoticesTest, SubmittingAStageMarksExactlyItsResultsReady) {
  // The values are unitId, objId and type. A stage's results carry the negated stage id, so stage
  // 7 is -7: the first two rows match, and the others differ in type, sign and activity.
  const char* rows[] = {"300, -7, 2", "300, -7, 2", "300, -7, 3", "300, 7, 2", "301, -7, 2"};
  for (const char* r : rows)
    User(std::string("INSERT INTO vbx_resultlist (resultUuid, unitId, objId, type, actionType, fraction, taskTime, "
                     "isLocalOnly, isReady, state, fileNo, isUploaded) VALUES ('u', ") +
         r + ", 0, 80, '', 1, 0, 0, 0, 0)");
  EXPECT_TRUE(runner_.SubmitActivityTask(300, 7, 2));
  EXPECT_EQ(UserRows("SELECT unitId, objId, type FROM vbx_resultlist WHERE isReady = 1"),
            (std::vector<std::vector<std::string>>{{"300", "-7", "2"}, {"300", "-7", "2"}}));
  EXPECT_TRUE(runner_.SubmitActivityTask(400, 1, 1)) << "no rows: still submitted";
  runner_.SetCurUserId(-1);
  EXPECT_FALSE(runner_.SubmitActivityTask(300, 7, 2));
}

}  // namespace
}  // namespace runner_test
