// The companion-message door: the process's runner answers.
#include "vbxclient/voxbee/runner/exam_messages.h"

#include <utility>

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

bool DeliverExamMessage(int msg_id, std::string text) {
  return Answer(false, &VbxRunner::DeliverExamMessage, msg_id, std::move(text));
}

}  // namespace runner
