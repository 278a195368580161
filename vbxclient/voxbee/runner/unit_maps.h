// The runner's unit maps as the pages read them, for callers that need nothing else of the runner;
// the process's runner (VbxRunner::Get) answers, see its Unit-package state and Unit content map
// sections. Every use of the unit-zip map waits for the start's refresh of the downloaded units.
#pragma once

#include <string>

namespace runner {

// Types 0 and 1 are always ready; others when the map holds a ready entry; false without a runner.
bool IsUnitZipFileReady(int unit_type, int unit_id);
// Whether the file of that name (its last path part) is in "film_wav_dl".
bool IsDubbingFileReady(const std::string& file_name);
// The unit's name and its content text when the content map knows (unit id, unit type).
bool GetUnitTypeContent(int unit_id, int unit_type, std::string& unit_name, std::string& content);
// Waits for the start's refresh of the downloaded units, running it when it comes first.
void RefreshUnitsAtStart();
void ClearUnitZipFileMap();
// Records a completed package; an entry already present stays.
void AddUnitZipFile(int unit_type, int unit_id);
// Rebuilds the content map from the user's catalogs; true when every source was read.
bool LoadUnitTypeContentMap();


}  // namespace runner
