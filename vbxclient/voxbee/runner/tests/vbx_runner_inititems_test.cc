#include <string>

#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"

namespace runner_test {
namespace {

class InitItemsTest : public PageOpsTest {
 protected:
  void SetUp() override {
    PageOpsTest::SetUp();
    Login(5);
  }
  std::string Count(const std::string& item) {
    return UserValue("SELECT count(*) FROM vbx_initializeInfo WHERE initItem = '" + item + "'");
  }
  std::string ValueOf(const std::string& item) {
    return UserValue("SELECT initValue FROM vbx_initializeInfo WHERE initItem = '" + item + "'");
  }
};

// A one-time hint: its test answers true until its add has stored a row.
struct Hint {
  const char* item;
  bool (VbxRunner::*is_show)();
  bool (VbxRunner::*already)();
};

const Hint kHints[] = {
    {"showListentestTips", &VbxRunner::IsShowListentestTips, &VbxRunner::AlreadyShowListentestTips},
    {"showTestHistoryTips", &VbxRunner::IsShowTestHistoryTips, &VbxRunner::AlreadyShowTestHistoryTips},
    {"showTestVoiceTips", &VbxRunner::IsShowTestVoiceTips, &VbxRunner::AlreadyShowTestVoiceTips},
};

TEST_F(InitItemsTest, HintsShowUntilSeenAndEveryAddAddsARow) {
  for (const Hint& h : kHints) {
    SCOPED_TRACE(h.item);
    EXPECT_TRUE((runner_.*h.is_show)());
    EXPECT_TRUE((runner_.*h.already)());
    EXPECT_FALSE((runner_.*h.is_show)());
    EXPECT_TRUE((runner_.*h.already)());
    EXPECT_EQ(Count(h.item), "2");
    EXPECT_EQ(UserValue(std::string("SELECT DISTINCT initValue FROM vbx_initializeInfo WHERE initItem = '") +
                        h.item + "'"),
              "true");
  }
}

TEST_F(InitItemsTest, FlagsWithoutReaderAreStoredUnderTheirNames) {
  EXPECT_TRUE(runner_.AlreadyShowAnswerTips());
  EXPECT_TRUE(runner_.AlreadyShowQytkOperationTip());
  EXPECT_TRUE(runner_.AlreadyOnceExitTest(15, 7));
  EXPECT_TRUE(runner_.AlreadyOnceExitTest(-2, 0));
  EXPECT_EQ(Count("showAnswerTips"), "1");
  EXPECT_EQ(Count("showTestOperationTip"), "1");
  EXPECT_EQ(Count("testOnceExit15paperId7"), "1");
  EXPECT_EQ(Count("testOnceExit-2paperId0"), "1");
}

TEST_F(InitItemsTest, AddOnceItemsAreStoredOnceAndFoundByTheirWholeName) {
  EXPECT_FALSE(runner_.IsShowTestingJump(15));
  EXPECT_TRUE(runner_.AlreadyTestingOnce(15));
  EXPECT_TRUE(runner_.AlreadyTestingOnce(15));
  EXPECT_EQ(Count("testingJump15"), "1");
  EXPECT_TRUE(runner_.IsShowTestingJump(15));
  EXPECT_FALSE(runner_.IsShowTestingJump(16));
  EXPECT_FALSE(runner_.IsShowTestingJump(150));
  EXPECT_FALSE(runner_.IsShowTestingJump(1));

  EXPECT_TRUE(runner_.IsShowPrizeNewIcon());
  EXPECT_TRUE(runner_.AlreadyShowPrizeNewIcon());
  EXPECT_TRUE(runner_.AlreadyShowPrizeNewIcon());
  EXPECT_FALSE(runner_.IsShowPrizeNewIcon());
  EXPECT_EQ(Count("ShowPrizeNewIcon"), "1");

  EXPECT_FALSE(runner_.IsUserJoined(3, 12));
  EXPECT_TRUE(runner_.SetUserJoined(3, 12));
  EXPECT_TRUE(runner_.SetUserJoined(3, 12));
  EXPECT_EQ(Count("joinActivity3,12"), "1");
  EXPECT_TRUE(runner_.IsUserJoined(3, 12));
  EXPECT_FALSE(runner_.IsUserJoined(31, 2));
}

TEST_F(InitItemsTest, TrainingCountsAddUpPerUnit) {
  struct Step {
    int unit;
    int done;
    int expected;
  };
  const Step steps[] = {{1203, 2, 2}, {1203, 3, 5}, {1204, 1, 1}, {12, 1, 1}, {1203, 0, 5}, {1203, -7, -2}};
  for (const Step& s : steps) {
    EXPECT_EQ(runner_.AddTrainSpecial(s.unit, s.done), s.expected) << s.unit << " + " << s.done;
  }
  EXPECT_EQ(ValueOf("trainSpecial1203"), "-2");
  EXPECT_EQ(ValueOf("trainSpecial1204"), "1");
  EXPECT_EQ(ValueOf("trainSpecial12"), "1");
}

TEST_F(InitItemsTest, StoredTrainingCountIsReadAsAtoiReadsIt) {
  const std::pair<const char*, int> cases[] = {{"u", 4}, {"  12abc", 16}, {"-3", 1}, {"", 4}};
  for (const auto& [stored, expected] : cases) {
    User(std::string("DELETE FROM vbx_initializeInfo; INSERT INTO vbx_initializeInfo (initItem, initValue) "
                     "VALUES ('trainSpecial9', '") + stored + "')");
    EXPECT_EQ(runner_.AddTrainSpecial(9, 4), expected) << stored;
    EXPECT_EQ(ValueOf("trainSpecial9"), std::to_string(expected));
  }
}

TEST_F(InitItemsTest, MenuTextIsCachedUnchangedInOneRow) {
  std::string menu = "it's {\"menu\":[\"a\\\"b\"]} " + Gbk(L"菜单");
  std::string out = "untouched";
  EXPECT_FALSE(runner_.GetMenuString(out));
  EXPECT_EQ(out, "untouched");
  runner_.SetMenuString("first");
  runner_.SetMenuString(menu);
  EXPECT_TRUE(runner_.GetMenuString(out));
  EXPECT_EQ(out, menu);
  EXPECT_EQ(Count("menuString"), "1");
}

TEST_F(InitItemsTest, MissingTableIsCreatedAndReadsAsEmpty) {
  User("DROP TABLE vbx_initializeInfo");
  EXPECT_TRUE(runner_.IsShowListentestTips());
  EXPECT_FALSE(runner_.IsUserJoined(1, 1));
  EXPECT_EQ(UserValue("SELECT count(*) FROM sqlite_master WHERE name = 'vbx_initializeInfo'"), "1");
}

TEST_F(InitItemsTest, WithoutUserEveryOperationGivesItsClosedResultAndMakesNoFile) {
  runner_.SetCurUserId(-1);
  std::string out = "untouched";
  EXPECT_FALSE(runner_.GetMenuString(out));
  EXPECT_EQ(out, "untouched");
  runner_.SetMenuString("x");
  EXPECT_EQ(runner_.AddTrainSpecial(1, 3), 3);
  for (const Hint& h : kHints) {
    EXPECT_FALSE((runner_.*h.is_show)()) << h.item;
    EXPECT_FALSE((runner_.*h.already)()) << h.item;
  }
  EXPECT_FALSE(runner_.AlreadyShowAnswerTips());
  EXPECT_FALSE(runner_.IsShowPrizeNewIcon());
  EXPECT_FALSE(runner_.AlreadyShowPrizeNewIcon());
  EXPECT_FALSE(runner_.AlreadyTestingOnce(1));
  EXPECT_FALSE(runner_.SetUserJoined(1, 1));
  EXPECT_FALSE(fs::exists(dir_ / "-1.db"));
  EXPECT_FALSE(fs::exists(dir_ / "0.db"));
}

}  // namespace
}  // namespace runner_test
