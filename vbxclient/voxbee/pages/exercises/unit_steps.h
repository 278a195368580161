// The steps the unit-text exercise pages share: grade check, unit navigation, the stored result of
// a task, the lesson texts fetched and left in the runner for the follow-up pages.
#pragma once

#include <string>
#include <vector>

#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/lesson_unit_text.h"

namespace exercises {

// 1 when the user's grade is one of the six primary grades, else 0.
int ShowAnimal();

// The previous and next unit of type `unit_type` around `unit_id` in the lesson part list
// text; 0 when there is none.
struct Neighbours {
  int prev = 0;
  int next = 0;
};
Neighbours UnitNeighbours(const std::string& part_list_json, int unit_type, int unit_id);

// PRE_GO_*/NEXT_GO_*: hidden for a task page (objId > 0) and where no neighbour is offered.
void SetUnitNavigation(tmpl::html_template& page, int obj_id, int unit_type, int unit_id);

// RESULT_SCORE and RESULT_UUID of the first stored result of the task's unit and action.
void SetStoredResult(tmpl::html_template& page, int obj_id, int unit_id, int unit_type, int action_type);

// The task row's "sendDat"; empty when there is none or the database fails.
std::string TaskSendDat(int obj_id);

// The unit's lesson texts from the service (empty when the request fails), stored in the
// runner under the unit when its id is positive.
std::vector<LessonUnitText> FetchLessonTexts(const std::string& unit_id_text, int unit_id, int unit_type,
                                             bool with_tail);

// The entry of a stored list whose datIndex is `id`, with the datIndex of the entry before it
// and after it (-1 when there is none). `closing_entry` keeps the list's last entry from being
// offered as the next one.
struct Found {
  const LessonUnitText* entry = nullptr;
  int prev = -1;
  int next = -1;
};
Found FindEntry(const std::vector<LessonUnitText>& list, int id, bool closing_entry);

// PRE_GO_* and NEXT_GO_* of a found entry: hidden with id -1, or shown with the neighbour's id.
void SetEntryNeighbours(tmpl::html_template& page, const Found& f, const char* pre_id, const char* next_id);

// LESSON_NO of the list's first entry and its unit name (as UNIT_NAME, or as page data under
// `name_key` with UNIT_NAME_JSON set to the key); nothing for an empty list.
void SetFirstEntry(tmpl::html_template& page, const std::vector<LessonUnitText>& list, const char* name_key);

}  // namespace exercises
