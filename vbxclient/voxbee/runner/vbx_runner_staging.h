// File steps shared by the operations that stage media for the upload queue: emptying an upload
// folder, copies that never overwrite and the upload file of an item.
#pragma once

#include <string>

namespace runner_staging {

// Deletes the folder's files and links themselves (never what a link points to); sub-folders stay.
void EmptyFolder(const std::string& folder);
// Empties the folder and removes it once empty: an upload folder whose files are listed nowhere.
void RemoveUploadFolder(const std::string& folder);
// Empties the folder when it exists, creates it otherwise.
void ClearOrCreateFolder(const std::string& folder);
// Copies the file unless target exists; true when target exists afterwards. A copy that fails
// part way leaves no target.
bool CopyNoOverwrite(const std::string& source, const std::string& target);
enum class Made {
  kMade,         // the whole file is there
  kNothing,      // no recording and no blank.mp3: nothing to make, no file
  kFailed,       // the encoding or copy failed (a full disk): no file
};
// The upload file of an item: its recording "temp/<stem>.wav" encoded into target, or, when it has
// none, blank.mp3 of the application folder copied there (never over an existing file). A failed
// or cut file is not left as the target.
Made MakeUploadFile(const std::string& app, const std::string& stem, const std::string& target);

}  // namespace runner_staging
