#include "vbxclient/voxbee/pages/catalogs/tests/catalog_fixture.h"

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace catalog_test {

void CatalogTest::SetUp() {
  fixtures_ = "catalogs";
  HomeworkTest::SetUp();
  ASSERT_TRUE(runner_.GetSysDatabase()->isOpen());
  SysSql(
      "INSERT INTO vbx_user (userId, username) VALUES (7, 'pupil');"
      "INSERT INTO vbx_user_ext (userId) VALUES (7);");
  std::filesystem::create_directories(app_ / "temp");
  ASSERT_TRUE(service_.Start());
  runner_.StartMainCurlPool();
  runner_.SetServerUrl(service_.BaseUrl());
  runner_.SetLoginUuid(kUuid);
  service_.ExpectLoginUuid(kUuid);
}

}  // namespace catalog_test
