/*
 * Checks the raw read and the once-per-process accessors against a settings file in a temporary
 * folder. The accessors' kept values outlive a test, so their checks sit in a single test that
 * writes the file before the first call; a second test using them in the same process would see
 * the values kept here.
 */
#include "platform/registry/registry.h"
#include "testing/fixtures/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.path();
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    mkdir((dir_ + "/VbxTest").c_str(), 0700);
  }
  // Opening the stream truncates the file, so each call replaces all earlier settings.
  void Write(const std::string& text) {
    std::ofstream(registry::SettingsFilePath(), std::ios::binary) << text;
  }
  vbx_fixtures::TempDir temp_{"registry_test"};
  std::string dir_;
};

TEST_F(RegistryTest, ReadsValuesOfTheSettingsFile) {
  EXPECT_EQ(ReadVbxTestRegValue("ServerUrl"), "") << "no file";
  // Covers both line ends, a second '=' inside a value, and the length limit from both sides: 255
  // units pass, 300 do not.
  Write("ServerUrl=http://127.0.0.1:81/x\r\nEmpty=\nName=a=b\nGrade=\xE4\xB8\x89\n" "Long=" +
        std::string(300, 'a') + "\nEdge=" + std::string(255, 'b') + "\n");
  struct Case {
    const char* name;
    std::string want;
  } cases[] = {
      {"ServerUrl", "http://127.0.0.1:81/x"},
      {"Empty", ""},
      {"Name", "a=b"},
      {"Grade", "\xC8\xFD"},  // GBK of the character
      {"Long", ""},           // longer than the value buffer: missing
      {"Edge", std::string(255, 'b')},
      {"Missing", ""},
      {"serverurl", ""},  // names are compared exactly
  };
  for (const Case& c : cases) EXPECT_EQ(ReadVbxTestRegValue(c.name), c.want) << c.name;
}

TEST_F(RegistryTest, AccessorsReadOnceAndApplyDefaults) {
  // An empty ServerUrl and an absent ActUrl must both end in the default, and "TRUE" must not
  // count as "true".
  Write("ServerUrl=\nApiUrl=http://127.0.0.1:9/api\nDebug=TRUE\nOssEndpointHost=oss.local\n");
  EXPECT_EQ(ReadServerUrlSetting(), registry::kDefaultServerUrl);
  EXPECT_EQ(ReadApiUrlSetting(), "http://127.0.0.1:9/api") << "used as stored, no slash added";
  EXPECT_EQ(ReadActUrlSetting(), registry::kDefaultActUrl);
  EXPECT_FALSE(ReadDebugSetting());
  EXPECT_EQ(ReadOssEndpointHostSetting(), "oss.local");
  EXPECT_EQ(ReadStudyLogUrlSetting(), registry::kDefaultStudyLogUrl);

  // Every value changes on disk, yet the accessors must repeat their first answers, the defaults
  // included.
  Write("ServerUrl=http://changed/\nApiUrl=http://changed/\nDebug=true\nOssEndpointHost=x\n");
  EXPECT_EQ(ReadServerUrlSetting(), registry::kDefaultServerUrl);
  EXPECT_EQ(ReadApiUrlSetting(), "http://127.0.0.1:9/api");
  EXPECT_FALSE(ReadDebugSetting());
  EXPECT_EQ(ReadOssEndpointHostSetting(), "oss.local");
  EXPECT_EQ(ReadVbxTestRegValue("ApiUrl"), "http://changed/") << "the raw read is not kept";
}

}  // namespace
