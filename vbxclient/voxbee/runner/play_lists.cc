// The play lists door: the process's runner answers.
#include "vbxclient/voxbee/runner/play_lists.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

bool AddWavToPlayList(const std::string& play_list_id, int unit_id, int type, const std::string& wav_url) {
  return Answer(false, &VbxRunner::AddWavToPlayList, play_list_id, unit_id, type, wav_url);
}

}  // namespace runner
