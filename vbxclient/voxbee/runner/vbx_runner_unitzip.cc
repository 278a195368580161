// Which unit packages are complete on disk: a map from (unit type, unit id) to the package's state.
#include <mutex>
#include <string>

#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

// The folder that holds a unit's package, by the unit-type rules.
std::string UnitFolder(const std::string& app_dir, int unit_type, int unit_id) {
  bool film = unit_type == 13 || unit_type == 131 || unit_type == 41 || unit_type == 42;
  if (film && unit_id < 0) return path::Join(app_dir, "film_wav_dl");
  if (unit_type >= 20 && unit_type <= 22) return path::Join(app_dir, {"unit_zip_dl", "ListenLib"});
  if (unit_type == 23) return path::Join(app_dir, {"unit_zip_dl", "WordExLib"});
  return path::Join(app_dir, {"unit_zip_dl", std::to_string(unit_type), std::to_string(unit_id)});
}

}  // namespace

bool VbxRunner::IsUnitZipFileReady(int unit_type, int unit_id) {
  if (unit_type == 0 || unit_type == 1) return true;
  std::lock_guard<std::mutex> lock(unit_zip_mutex_);
  auto it = unit_zip_map_.find({unit_type, unit_id});
  return it != unit_zip_map_.end() && it->second.ready;
}

void VbxRunner::ClearUnitZipFileMap() {
  std::lock_guard<std::mutex> lock(unit_zip_mutex_);
  unit_zip_map_.clear();
}

// A sentence-data package (type 131) counts only once its "allSen.dat" is there.
void VbxRunner::AddUnitZipFile(int unit_type, int unit_id) {
  std::string app_dir = GetAppDir();
  std::lock_guard<std::mutex> lock(unit_zip_mutex_);
  if (unit_zip_map_.count({unit_type, unit_id}) != 0) return;
  if (unit_type == 131 &&
      !FileExists(path::Join(app_dir, {"unit_zip_dl", "131", std::to_string(unit_id), "allSen.dat"}))) {
    return;
  }
  unit_zip_map_[{unit_type, unit_id}] = UnitZipState{unit_type, unit_id, UnitFolder(app_dir, unit_type, unit_id),
                                                     true, 100};
}
