// The runner's messages to the companion as the pages send them, for callers that need nothing
// else of the runner; the process's runner (VbxRunner::Get) answers, see its Messages to the exam
// guard companion section.
#pragma once

#include <string>

namespace runner {

// Sends the message to the companion now (VbxRunner::DeliverExamMessage); true when the
// companion took it, false without a runner.
bool DeliverExamMessage(int msg_id, std::string text);

}  // namespace runner
