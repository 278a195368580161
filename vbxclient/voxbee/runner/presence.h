// Whether the process has a runner, for the callers of the narrow runner headers that do
// something else (or nothing) without one.
#pragma once

namespace runner {

bool Present();

}  // namespace runner
