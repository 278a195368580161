// The first page after login: today's date, the open and overdue homework counts, the week's
// practice chart and whether new question-bank tests wait on the school service.
#include <ctime>

#include "vbxclient/voxbee/pages/homework/homework_pages.h"
#include "vbxclient/voxbee/pages/kit/scores.h"
#include "vbxclient/voxbee/pages/kit/tasks.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/task_counts.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/string_util.h"

std::string RenderAfterLogin(const path::FsPath& template_path, const std::string&, int) {
  tmpl::html_template page(template_path);
  std::time_t now = std::time_t(kit::Now());
  std::tm day{};
  localtime_r(&now, &day);
  page["YEAR"] << day.tm_year + 1900;
  page["MONTH"] << day.tm_mon + 1;
  page["DAY"] << day.tm_mday;
  int open = 0, overdue = 0;
  runner::TaskListNum(open, overdue);
  page["TODO_NUM"] << open;
  page["UNFINISH_NUM"] << overdue;
  page["SESSION_KEY"] << runner::SessionKey();
  int total = 0;
  double best = 0.0;
  for (int slot = 7; slot >= 1; --slot) {
    const std::string key = FormatDate8(day.tm_year + 1900, day.tm_mon + 1, day.tm_mday);
    const std::string label = FormatString("%d月%d日", day.tm_mon + 1, day.tm_mday);
    int count = 0;
    double average = 0.0;
    runner::DayPracticeScore(count, average, key);
    total += count;
    if (average > best) best = average;
    page["DAY" + std::to_string(slot) + "_SCORE"] << kit::ScoreText(average);
    page["DAY" + std::to_string(slot) + "_DATE"] << label;
    // A fixed step of one day in seconds, as the chart always stepped.
    now -= 86400;
    localtime_r(&now, &day);
  }
  page["CJFX_NUM"] << total;
  page["CJFX_SCORE"] << kit::ScoreText(best);
  page["HAS_TRAIN_RECORD"] << (total > 0);
  page["HAS_EXAMINATION"] << (runner::QytkListNum() > 0);
  page["VBX_ACCESSTOKEN"] << runner::VbxAccessToken();
  return page.process();
}
