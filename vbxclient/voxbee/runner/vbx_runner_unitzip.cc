// Which unit packages are complete on disk: a map from (unit type, unit id) to the package's state.
#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

// The folder that holds a unit's package, by the unit-type rules.
path::FsPath UnitFolder(const path::FsPath& app_dir, int unit_type, int unit_id) {
  bool film = unit_type == 13 || unit_type == 131 || unit_type == 41 || unit_type == 42;
  if (film && unit_id < 0) return path::Join(app_dir, "film_wav_dl");
  if (unit_type >= 20 && unit_type <= 22) return path::Join(app_dir, {"unit_zip_dl", "ListenLib"});
  if (unit_type == 23) return path::Join(app_dir, {"unit_zip_dl", "WordExLib"});
  return path::Join(app_dir, {"unit_zip_dl", std::to_string(unit_type), std::to_string(unit_id)});
}

// The type folders of "unit_zip_dl" that the rebuild looks into.
constexpr std::array<std::string_view, 26> kUnitTypeFolders = {
    "0",  "1",  "2",  "3",   "4",  "5",  "6",  "7",  "8",  "9",  "10", "11", "12",
    "13", "131", "14", "15", "16", "17", "41", "42", "21", "22", "91", "92", "93"};

// The names of the sub-folders of a folder as the file system gives them; none when it cannot
// be listed.
std::vector<std::string> SubFolderNames(const path::FsPath& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.fs(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) names.push_back(it->path().filename().string());
  }
  return names;
}

// The decimal value of the leading digits, 0 without any; past int, the overflow value.
int LeadingNumber(const std::string& text, int overflow) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return overflow;
  }
  return static_cast<int>(value);
}

}  // namespace

// Finished packages (marker "__vbx__") of the known type folders; a type-131 unit needs its
// "allSen.dat", and in the browser a type-41/42 unit with "data.json" but no "allSen.dat" is
// kept as not ready.
void VbxRunner::RebuildUnitZipMap(bool browser_rules) {
  const path::FsPath unit_zip_dl = path::Join(AppFolder(), "unit_zip_dl");
  std::vector<UnitZipState> found;
  for (const std::string& type_name : SubFolderNames(unit_zip_dl)) {
    bool known = false;
    for (std::string_view t : kUnitTypeFolders) known = known || t == type_name;
    if (!known) continue;
    const int unit_type = std::stoi(type_name);
    const path::FsPath type_folder = path::JoinFs(unit_zip_dl, type_name);
    for (const std::string& unit_name : SubFolderNames(type_folder)) {
      const int unit_id = LeadingNumber(unit_name, 0);
      if (unit_id <= 0) continue;
      const path::FsPath folder = path::JoinFs(type_folder, unit_name);
      if (!FileExists(path::Join(folder, "__vbx__"))) continue;
      UnitZipState state{unit_type, unit_id, folder, true, 100};
      const bool has_sentences = FileExists(path::Join(folder, "allSen.dat"));
      if (unit_type == 131 && !has_sentences) continue;
      if (browser_rules && (unit_type == 41 || unit_type == 42) && !has_sentences &&
          FileExists(path::Join(folder, "data.json"))) {
        state.ready = false;
      }
      found.push_back(std::move(state));
    }
  }
  std::lock_guard<std::mutex> lock(unit_zip_mutex_);
  for (UnitZipState& state : found) unit_zip_map_.emplace(std::make_pair(state.unitType, state.unitId), state);
}

bool VbxRunner::IsDubbingFileReady(const std::string& file_name) {
  const std::string name = GetFileNameFromPath(file_name);
  return !name.empty() && FileExists(path::Join(AppFolder(), {"film_wav_dl", name}));
}

bool VbxRunner::IsUnitZipFileReady(int unit_type, int unit_id) {
  if (unit_type == 0 || unit_type == 1) return true;
  RefreshUnitsAtStart();
  std::lock_guard<std::mutex> lock(unit_zip_mutex_);
  auto it = unit_zip_map_.find({unit_type, unit_id});
  return it != unit_zip_map_.end() && it->second.ready;
}

void VbxRunner::ClearUnitZipFileMap() {
  RefreshUnitsAtStart();
  std::lock_guard<std::mutex> lock(unit_zip_mutex_);
  unit_zip_map_.clear();
}

// A sentence-data package (type 131) counts only once its "allSen.dat" is there.
void VbxRunner::AddUnitZipFile(int unit_type, int unit_id) {
  const path::FsPath app_dir = AppFolder();
  RefreshUnitsAtStart();
  std::lock_guard<std::mutex> lock(unit_zip_mutex_);
  if (unit_zip_map_.count({unit_type, unit_id}) != 0) return;
  if (unit_type == 131 &&
      !FileExists(path::Join(app_dir, {"unit_zip_dl", "131", std::to_string(unit_id), "allSen.dat"}))) {
    return;
  }
  unit_zip_map_[{unit_type, unit_id}] = UnitZipState{unit_type, unit_id, UnitFolder(app_dir, unit_type, unit_id),
                                                     true, 100};
}

void VbxRunner::BeginUnitZipDownload(int unit_type, int unit_id) {
  const path::FsPath folder = UnitFolder(AppFolder(), unit_type, unit_id);
  RefreshUnitsAtStart();
  std::lock_guard<std::mutex> lock(unit_zip_mutex_);
  unit_zip_map_.emplace(std::make_pair(unit_type, unit_id), UnitZipState{unit_type, unit_id, folder, false, 0});
}

void VbxRunner::OnUnitZipDownloadReport(int unit_type, int unit_id, const std::string& status) {
  const bool ok = status == "VBX_OK";
  const bool error = status == "VBX_ERROR";
  RefreshUnitsAtStart();
  std::lock_guard<std::mutex> lock(unit_zip_mutex_);
  auto state = unit_zip_map_.find({unit_type, unit_id});
  if (state == unit_zip_map_.end()) return;
  if (error || (ok && unit_id < 0)) {
    unit_zip_map_.erase(state);
  } else if (ok) {
    state->second.ready = true;
  } else {
    state->second.progress = LeadingNumber(status, INT32_MAX);
  }
}
