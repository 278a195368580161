/*
 * Starts the school-service double before pointing the runner's server and API addresses at it,
 * then gives both sides the same login id.
 */
#include "vbxclient/voxbee/pages/qbank/tests/qbank_fixture.h"

#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace qbank_test {

void QbankTest::StartService() {
  ASSERT_TRUE(service_.Start());
  runner::StartMainCurlPool();
  runner::SetServerUrl(service_.BaseUrl());
  runner::SetApiUrl(service_.BaseUrl());
  runner::SetLoginUuid(kUuid);
  runner::SetSessionKey(4242);
  service_.ExpectLoginUuid(kUuid);
}

}  // namespace qbank_test
