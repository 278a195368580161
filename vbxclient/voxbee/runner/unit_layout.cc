#include "vbxclient/voxbee/runner/unit_layout.h"

#include <initializer_list>

#include "platform/path/path.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace unit_layout {

namespace {

bool OneOf(int value, std::initializer_list<int> values) {
  for (int v : values)
    if (v == value) return true;
  return false;
}

// The folder and each of its levels below the application folder, outermost first.
std::vector<path::FsPath> Levels(const path::FsPath& app, std::initializer_list<std::string> parts) {
  std::vector<path::FsPath> levels;
  path::FsPath at = app;
  for (const std::string& part : parts) levels.push_back(at = path::Join(at, part));
  return levels;
}

}  // namespace

std::string UrlFileName(std::string_view remote_path) { return GetFileNameFromPath(remote_path); }

std::string PackageName(std::string_view name) {
  const bool zip = name.find(".zip") != std::string_view::npos || name.find(".ZIP") != std::string_view::npos;
  return std::string(zip && name.size() > 4 ? name.substr(0, name.size() - 4) : name);
}

bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string_view::npos;
}

int LeadingNumber(std::string_view text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int>(value);
}

bool IsMp3Name(std::string_view name) {
  return name.size() > 4 &&
         (name.find(".mp3") != std::string_view::npos || name.find(".MP3") != std::string_view::npos);
}

std::optional<LibraryTriple> ParseLibraryTriple(std::string_view paras_ext, bool package) {
  const std::vector<std::string> pieces = SplitString(paras_ext, ",", false);
  if (pieces.size() != 3) return std::nullopt;
  if (pieces[0] != "ListenLib" && pieces[0] != "LexiconLib" && pieces[0] != "GrammarLib") return std::nullopt;
  if (package && !IsPlainFileName(pieces[2])) return std::nullopt;
  return LibraryTriple{pieces[0], LeadingNumber(pieces[1]), pieces[2], LeadingNumber(pieces[2])};
}

std::optional<SingleFile> PlanSingleFile(const path::FsPath& app, int unit_type, std::string_view remote_path,
                                         std::string_view paras_ext, const std::string& uuid) {
  SingleFile file;
  std::vector<path::FsPath> levels;
  if (OneOf(unit_type, {13, 41, 42, 131})) {
    levels = Levels(app, {"film_wav_dl"});
  } else if (unit_type == 71) {
    levels = Levels(app, {"activity_img_dl"});
    file.encodeUrl = true;
  } else if (unit_type >= 72 && unit_type <= 76) {
    static const char* const kSub[] = {"topic", "dubbing", "book", "bookext", "phonics"};
    levels = Levels(app, {"activity_img_dl", kSub[unit_type - 72]});
    file.encodeUrl = true;
  } else if (OneOf(unit_type, {22, 31, 32})) {
    file.triple = ParseLibraryTriple(paras_ext, false);
    if (!file.triple) {
      file.inTemp = true;
      file.target = path::Join(app, {"temp", uuid + ".xml"});
      return file;
    }
    const LibraryTriple& t = *file.triple;
    levels = Levels(app, {kUnitZipFolder, t.name, std::to_string(t.libId), std::to_string(t.bookId)});
    if (unit_type != 31) levels.push_back(path::Join(levels.back(), "mp3"));
  } else {
    file.inTemp = true;
    file.target = path::Join(app, {"temp", uuid + ".zip"});
    return file;
  }
  const std::string name = UrlFileName(remote_path);
  if (!IsPlainFileName(name)) return std::nullopt;
  file.target = path::Join(levels.back(), name);
  file.folders = std::move(levels);
  return file;
}

std::optional<PackagePlan> PlanPackage(const path::FsPath& app, int unit_type, int unit_id,
                                       std::string_view remote_path, std::string_view paras_ext) {
  if (OneOf(unit_type, {31, 32}) || (unit_type >= 71 && unit_type <= 79)) return std::nullopt;
  PackagePlan plan;
  const std::string type = std::to_string(unit_type), id = std::to_string(unit_id);
  auto unit_folder = [&](std::vector<path::FsPath> levels) {
    plan.unpackInto = plan.unitFolder = plan.mp3Folder = levels.back();
    levels.pop_back();
    plan.folders = std::move(levels);
  };
  const bool password_type = OneOf(unit_type, {4, 5, 6, 22, 90, 91, 92});
  if (password_type && !paras_ext.empty()) {
    plan.folders = Levels(app, {kUnitZipFolder, type});
    plan.unpackInto = plan.folders.back();
    plan.unitFolder = plan.mp3Folder = path::Join(plan.unpackInto, id);
    plan.clean = plan.recreate = false;
    plan.unpack = Unpack::kPassword;
    plan.mp3 = Mp3Search::kAll;
    plan.deleteMp3 = plan.marker = false;
  } else if (password_type || OneOf(unit_type, {21, 93})) {
    unit_folder(Levels(app, {kUnitZipFolder, type, id}));
    plan.unpack = Unpack::kFolders;
  } else if (unit_type == 10) {
    unit_folder(Levels(app, {kUnitZipFolder, type, id}));
    plan.unpackInto = plan.folders.back();
    plan.recreate = false;
    plan.unpack = Unpack::kFolders;
    plan.mp3 = Mp3Search::kAll;
  } else if (OneOf(unit_type, {20, 30, 40})) {
    plan.library = ParseLibraryTriple(paras_ext, true);
    if (!plan.library) return std::nullopt;
    unit_folder(Levels(app, {kUnitZipFolder, plan.library->name, std::to_string(plan.library->libId)}));
    plan.unpack = Unpack::kFolders;
    plan.mp3 = Mp3Search::kNone;
  } else if (unit_type == 23 || OneOf(unit_type, {53, 54, 55, 153})) {
    const std::string name = PackageName(UrlFileName(remote_path));
    if (!IsPlainFileName(name)) return std::nullopt;
    if (unit_type == 23) {
      unit_folder(Levels(app, {kUnitZipFolder, "WordExLib", std::to_string(LeadingNumber(paras_ext)), name}));
      plan.unpack = Unpack::kFolders;
      plan.mp3 = Mp3Search::kAll;
      plan.wordExTemplate = true;
    } else {
      unit_folder(Levels(app, {kUnitZipFolder, "AcitivityRes", name}));
      if (unit_type == 54) plan.unpack = Unpack::kFolders;
      if (unit_type == 55 || unit_type == 153) plan.mp3 = Mp3Search::kNone;
    }
  } else {
    unit_folder(Levels(app, {kUnitZipFolder, type, id}));
    if (OneOf(unit_type, {13, 41, 42, 131})) plan.mp3 = Mp3Search::kNone;
  }
  return plan;
}

}  // namespace unit_layout
