#include "vbxclient/voxbee/pages/catalogs/lesson_rows.h"

#include <string>

#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/httpclient_textbook.h"

namespace catalogs {

std::vector<kit::Lesson> ReadBookLessons(int book_id) {
  std::vector<kit::Lesson> lessons;
  httpclient_getLessonList request(runner::ServerUrl());
  kit::ReadServiceList(
      request, [&](const std::string& stamp) { request.setParams(stamp, book_id); },
      [&](const rapidjson::Value& e) {
        lessons.push_back({kit::Int(&e, "lessonId"), kit::String(&e, "lessonNo"), kit::String(&e, "lessonName")});
      });
  return lessons;
}

void SetFirstLesson(tmpl::html_template& page, const std::vector<kit::Lesson>& lessons, const char* id,
                    const char* number, const char* name) {
  if (lessons.empty()) return;
  page[id] << lessons[0].id;
  page[number] << lessons[0].number;
  if (name != nullptr) page[name] << lessons[0].name;
}

tmpl::loop ThreeLessonRows(const std::vector<kit::Lesson>& lessons, const ThreeRowNames& names) {
  tmpl::loop loop;
  for (size_t first = 0; first < lessons.size(); first += 3) {
    tmpl::row row;
    for (size_t slot = 1; slot <= 3; ++slot) {
      const size_t at = first + slot - 1;
      const std::string n = names.separator + std::to_string(slot);
      if (slot > 1) row[names.has + std::to_string(slot)] = at < lessons.size();
      if (at >= lessons.size()) continue;
      row["LESSON_ID" + n] = lessons[at].id;
      row["LESSON_NO" + n] = lessons[at].number;
      row["LESSON_NAME" + n] = lessons[at].name;
    }
    loop.push_back(std::move(row));
  }
  return loop;
}

}  // namespace catalogs
