// The unit maps door: the process's runner answers.
#include "vbxclient/voxbee/runner/unit_maps.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

bool IsUnitZipFileReady(int unit_type, int unit_id) {
  return Answer(false, &VbxRunner::IsUnitZipFileReady, unit_type, unit_id);
}
bool IsDubbingFileReady(const std::string& file_name) {
  return Answer(false, &VbxRunner::IsDubbingFileReady, file_name);
}
bool GetUnitTypeContent(int unit_id, int unit_type, std::string& unit_name, std::string& content) {
  return Answer(false, &VbxRunner::GetUnitTypeContent, unit_id, unit_type, unit_name, content);
}

void RefreshUnitsAtStart() { Tell(&VbxRunner::RefreshUnitsAtStart); }
void ClearUnitZipFileMap() { Tell(&VbxRunner::ClearUnitZipFileMap); }
void AddUnitZipFile(int unit_type, int unit_id) { Tell(&VbxRunner::AddUnitZipFile, unit_type, unit_id); }
bool LoadUnitTypeContentMap() { return Answer(false, &VbxRunner::LoadUnitTypeContentMap); }


}  // namespace runner
