/*
 * Renders the page shown after login and checks its variables, with the page's clock held at one
 * moment and a local test service answering its requests. The fixture starts that service, points
 * the runner at it and installs the new-test counter; a test then seeds its rows, sets the
 * service's reply and renders the template. Two clocks are in play: the held one drives the dates
 * and the week's chart, the real one the task counts.
 */
#include <gtest/gtest.h>

#include "testing/school_service/school_service.h"
#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/qytk_count.h"

namespace homework_test {
namespace {

constexpr char kNewTests[] = "vbxGate/api/data/test/getNewTestCount";

// 2024-01-03 10:00 in Shanghai: the week's first slots lie in the previous year.
int64_t ThirdOfJanuary() { return 1704247200; }

class AfterLogin : public HomeworkTest {
 protected:
  // Start has to come before the two BaseUrl calls, as the server and API addresses must name the
  // running service. If it fails, the ASSERT leaves SetUp and the test body does not run.
  void SetUp() override {
    HomeworkTest::SetUp();
    kit::SetClockForTesting(&ThirdOfJanuary);
    std::filesystem::create_directories(app_ / "temp");
    runner::StartMainCurlPool();
    ASSERT_TRUE(service_.Start());
    SetServerUrl(service_.BaseUrl());
    runner::SetApiUrl(service_.BaseUrl());
    SetSessionKey(4242);
    SetVbxAccessToken("tok");
    InstallNewTestCounter(runner_.get());
  }
  void TearDown() override {
    service_.Stop();
    HomeworkTest::TearDown();
  }
  school_service::SchoolService service_;
};

// A day of "20240103" is stored as 20240103101010. With the default type and obj the chart counts
// the row; type 91 or obj 5 makes one that it leaves out.
std::string Result(const std::string& day, double fraction, int type = 1, int obj = 0) {
  return "INSERT INTO vbx_resultlist(resultUuid,objId,unitId,type,actionType,fraction,taskTime,isLocalOnly,isReady,"
         "state,fileNo,isUploaded) VALUES('r'," + std::to_string(obj) + ",1," + std::to_string(type) + ",0," +
         std::to_string(fraction) + ",'" + day + "101010',0,1,0,0,0);";
}

TEST_F(AfterLogin, DatesCountsTheWeeksChartAndNewTests) {
  // The runner counts the tasks against its own clock: one open, one overdue, one submitted.
  auto real = [](int64_t offset) {
    std::time_t t = std::time(nullptr) + offset;
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0, hence the additions.
    return FormatTimestamp14(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  };
  Sql("INSERT INTO vbx_tasklist(taskId,ftime,etime,isSubmit,taskType) VALUES(1,'a','" + real(3600) +
      "',0,1),(2,'a','" + real(-3600) + "',0,1),(3,'a','" + real(3600) + "',1,1);" +
      Result("20240103", 80) + Result("20240103", 91) + Result("20240102", 79.96) + Result("20231228", 50) +
      Result("20231227", 99) + Result("20240101", 95, 91) + Result("20240101", 0) + Result("20240101", 70, 1, 5));
  service_.SetReplyBody(kNewTests, R"({"code":0,"data":{"newTestCount":3}})");
  auto page = Page("afterlogin.tpl", "main_afterlogin.tpl");
  EXPECT_EQ(Var(page, "YEAR"), "2024");
  EXPECT_EQ(Var(page, "MONTH"), "1");
  EXPECT_EQ(Var(page, "DAY"), "3");
  EXPECT_EQ(Var(page, "TODO_NUM"), "1");
  EXPECT_EQ(Var(page, "UNFINISH_NUM"), "1");
  EXPECT_EQ(Var(page, "SESSION_KEY"), "4242");
  EXPECT_EQ(Var(page, "VBX_ACCESSTOKEN"), "tok");
  // (80 + 91) / 2 = 85.5.
  EXPECT_EQ(Var(page, "DAY7_SCORE"), "85.5");
  // 79.96 shown with one decimal.
  EXPECT_EQ(Var(page, "DAY6_SCORE"), "80.0");
  EXPECT_EQ(Var(page, "DAY5_SCORE"), "0.0");  // only type 91, a zero and another task's result
  EXPECT_EQ(Var(page, "DAY1_SCORE"), "50.0");
  // The four rows behind the chart: 80, 91, 79.96 and 50. The 99 of 27 December lies one day
  // before the first slot.
  EXPECT_EQ(Var(page, "CJFX_NUM"), "4");
  EXPECT_EQ(Var(page, "CJFX_SCORE"), "85.5");
  EXPECT_EQ(Var(page, "HAS_TRAIN_RECORD"), "1");
  EXPECT_EQ(Var(page, "HAS_EXAMINATION"), "1");
  // Labels against the date program, in the same zone.
  for (int slot = 1; slot <= 7; ++slot) {
    // Slot 7 is the held day and slot 1 lies six days back. The command's output ends in a
    // newline, so one is added to the page's label.
    const std::string label = page_templates::RunCommand(
        "TZ=Asia/Shanghai date -d @" + std::to_string(ThirdOfJanuary() - (7 - slot) * 86400) + " +%-m月%-d日");
    EXPECT_EQ(Var(page, ("DAY" + std::to_string(slot) + "_DATE").c_str()) + "\n", label) << slot;
  }
  EXPECT_EQ(Var(page, "DAY1_DATE"), "12月28日");
  EXPECT_EQ(Var(page, "DAY7_DATE"), "1月3日");
  EXPECT_EQ(service_.RequestsTo(kNewTests).size(), 1u);

  service_.SetReplyBody(kNewTests, R"({"code":0,"data":{"newTestCount":0}})");
  EXPECT_EQ(Var(Page("afterlogin.tpl", "main_afterlogin.tpl"), "HAS_EXAMINATION"), "0");
}

TEST_F(AfterLogin, NoDatabaseShowsZerosAndStillTheDates) {
  SetCurUserId(-1);
  // A reply with a failure code and no data must read as no new tests.
  service_.SetReplyBody(kNewTests, R"({"code":1})");
  auto page = Page("afterlogin.tpl", "main_afterlogin.tpl");
  EXPECT_EQ(Var(page, "TODO_NUM"), "0");
  EXPECT_EQ(Var(page, "UNFINISH_NUM"), "0");
  EXPECT_EQ(Var(page, "DAY4_SCORE"), "0.0");
  EXPECT_EQ(Var(page, "CJFX_SCORE"), "0.0");
  EXPECT_EQ(Var(page, "HAS_TRAIN_RECORD"), "0");
  EXPECT_EQ(Var(page, "HAS_EXAMINATION"), "0");
  EXPECT_EQ(Var(page, "DAY4_DATE"), "12月31日");
}

}  // namespace
}  // namespace homework_test
