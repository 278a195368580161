#include "vbxclient/voxbee/web/tests/web_test_env.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

// Settings and protected passwords live in a folder of the test run, not the user's.
class SettingsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/vbx_web_home_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    setenv("XDG_CONFIG_HOME", home_.c_str(), 1);
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home_.c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

 private:
  std::string home_;
};

const auto* const g_settings = ::testing::AddGlobalTestEnvironment(new SettingsEnvironment);

}  // namespace

void WebTest::SetUp() {
  char pattern[] = "/tmp/vbx_web_app_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  app_dir_ = pattern;
  ASSERT_EQ(mkdir((app_dir_ + "/temp").c_str(), 0700), 0);
  runner_ = std::make_unique<VbxRunner>();
  runner_->SetAppDir(app_dir_);
  runner_->StartMainCurlPool();
  ASSERT_TRUE(service_.Start());
  runner_->SetServerUrl(service_.BaseUrl());
  runner_->SetApiUrl(service_.BaseUrl());
}

void WebTest::TearDown() {
  service_.Stop();
  if (expect_no_problems_) {
    EXPECT_THAT(service_.Problems(), ::testing::IsEmpty());
  }
  runner_.reset();
  std::filesystem::remove_all(app_dir_);
}

int WebTest::TempFileCount() const {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(app_dir_ + "/temp")) ++count;
  return count;
}
