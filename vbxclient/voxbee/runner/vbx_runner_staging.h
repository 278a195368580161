// File steps shared by the operations that stage media for the upload queue: emptying an upload
// folder, whole copies, the upload file of an item and the clean-up after a save's row.
#pragma once

#include <set>
#include <string>

#include "platform/path/path.h"

namespace runner_staging {

// Deletes the folder's files and links themselves (never what a link points to); sub-folders stay.
void EmptyFolder(const path::FsPath& folder);
// Empties the folder and removes it once empty: an upload folder whose files are listed nowhere.
void RemoveUploadFolder(const path::FsPath& folder);
// Deletes the folder's files and links whose name is not in keep, once the row that stops listing
// them has committed; scratch files of a save still running in another process stay. The folder
// is removed when nothing is left in it.
void PruneFolder(const std::string& folder, const std::set<std::string>& keep);
void PruneFolder(const path::FsPath& folder, const std::set<std::string>& keep);
// Makes target a whole copy of source: an existing target is kept only when it holds the same
// bytes (a copy cut by an earlier kill or full disk is replaced). False when no whole copy is
// there; a failed copy leaves target as it was and the log names a full disk.
bool CopyWhole(const std::string& source, const std::string& target);
bool CopyWhole(const path::FsPath& source, const path::FsPath& target);
enum class Made {
  kMade,         // the whole file is there
  kNothing,      // no recording (and no blank.mp3 to use): nothing to make, no file
  kFailed,       // the encoding or copy failed (a full disk), or the recording cannot be told: no file
};
enum class Blank { kAllowed, kNever };
// The upload file of an item: its recording "temp/<stem>.wav" encoded into target, or, when it has
// none (and blank_use allows), blank.mp3 of the application folder app (as the system names it)
// copied there (never over an existing file); stem is a GBK name. A recording whose presence
// cannot be told fails. A failed or cut file is never left as the target.
Made MakeUploadFile(const path::FsPath& app, const std::string& stem, const path::FsPath& target,
                    Blank blank_use = Blank::kAllowed);

}  // namespace runner_staging
