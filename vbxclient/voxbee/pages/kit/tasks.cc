/*
 * Supplies the homework pages with a replaceable clock, deadline states and fixed display names.
 * TaskStateAt takes the time as an argument, so a caller can judge a whole list against one
 * moment.
 */
#include "vbxclient/voxbee/pages/kit/tasks.h"

#include <atomic>
#include <ctime>

#include "vbxclient/voxbee/util/string_util.h"

namespace kit {

namespace {
std::atomic<int64_t (*)()> g_clock{nullptr};
}

int64_t Now() {
  // Loaded once, so the null test and the call use the same pointer even if another thread
  // replaces the clock between them.
  auto* f = g_clock.load();
  return f ? f() : int64_t(std::time(nullptr));
}

void SetClockForTesting(int64_t (*now)()) { g_clock.store(now); }

int64_t NowLocalSeconds() {
  const std::time_t t = std::time_t(Now());
  std::tm tm{};
  localtime_r(&t, &tm);
  int64_t out = 0;
  ParseTimestamp14(FormatTimestamp14(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec),
                   out);
  return out;
}

TaskState TaskStateAt(std::string_view etime, bool submitted, int64_t now) {
  // A deadline is read when it is 14 bytes long (ParseTimestamp14); a submitted task's is not
  // converted (the local-time conversion reads the zone each time).
  if (etime.size() != 14) return TaskState::kNeither;
  // Comes after the length test: a submitted task without a 14-byte deadline is kNeither, not
  // kOver.
  if (submitted) return TaskState::kOver;
  int64_t deadline = 0;
  ParseTimestamp14(etime, deadline);
  return deadline - now >= 0 ? TaskState::kOpen : TaskState::kOver;
}

std::string_view UnitActionName(int action_type) {
  static constexpr std::string_view kNames[] = {"未知", "导读", "听读", "跟读", "综合测试", "重点单词", "动画配音", "口头作文"};
  return action_type >= 0 && action_type < 8 ? kNames[action_type] : std::string_view();
}

std::string DisplayContent(const std::string& content, const std::string& name) {
  if (content.empty()) return kUnnamed;
  // Exactly one blank; two blanks are returned unchanged.
  if (content == " ") return name;
  return content;
}

}  // namespace kit
