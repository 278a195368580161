// The application folder of an installed client. Its launcher names the folder (VBX_APP_DIR)
// and leaves it to the program (VBX_LINK_PROGRAM_FOLDER=1), which prepares it only once the
// display has opened: nothing is made for a start that cannot show a window.
#pragma once

#include <string>

#include "platform/path/path.h"

namespace app_folder {

// Makes folder (with its parents) and points its links at the entries of program (the program
// folder, whose programs and renderer/ stay out): a name the folder lacks, a dangling link and
// a link that a launcher made into another install's program folder (".../lib/voxbee/NAME")
// get a link to program/NAME; a file, a folder or any other link the user put there is kept.
// A launcher's link for a name program does not hold goes. Both paths are the system's.
// Returns "" or what failed, for the user (Chinese, UTF-8).
std::string Prepare(const path::FsPath& folder, const path::FsPath& program);

}  // namespace app_folder
