#include "vbxclient/voxbee/web/tests/web_test_env.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/tests/service_request_env.h"

namespace {

// Settings and protected passwords live in a folder of the test run, not the user's.
class SettingsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<vbx_fixtures::TempDir>("vbx_web_home");
    const char* home = home_->path().c_str();
    setenv("XDG_CONFIG_HOME", home, 1);
    setenv("XDG_DATA_HOME", home, 1);
    setenv("HOME", home, 1);
    setenv("XDG_RUNTIME_DIR", home, 1);
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<vbx_fixtures::TempDir> home_;
};

const auto* const g_settings = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment);

}  // namespace

WebTest::WebTest() = default;

WebTest::~WebTest() = default;

void WebTest::SetUp() {
  app_temp_ = std::make_unique<vbx_fixtures::TempDir>("vbx_web_app");
  app_dir_ = app_temp_->path();
  ASSERT_EQ(mkdir((app_dir_ + "/temp").c_str(), 0700), 0);
  instance_ = std::make_unique<runner::Instance>();
  runner_ = &instance_->get();
  instance_->SetAppFolder(path::FsPath::FromSystem(app_dir_));
  runner::StartMainCurlPool();
  ASSERT_TRUE(service_.Start());
  runner::SetServerUrl(service_.BaseUrl());
  runner::SetApiUrl(service_.BaseUrl());
}

void WebTest::TearDown() {
  service_.Stop();
  if (expect_no_problems_) {
    EXPECT_THAT(service_.Problems(), ::testing::IsEmpty());
  }
  runner_ = nullptr;
  instance_.reset();
  app_temp_.reset();
}

int WebTest::TempFileCount() const {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(app_dir_ + "/temp")) ++count;
  return count;
}

void ServiceRequestTest::SetUp() {
  WebTest::SetUp();
  runner::SetActUrl(service_.BaseUrl());
  runner::SetLegacyListServerUrl(service_.BaseUrl());
  runner::SetVbxAccessToken("VBXTOKEN123");
  runner::SetAccessToken("ACCESS456");
  runner::SetLoginUuid(kLoginUuid);
  service_.ExpectLoginUuid(kLoginUuid);
  runner::SetCurrentUserId(10086);
}
