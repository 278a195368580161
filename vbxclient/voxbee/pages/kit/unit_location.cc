/*
 * Builds the places of a unit's package from its type and id, and checks or rewrites names used
 * with them. The disk paths start from the runner's application folder, while the two page
 * prefixes are plain text. The name functions look at text alone and never touch the disk.
 */
#include "vbxclient/voxbee/pages/kit/unit_location.h"

#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace kit {

namespace {
// Ends in a slash, so a file name can be appended to either prefix directly.
std::string TypeAndId(int unit_type, int unit_id) {
  return std::to_string(unit_type) + "/" + std::to_string(unit_id) + "/";
}
}  // namespace

path::FsPath UnitRootPath() { return path::Join(runner::AppFolder(), kUnitRoot); }

path::FsPath UnitPath(int unit_type, int unit_id) {
  return path::Join(runner::AppFolder(), {kUnitRoot, std::to_string(unit_type), std::to_string(unit_id)});
}

std::string UnitPagePrefix(int unit_type, int unit_id) {
  return std::string("../") + kUnitRoot + "/" + TypeAndId(unit_type, unit_id);
}

std::string UnitAppPrefix(int unit_type, int unit_id) {
  return std::string("vbxapp://webapps/") + kUnitRoot + "/" + TypeAndId(unit_type, unit_id);
}

std::string ZipFolderName(std::string_view zip_file) {
  std::string p = ReplaceString(zip_file, "/", "\\", true);
  // The length check also keeps the subtraction below from wrapping around.
  if (p.size() > 4 && (p.find(".zip") != std::string::npos || p.find(".ZIP") != std::string::npos))
    p.resize(p.size() - 4);
  return p;
}

std::string WavBesideMp3(std::string_view name) {
  // Only these two spellings match; "a.Mp3" gives an empty result.
  if (name.size() <= 4 || (name.find(".mp3") == std::string_view::npos && name.find(".MP3") == std::string_view::npos))
    return {};
  return std::string(name.substr(0, name.size() - 4)) + ".wav";
}

bool IsPlainName(std::string_view name) {
  // The length 3 is spelled out because the literal contains a NUL; without it the set would end
  // after the backslash.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsInsideName(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  // Walks the components between separators: "a/.." yields "a", then "..", and is refused. At the
  // last component end is the size, so start moves past it and the loop stops.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace kit
