// Where a unit's package lies: on disk below the application folder, as the page sees it
// ("../unit_zip_dl/..."), and as a full page address ("vbxapp://webapps/unit_zip_dl/...").
#pragma once

#include <string>
#include <string_view>

#include "platform/path/path.h"

namespace kit {

inline constexpr char kUnitRoot[] = "unit_zip_dl";

// <app>/unit_zip_dl on disk.
path::FsPath UnitRootPath();
// <app>/unit_zip_dl/<type>/<id> on disk (numbers in plain decimal).
path::FsPath UnitPath(int unit_type, int unit_id);
// "../unit_zip_dl/<type>/<id>/".
std::string UnitPagePrefix(int unit_type, int unit_id);
// "vbxapp://webapps/unit_zip_dl/<type>/<id>/".
std::string UnitAppPrefix(int unit_type, int unit_id);

// A catalog's zip file text as the folder it unpacks to: "/" written "\", and ".zip" (or ".ZIP")
// anywhere in a text longer than 4 characters drops the last 4 characters.
std::string ZipFolderName(std::string_view zip_file);

// An audio name that holds ".mp3" or ".MP3" and is longer than 4 characters, with its last four
// characters replaced by ".wav"; "" for any other name.
std::string WavBesideMp3(std::string_view name);

// True for a name that stays below the folder it is joined to: not empty, not absolute, no drive
// letter and no ".." component (either separator).
bool IsInsideName(std::string_view name);
// True for one name inside a folder: not empty, not "." or "..", without "/", "\" or NUL.
bool IsPlainName(std::string_view name);

}  // namespace kit
