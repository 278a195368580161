#include "vbxclient/voxbee/pages/qbank/tests/qbank_fixture.h"

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace qbank_test {

void QbankTest::StartService() {
  ASSERT_TRUE(service_.Start());
  runner_.StartMainCurlPool();
  runner_.SetServerUrl(service_.BaseUrl());
  runner_.SetApiUrl(service_.BaseUrl());
  runner_.SetLoginUuid(kUuid);
  runner_.SetSessionKey(4242);
  service_.ExpectLoginUuid(kUuid);
}

}  // namespace qbank_test
