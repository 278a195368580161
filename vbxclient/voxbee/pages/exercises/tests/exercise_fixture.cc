/*
 * Adds a temp folder, the curl pool and the started service double to the base set-up, and reads
 * page data back as UTF-8, the encoding of the tests' literals.
 */
#include "vbxclient/voxbee/pages/exercises/tests/exercise_fixture.h"

#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace exercise_test {

void ExerciseTest::SetUp() {
  HomeworkTest::SetUp();
  std::filesystem::create_directories(app_ / "temp");
  runner::StartMainCurlPool();
  ASSERT_TRUE(service_.Start());
  runner::SetServerUrl(service_.BaseUrl());
}

std::string ExerciseTest::Data(const std::string& key) { return codepage::AnsiToUtf8(runner::HtmlTemplateData(key)); }

}  // namespace exercise_test
