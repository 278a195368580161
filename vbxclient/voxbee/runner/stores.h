// The runner's stores of service replies as the pages keep and read them, for callers that need
// nothing else of the runner; the process's runner (VbxRunner::Get) answers, see its Runner stores
// section. Without a runner a read is empty and a store is dropped.
#pragma once

#include <string>
#include <vector>

#include "vbxclient/voxbee/runner/lesson_unit_text.h"

namespace runner {

// Lesson texts of a unit as the exercise pages render them; a reader gets its own copy.
std::vector<LessonUnitText> UnitContentList(int unit_id, int unit_type);
void SetUnitContentList(int unit_id, int unit_type, std::vector<LessonUnitText> list);
// The lesson part list of the last catalog reply.
std::string LessonPartListJson();
void SetLessonPartListJson(const std::string& text);
// Whether the school service answered the last check.
void SetOnline(bool online);
// The cloud-failure count cleared when it is `threshold` or more: the old count, else 0 (see
// VbxRunner::ResetCloudEvalFailCountFrom); 0 without a runner.
int ResetCloudEvalFailCountFrom(int threshold);

bool IsOnline();
void SetCloudEvalFailCount(int count);

}  // namespace runner
