// The stores door: the process's runner answers.
#include "vbxclient/voxbee/runner/stores.h"

#include <utility>

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

std::vector<LessonUnitText> UnitContentList(int unit_id, int unit_type) {
  return Answer(std::vector<LessonUnitText>(), &VbxRunner::GetUnitContentList, unit_id, unit_type);
}
void SetUnitContentList(int unit_id, int unit_type, std::vector<LessonUnitText> list) {
  Tell(&VbxRunner::SetUnitContentList, unit_id, unit_type, std::move(list));
}
std::string LessonPartListJson() { return Answer(std::string(), &VbxRunner::GetLessonPartListJson); }
void SetLessonPartListJson(const std::string& text) { Tell(&VbxRunner::SetLessonPartListJson, text); }

void SetOnline(bool online) { Tell(&VbxRunner::SetOnline, online); }
int ResetCloudEvalFailCountFrom(int threshold) { return Answer(0, &VbxRunner::ResetCloudEvalFailCountFrom, threshold); }

bool IsOnline() { return Answer(false, &VbxRunner::IsOnline); }
void SetCloudEvalFailCount(int count) { Tell(&VbxRunner::SetCloudEvalFailCount, count); }

}  // namespace runner
