// Extraction of ZIP archives (unit packages) into folders, with or without a password and
// with or without the archive's folders. Entries whose names are absolute or climb out of the
// target with ".." are refused, as are names longer than the 511-byte name buffer. Paths and
// entry names are GBK texts (an entry flagged as UTF-8 is converted to GBK when read); files and
// folders are made under their names in the file system's form.
#pragma once

#include <string_view>

// Every entry into target; 0 on success, -1 on any failure (what was written stays).
int UnzipToFolder(std::string_view archive, std::string_view target);
// The same, opening every file entry with the password.
int UnzipToFolderWithPassword(std::string_view archive, std::string_view target, std::string_view password);
// The file entries only, each directly into target under its bare name.
int UnzipToFolderFlat(std::string_view archive, std::string_view target);
// Creates the folders that the "/"-separated entry name needs below target; false for a name
// that may not be extracted or a folder that cannot be made.
bool CreateZipEntryFolders(std::string_view entry_name, std::string_view target);
// True when the entry name stays inside the target folder: not empty, not absolute, no drive
// letter and no ".." part.
bool IsSafeZipEntryName(std::string_view entry_name);
