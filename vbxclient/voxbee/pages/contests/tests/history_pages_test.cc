#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/contests/tests/contest_fixture.h"

namespace contest_test {
namespace {

class History : public ContestTest {
 protected:
  // A vbx_activityhistorylist row ending at `end_ms`.
  void Past(int activity, int stage, const std::string& city, int belong, const std::string& end_ms,
            const std::string& more_columns = "", const std::string& more_values = "") {
    std::string quoted;
    for (char c : city) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    Sql("INSERT INTO vbx_activityhistorylist (activityId, stageId, cityId, name, startTime, endTime, activityType, "
        "status, isHome, isHot, belongType" + more_columns + ") VALUES (" + std::to_string(activity) + ", " +
        std::to_string(stage) + ", '" + quoted + "', 'Past " + std::to_string(stage) + "', '1704067200000', '" +
        end_ms + "', 0, 2, 0, 0, " + std::to_string(belong) + more_values + ");");
  }
  // Seconds of a local time as the date program reads it.
  static int64_t DateSeconds(const std::string& when) {
    return std::stoll(page_templates::RunCommand("date -d '" + when + "' +%s"));
  }
  static std::string Ms(int64_t seconds, int64_t plus_ms = 0) { return std::to_string(seconds * 1000 + plus_ms); }
  static std::string Stages(const rapidjson::Value& page) {
    std::string ids;
    for (const auto& r : Rows(page, "STAGE_INFO").GetArray()) ids += (ids.empty() ? "" : ",") + Var(r, "STAGE_ID");
    return ids;
  }
};

TEST_F(History, StagesOfTheYearOwnCityFirstLatestEndFirst) {
  const int64_t y2000 = DateSeconds("2000-01-01 00:00:00");
  const int64_t y2024 = DateSeconds("2024-01-01 00:00:00");
  const int64_t y2025 = DateSeconds("2025-01-01 00:00:00");
  ASSERT_EQ(y2000, 946656000);  // Shanghai
  Past(1, 11, "310100", 2, Ms(y2025, -1000));
  Past(1, 12, "320100", 2, Ms(y2024));
  Past(1, 13, "310100", 2, Ms(y2025));
  Past(1, 14, "310100", 2, Ms(y2024, 5000));
  Past(1, 15, "310100", 3, Ms(y2024, 5000));
  Past(2, 21, "310100", 2, Ms(y2000));
  Past(2, 22, "310100", 2, Ms(y2000, -1));
  Past(2, 23, "320100", 2, "999999999999");  // 2001-09-09, twelve digits
  Past(2, 24, "310100", 2, Ms(DateSeconds("2020-12-31 23:59:59")));
  Past(2, 25, "310100", 2, Ms(DateSeconds("2021-01-01 00:00:00")));
  struct Case {
    const char* query;
    const char* stages;
    const char* year;
  };
  const Case cases[] = {
      {"belongType=2", "11,14,12", "2024"},
      {"belongType=2&filterYear=", "11,14,12", "2024"},
      {"belongType=2&filterYear=2025", "13", "2025"},
      {"belongType=3&filterYear=2024", "15", "2024"},
      {"belongType=2&filterYear=2020", "24,21,23", "2020"},
      {"belongType=2&filterYear=2021", "25", "2021"},
      {"belongType=2&filterYear=2001", "23", "2001"},
      {"belongType=2&filterYear=abc", "", "0"},
      // Years beyond four digits are held at the last one the page shows, before any arithmetic.
      {"belongType=2&filterYear=2147483647", "", "9999"},
      {"belongType=2&filterYear=300000000", "", "9999"},
      {"belongType=2&filterYear=-2147483648", "", "0"},
      {"belongType=2&filterYear=-5", "", "0"},
  };
  for (const Case& c : cases) {
    auto page = Page("contestlist_history.tpl", "content_contestlist_history.tpl", c.query);
    EXPECT_EQ(Stages(page), c.stages) << c.query;
    EXPECT_EQ(Var(page, "FILTER_YEAR"), c.year) << c.query;
    const std::string first = std::string(c.stages).substr(0, std::string(c.stages).find(','));
    EXPECT_EQ(Var(page, "CUR_STAGE_ID"), first.empty() ? "-1" : first) << c.query;
  }
}

TEST_F(History, RowTextsCoversJoinFlagAndAQuotedCity) {
  SetCurUserCityId("31'0");
  const int64_t y2024 = DateSeconds("2024-01-01 00:00:00");
  Past(3, 31, "310100", 0, Ms(y2024, 1000), ", img, statusDesc, organizer",
       ", 'http://cdn.test/a/cover.png', '已结束', '区教育局'");
  Sql("UPDATE vbx_activityhistorylist SET isHot = 1 WHERE stageId = 31;");
  Past(3, 32, "31'0", 0, Ms(y2024, 500), ", img", ", 'img/other.png'");
  MakeImage("activity_img_dl/cover.png");
  Joined(3, 32);
  auto page = Page("contestlist_history.tpl", "content_contestlist_history.tpl", "filterYear=2024");
  const auto& rows = Rows(page, "STAGE_INFO");
  ASSERT_EQ(rows.Size(), 2u);
  EXPECT_EQ(Var(rows[0], "STAGE_ID"), "32");
  EXPECT_EQ(Var(rows[0], "STAGE_IS_JOINED"), "1");
  EXPECT_EQ(Var(rows[0], "STAGE_HAS_PIC"), "0");
  EXPECT_EQ(Var(rows[0], "STAGE_IMG_WEB"), "http://gate.test/img/other.png");
  EXPECT_EQ(Var(rows[1], "ACTIVITY_ID"), "3");
  EXPECT_EQ(Var(rows[1], "STAGE_STATUSDESC"), "已结束");
  EXPECT_EQ(Var(rows[1], "STAGE_ORGANIZER"), "区教育局");
  EXPECT_EQ(Var(rows[1], "STAGE_IS_HOT"), "1");
  EXPECT_EQ(Var(rows[1], "STAGE_TIMELINE"), "2024.01.1-2024.01.1");
  EXPECT_EQ(Var(rows[1], "STAGE_HAS_PIC"), "1");
  EXPECT_EQ(Var(rows[1], "STAGE_IMG_LOCAL"), "../activity_img_dl/cover.png");
  EXPECT_EQ(Var(rows[1], "STAGE_IMG_WEB"), "");
  EXPECT_EQ(Var(rows[1], "STAGE_IS_JOINED"), "0");

  SetCurUserId(-1);
  page = Page("contestlist_history.tpl", "content_contestlist_history.tpl", "filterYear=2024&belongType=5");
  EXPECT_EQ(Rows(page, "STAGE_INFO").Size(), 0u);
  EXPECT_EQ(Var(page, "CUR_STAGE_ID"), "-1");
  EXPECT_EQ(Var(page, "BELONG_TYPE"), "5");
}

TEST_F(History, DetailTextsAndActions) {
  Past(4, 41, "310100", 1, "1712190600000", ", activityType, url, description", ", 1, 'http://act/41', 'desc'");
  Past(4, 42, "310100", 1, "1712190600000", ", activityType, url", ", 0, 'http://act/42'");
  Sql("UPDATE vbx_activityhistorylist SET activityType = 1 WHERE stageId = 41;"
      "INSERT INTO vbx_activityhistorystageinfo (stageId, name, actionOneTitle, actionOneUrl, actionTwoTitle, "
      "actionTwoUrl) VALUES (41, 'n', '参赛', 'http://one/41', '排行', 'http://two/41'), "
      "(42, 'n', '参赛', 'http://one/42', '排行', 'http://two/42'), (43, 'n', '看看', 'http://one/43', '二', 'http://two/43');");
  Joined(4, 41);
  struct Case {
    const char* query;
    const char* name;
    const char* one_url;
    const char* one_title;
    const char* two_url;
    const char* two_title;
  };
  const Case cases[] = {
      {"activityId=4&stageId=41", "Past 41", "http://act/41", "参赛", "", ""},
      {"activityId=4&stageId=42", "Past 42", "http://one/42", "参赛", "http://two/42", "排行"},
      {"activityId=4&stageId=43", "", "", "看看", "", ""},
      {"activityId=4&stageId=44", "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    auto page = Page("contestdetail_history.tpl", "content_contestdetail_history.tpl", c.query);
    EXPECT_EQ(Var(page, "STAGE_NAME"), c.name) << c.query;
    EXPECT_EQ(Var(page, "ACTION_ONE_URL"), c.one_url) << c.query;
    EXPECT_EQ(Var(page, "ACTION_ONE_TITLE"), c.one_title) << c.query;
    EXPECT_EQ(Var(page, "ACTION_TWO_URL"), c.two_url) << c.query;
    EXPECT_EQ(Var(page, "ACTION_TWO_TITLE"), c.two_title) << c.query;
  }
  auto page = Page("contestdetail_history.tpl", "content_contestdetail_history.tpl", "activityId=4&stageId=41");
  EXPECT_EQ(Var(page, "STAGE_STAGEDESC"), "desc");
  EXPECT_EQ(Var(page, "STATE_BELONG_TYPE"), "1");
  EXPECT_EQ(Var(page, "STAGE_IS_JOINED"), "1");
  EXPECT_EQ(Var(page, "STAGE_TIMELINE"), "2024.01.1-2024.04.4");
  EXPECT_EQ(Var(page, "STAGE_HAS_PIC"), "0");
  EXPECT_EQ(Var(page, "STAGE_ID"), "41");
  EXPECT_EQ(Var(page, "ACTIVITY_ID"), "4");
  EXPECT_EQ(Html("contestdetail_history.tpl", "content_contestdetail_history.tpl", "activityId=-1&stageId=41"), "");
  EXPECT_EQ(Html("contestdetail_history.tpl", "content_contestdetail_history.tpl", "activityId=4&stageId=-41"), "");
  SetCurUserId(-1);
  page = Page("contestdetail_history.tpl", "content_contestdetail_history.tpl", "activityId=4&stageId=41");
  EXPECT_EQ(Var(page, "STAGE_NAME"), "");
  EXPECT_EQ(Var(page, "ACTION_ONE_TITLE"), "");
  EXPECT_EQ(Var(page, "STAGE_ID"), "41");
}

}  // namespace
}  // namespace contest_test
