#include "vbxclient/voxbee/pages/homework/tests/homework_fixture.h"

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace homework_test {

HomeworkTest::HomeworkTest() : owned_runner_(std::make_unique<VbxRunner>()), runner_(*owned_runner_) {}

HomeworkTest::~HomeworkTest() = default;

void HomeworkTest::SetUp() {
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  kit::SetClockForTesting(&FixedNow);
  setenv("XDG_CONFIG_HOME", (app_ / "config").c_str(), 1);
  runner_.SetAppFolder(path::FsPath::FromSystem(app_.path()));
  runner_.SetCurUserId(kUser);
  runner_.SetCurUserOrderType(0);
  ASSERT_TRUE(runner_.GetUserDatabase()->isOpen());
}

void HomeworkTest::TearDown() {
  kit::SetClockForTesting(nullptr);
  runner_.SetCurUserId(-1);
}

void HomeworkTest::SetCurUserId(int user_id) { runner_.SetCurUserId(user_id); }
void HomeworkTest::SetCurUserOrderType(int order_type) { runner_.SetCurUserOrderType(order_type); }
void HomeworkTest::SetCurUserGradeName(const std::string& grade_name) { runner_.SetCurUserGradeName(grade_name); }
void HomeworkTest::SetCurUserCityId(const std::string& city_id) { runner_.SetCurUserCityId(city_id); }
void HomeworkTest::SetCurUserName(const std::string& name) { runner_.SetCurUserName(name); }
void HomeworkTest::SetCurUserClassName(const std::string& class_name) { runner_.SetCurUserClassName(class_name); }
void HomeworkTest::SetCurUserArea(const std::string& area) { runner_.SetCurUserArea(area); }
void HomeworkTest::SetVbxAccessToken(const std::string& token) { runner_.SetVbxAccessToken(token); }
void HomeworkTest::SetServerUrl(const std::string& url) { runner_.SetServerUrl(url); }
void HomeworkTest::SetSessionKey(int64_t key) { runner_.SetSessionKey(key); }
void HomeworkTest::SetAppFolder(const path::FsPath& folder) { runner_.SetAppFolder(folder); }
void HomeworkTest::SetLocalEngineReady(bool ready) { runner_.SetLocalEngineReady(ready); }

}  // namespace homework_test
