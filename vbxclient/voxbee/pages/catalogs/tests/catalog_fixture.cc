/*
 * Brings up what the catalog page tests share: a seeded user 7, a temp folder and a running
 * service double.
 */
#include "vbxclient/voxbee/pages/catalogs/tests/catalog_fixture.h"

#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace catalog_test {

void CatalogTest::SetUp() {
  fixtures_ = "catalogs";
  HomeworkTest::SetUp();
  ASSERT_TRUE(runner::SysDatabase()->isOpen());
  SysSql(
      "INSERT INTO vbx_user (userId, username) VALUES (7, 'pupil');"
      "INSERT INTO vbx_user_ext (userId) VALUES (7);");
  std::filesystem::create_directories(app_ / "temp");
  ASSERT_TRUE(service_.Start());
  runner::StartMainCurlPool();
  runner::SetServerUrl(service_.BaseUrl());
  // Client and double get the same uuid, so the requests carry the one the double expects.
  runner::SetLoginUuid(kUuid);
  service_.ExpectLoginUuid(kUuid);
}

}  // namespace catalog_test
