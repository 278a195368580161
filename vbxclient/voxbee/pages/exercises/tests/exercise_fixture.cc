#include "vbxclient/voxbee/pages/exercises/tests/exercise_fixture.h"

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace exercise_test {

void ExerciseTest::SetUp() {
  HomeworkTest::SetUp();
  std::filesystem::create_directories(app_ / "temp");
  runner_.StartMainCurlPool();
  ASSERT_TRUE(service_.Start());
  runner_.SetServerUrl(service_.BaseUrl());
}

std::string ExerciseTest::Data(const std::string& key) {
  return codepage::AnsiToUtf8(runner_.GetHtmlTemplateData(key));
}

}  // namespace exercise_test
