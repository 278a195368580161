// What the homework pages share: the clock they read, a task's open-or-over state, the unit
// entries of a task's unit list and the constant names of picture-book actions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

// Seconds since 1970 now; tests replace the clock (null restores the system clock).
int64_t Now();
void SetClockForTesting(int64_t (*now)());
// Now as the runner's local time text read back into local seconds (ParseTimestamp14).
int64_t NowLocalSeconds();

enum class TaskState { kNeither, kOpen, kOver };
// Open while not submitted and the 14-digit deadline is now or later (to the second); over when
// submitted or the deadline lies before now; neither when the deadline is not a 14-digit stamp.
TaskState TaskStateAt(std::string_view etime, bool submitted, int64_t now);

// UnitActionNames, UTF-8, by a picture-book unit's actionType 0 to 7; "" outside.
std::string_view UnitActionName(int action_type);

// "[未命名]" (UTF-8).
inline constexpr char kUnnamed[] = "[未命名]";

// The content rule of the homework lists: empty becomes "[未命名]", one blank becomes `name`.
std::string DisplayContent(const std::string& content, const std::string& name);
// The text, or "[未命名]" when it is empty.
inline std::string OrUnnamed(const std::string& text) { return text.empty() ? kUnnamed : text; }

}  // namespace kit
