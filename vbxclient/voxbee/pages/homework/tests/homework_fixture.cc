/*
 * Puts the process-wide runner, clock and time zone into a known state before each homework page
 * test and offers setters for the profile values that the pages read. SetUp fixes the zone and the
 * clock, points the runner at the scratch folder and selects user 7; TearDown undoes the clock and
 * the user. The setters forward straight to the runner, so a value can be changed between two
 * renderings.
 */
#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"

#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace homework_test {

HomeworkTest::HomeworkTest() = default;

HomeworkTest::~HomeworkTest() = default;

void HomeworkTest::SetUp() {
  setenv("TZ", "Asia/Shanghai", 1);
  // Stamp uses localtime_r, which need not reread TZ, so the new zone is applied here.
  tzset();
  kit::SetClockForTesting(&FixedNow);
  setenv("XDG_CONFIG_HOME", (app_ / "config").c_str(), 1);
  runner_.SetAppFolder(path::FsPath::FromSystem(app_.path()));
  runner::SetCurrentUserId(kUser);
  runner::SetCurUserOrderType(0);
  // Needs the folder and the user id set above; a fatal failure here keeps gtest from running the
  // test body.
  ASSERT_TRUE(runner::UserDatabase()->isOpen());
}

void HomeworkTest::TearDown() {
  kit::SetClockForTesting(nullptr);
  runner::SetCurrentUserId(-1);
}

void HomeworkTest::SetCurUserId(int user_id) { runner::SetCurrentUserId(user_id); }
void HomeworkTest::SetCurUserOrderType(int order_type) { runner::SetCurUserOrderType(order_type); }
void HomeworkTest::SetCurUserGradeName(const std::string& grade_name) { runner::SetCurUserGradeName(grade_name); }
void HomeworkTest::SetCurUserCityId(const std::string& city_id) { runner::SetCurUserCityId(city_id); }
void HomeworkTest::SetCurUserName(const std::string& name) { runner::SetCurUserName(name); }
void HomeworkTest::SetCurUserClassName(const std::string& class_name) { runner::SetCurUserClassName(class_name); }
void HomeworkTest::SetCurUserArea(const std::string& area) { runner::SetCurUserArea(area); }
void HomeworkTest::SetVbxAccessToken(const std::string& token) { runner::SetVbxAccessToken(token); }
void HomeworkTest::SetServerUrl(const std::string& url) { runner::SetServerUrl(url); }
void HomeworkTest::SetSessionKey(int64_t key) { runner::SetSessionKey(key); }
void HomeworkTest::SetAppFolder(const path::FsPath& folder) { runner_.SetAppFolder(folder); }
void HomeworkTest::SetLocalEngineReady(bool ready) { runner::SetLocalEngineReady(ready); }

}  // namespace homework_test
