// What the narrow runner headers' functions share: the process's runner answers through one of
// its members, the fallback without a runner. For the door sources of runner/ only.
#pragma once

#include <utility>

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace runner {

template <typename R, typename Member, typename... Args>
R Answer(R fallback, Member member, Args&&... args) {
  VbxRunner* runner = VbxRunner::Get();
  return runner != nullptr ? R((runner->*member)(std::forward<Args>(args)...)) : fallback;
}

template <typename Member, typename... Args>
void Tell(Member member, Args&&... args) {
  if (VbxRunner* runner = VbxRunner::Get()) (runner->*member)(std::forward<Args>(args)...);
}

}  // namespace runner
