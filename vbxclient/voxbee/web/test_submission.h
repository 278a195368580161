// A finished test's answer sheet attached to its score row and the test submitted to the service.
#pragma once

#include <string>

class VbxRunner;

// The sheet goes onto the test's one score row that has none yet (a non-empty answer only) and
// the test is submitted: true when the service took it. Without such a row, true when the sheet
// was attached and submitted before. Blocks its caller for the request.
bool UpdateAnswerStr(VbxRunner& runner, int test_id, int paper_id, const std::string& answer,
                     const std::string& result_content);
