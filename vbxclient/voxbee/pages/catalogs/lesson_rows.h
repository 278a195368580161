// The lessons of a book from the service, and the menus' lesson rows of three.
#pragma once

#include <vector>

#include "vbxclient/voxbee/pages/kit/catalog.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"

namespace catalogs {

// The book's lessons from the service's lesson list (asked for also for book 0); none when the
// request fails.
std::vector<kit::Lesson> ReadBookLessons(int book_id);
// The first lesson's id and number (and name when `name` is given), when there is one.
void SetFirstLesson(tmpl::html_template& page, const std::vector<kit::Lesson>& lessons, const char* id = "LESSON_ID_0",
                    const char* number = "LESSON_NO_0", const char* name = nullptr);

// The names of a menu's three-lesson cells: `separator` between the cell name and the slot
// number ("LESSON_ID_1" or "LESSON_ID1"), `has` before slots 2 and 3 ("HAS_ROW_2", "HAS_UN2").
struct ThreeRowNames {
  const char* separator;
  const char* has;
};
inline constexpr ThreeRowNames kPhonicsRowNames{"_", "HAS_ROW_"};
inline constexpr ThreeRowNames kTopicRowNames{"", "HAS_UN"};
// Three lessons to a row; every row holds only its own lessons' cells and says by the two flags
// whether it has a second and a third.
tmpl::loop ThreeLessonRows(const std::vector<kit::Lesson>& lessons, const ThreeRowNames& names);

}  // namespace catalogs
