#include <string>

#include "vbxclient/voxbee/runner/tests/page_ops_fixture.h"

namespace runner_test {
namespace {

using UnitZipTest = PageOpsTest;

TEST_F(UnitZipTest, TextbookTypesAreAlwaysReadyOthersOnceAdded) {
  EXPECT_TRUE(runner_.IsUnitZipFileReady(0, 5));
  EXPECT_TRUE(runner_.IsUnitZipFileReady(1, 5));
  EXPECT_FALSE(runner_.IsUnitZipFileReady(4, 5));
  runner_.AddUnitZipFile(4, 5);
  EXPECT_TRUE(runner_.IsUnitZipFileReady(4, 5));
  EXPECT_FALSE(runner_.IsUnitZipFileReady(5, 4));
  runner_.ClearUnitZipFileMap();
  EXPECT_FALSE(runner_.IsUnitZipFileReady(4, 5));
  EXPECT_TRUE(runner_.IsUnitZipFileReady(1, 5));
}

TEST_F(UnitZipTest, SentencePackageCountsOnlyWithItsSentenceData) {
  runner_.AddUnitZipFile(131, 8);
  EXPECT_FALSE(runner_.IsUnitZipFileReady(131, 8));
  WriteFile("unit_zip_dl/131/8/allSen.dat", "x");
  runner_.AddUnitZipFile(131, 8);
  EXPECT_TRUE(runner_.IsUnitZipFileReady(131, 8));
}

TEST_F(UnitZipTest, ResourceHostPrefersTheObjectStorageHost) {
  runner_.SetServerUrl("http://server/");
  EXPECT_EQ(runner_.GetResourceHost(), "http://server/");
  runner_.SetOssInfo("id", "key", "bucket", "https://oss/");
  EXPECT_EQ(runner_.GetResourceHost(), "https://oss/");
  EXPECT_EQ(runner_.GetOssInfo().bucketName, "bucket");
}

}  // namespace
}  // namespace runner_test
