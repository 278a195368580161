/*
 * Stored page data is in the ANSI code page and is converted here for comparison with UTF-8
 * literals.
 */
#include "vbxclient/voxbee/pages/contests/tests/task_fixture.h"

#include "vbxclient/voxbee/runner/pages.h"

namespace contest_task_test {

std::string ContestTaskTest::Stored(const std::string& key) { return AnsiToUtf8(runner::HtmlTemplateData(key)); }

}  // namespace contest_task_test
