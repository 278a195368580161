// File steps shared by the operations that stage media for the upload queue: emptying an upload
// folder and copies that never overwrite.
#pragma once

#include <string>

namespace runner_staging {

// Deletes the folder's files and links themselves (never what a link points to); sub-folders stay.
void EmptyFolder(const std::string& folder);
// Empties the folder when it exists, creates it otherwise.
void ClearOrCreateFolder(const std::string& folder);
// Copies the file unless target exists; true when target exists afterwards. A copy that fails
// part way leaves no target.
bool CopyNoOverwrite(const std::string& source, const std::string& target);

}  // namespace runner_staging
