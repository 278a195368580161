#include "vbxclient/voxbee/pages/contests/tests/task_fixture.h"

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace contest_task_test {

std::string ContestTaskTest::Stored(const std::string& key) { return AnsiToUtf8(runner_.GetHtmlTemplateData(key)); }

}  // namespace contest_task_test
