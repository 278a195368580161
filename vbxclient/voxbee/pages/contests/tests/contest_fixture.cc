#include "vbxclient/voxbee/pages/contests/tests/contest_fixture.h"

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace contest_test {

void ContestTest::SetUp() {
  fixtures_ = "contests";
  HomeworkTest::SetUp();
  runner_.SetCurUserCityId("310100");
  runner_.SetCurUserGradeName("七年级");
  runner_.SetServerUrl("http://gate.test/");
  runner_.SetActivityEventHosts("act.test", "act2.test");
}

}  // namespace contest_test
