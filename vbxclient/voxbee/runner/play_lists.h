// The user's play lists of unit audio, for callers that need nothing else of the runner; the
// process's runner (VbxRunner::Get) answers, see its Play lists section. Without a runner nothing
// is stored (false).
#pragma once

#include <string>

namespace runner {

// Replaces the list's entry of the same unit and type; the file must be in the unit's package.
bool AddWavToPlayList(const std::string& play_list_id, int unit_id, int type, const std::string& wav_url);

}  // namespace runner
