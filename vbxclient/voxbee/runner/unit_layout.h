// Where unit packages and single content files go under the application folder, by the page's
// request (unit type, unit id, URL, extra values): the derived names, the single-file targets,
// the package plans (unit folder, cleaning, unpacking, audio, marker) and the library triple.
// Pure functions: nothing here touches the disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path/path.h"

namespace unit_layout {

inline constexpr char kUnitZipFolder[] = "unit_zip_dl";
inline constexpr char kMarkerFile[] = "__vbx__";
inline constexpr char kSentenceFile[] = "allSen.dat";

// The part of the URL after its last "\" or "/"; the whole text without either.
std::string UrlFileName(std::string_view remote_path);
// The URL file name without its last four characters when it is longer than four and holds
// ".zip" or ".ZIP" anywhere; otherwise the name itself.
std::string PackageName(std::string_view url_file_name);
// Not empty, not "." or "..", without "\" or "/": a name that stays inside its folder.
bool IsPlainFileName(std::string_view name);
// The leading decimal digits as a number; 0 without any.
int LeadingNumber(std::string_view text);
// Longer than four characters and holding ".mp3" or ".MP3".
bool IsMp3Name(std::string_view name);

// The extra values of a library request: "name,libId,third" (empty pieces dropped).
struct LibraryTriple {
  std::string name;  // "ListenLib", "LexiconLib" or "GrammarLib"
  int libId = 0;
  std::string third;  // the book id of an item, the XML file of a package
  int bookId = 0;     // the third piece's decimal value
};
// The triple when it is valid: exactly three pieces and a known library name; for a package the
// third piece must also be a plain file name.
std::optional<LibraryTriple> ParseLibraryTriple(std::string_view paras_ext, bool package);

// A single file (unit id below 0).
struct SingleFile {
  path::FsPath target;                // the file written
  std::vector<path::FsPath> folders;  // created in this order when missing
  bool inTemp = false;               // a temporary name in "temp"
  bool encodeUrl = false;            // spaces and bytes of 0x80 or more percent-encoded
  std::optional<LibraryTriple> triple;  // types 22, 31 and 32
};
// The target of a single file; none when the URL file name of a named target is not a plain
// name. `uuid` names the temporary files.
std::optional<SingleFile> PlanSingleFile(const path::FsPath& app, int unit_type, std::string_view remote_path,
                                         std::string_view paras_ext, const std::string& uuid);

enum class Unpack { kFolders, kPassword, kFlat };
enum class Mp3Search { kNone, kTop, kAll };

// A package (unit id 0 or more).
struct PackagePlan {
  path::FsPath unitFolder;            // the unit's folder (marker, sentence file)
  path::FsPath unpackInto;            // where the archive is unpacked
  std::vector<path::FsPath> folders;  // created in this order when missing, before cleaning
  bool clean = true;                 // the unit folder deleted first
  bool recreate = true;              // ... and made again (not for type 10)
  Unpack unpack = Unpack::kFlat;
  Mp3Search mp3 = Mp3Search::kTop;
  path::FsPath mp3Folder;            // the folder searched
  bool deleteMp3 = true;             // after the conversion
  bool marker = true;
  bool wordExTemplate = false;       // type 23: "wordex_template" copied in after the search
  std::optional<LibraryTriple> library;  // types 20, 30, 40
};
// The plan of a package; none for a request that names no unit folder (types 31, 32, 71 to 79,
// a library package without a valid triple) or whose package name is not a plain name.
std::optional<PackagePlan> PlanPackage(const path::FsPath& app, int unit_type, int unit_id,
                                       std::string_view remote_path, std::string_view paras_ext);

}  // namespace unit_layout
