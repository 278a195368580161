/*
 * Sets the common starting state of the contest tests, choosing the contest templates before the
 * base set-up and the runner's user and server settings after it.
 */
#include "vbxclient/voxbee/pages/contests/tests/contest_fixture.h"

#include "vbxclient/voxbee/runner/activities.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace contest_test {

void ContestTest::SetUp() {
  fixtures_ = "contests";
  HomeworkTest::SetUp();
  runner::SetCurUserCityId("310100");
  runner::SetCurUserGradeName("七年级");
  runner::SetServerUrl("http://gate.test/");
  runner::SetActivityEventHosts("act.test", "act2.test");
}

}  // namespace contest_test
