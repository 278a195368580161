// Extraction of ZIP archives (unit packages) into folders, with or without a password and
// with or without the archive's folders. Entries whose names are absolute or climb out of the
// target with ".." are refused, as are names longer than the 511-byte name buffer. Paths and
// entry names are GBK texts (an entry flagged as UTF-8 is converted to GBK when read), "\" or "/"
// between their parts; files and folders are made under their names in the file system's form.
// An archive whose names GBK writes alike while they differ ("a䶮.mp3" and "a?.mp3", which
// would become one file) is refused before anything is written.
//
// An archive is refused before anything is written when its declared sizes pass the bounds of a
// unit package (kMaxUnpackedBytes in all, and more than kMaxUnpackRatio times the archive's size
// once past kUnboundedRatioBytes), or when it holds more than kMaxUnpackEntries entries or its
// names make more than kMaxUnpackFolders folders; no entry is written past its declared size. A write that fails
// is noted with NoteWriteFailure (a full disk is named).
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/path/path.h"

// Far above any real unit (its recordings and videos), far below what a bomb of a few megabytes
// unpacks to.
inline constexpr uint64_t kMaxUnpackedBytes = uint64_t{2} << 30;
inline constexpr uint64_t kMaxUnpackRatio = 100;
inline constexpr uint64_t kUnboundedRatioBytes = uint64_t{64} << 20;
// Far above the files and folders of any real unit, far below what a package of tiny entries
// makes.
inline constexpr uint64_t kMaxUnpackEntries = 10000;
inline constexpr uint64_t kMaxUnpackFolders = 2000;

// Every entry into target; 0 on success, -1 on any failure, which removes every file and folder
// this extraction made (a file it was replacing goes too).
int UnzipToFolder(std::string_view archive, std::string_view target);
// The same, opening every file entry with the password.
int UnzipToFolderWithPassword(std::string_view archive, std::string_view target, std::string_view password);
// The file entries only, each directly into target under its bare name.
int UnzipToFolderFlat(std::string_view archive, std::string_view target);
// The same onto paths as the file system names them; entry names (GBK) are converted where joined.
int UnzipToFolder(const path::FsPath& archive, const path::FsPath& target);
int UnzipToFolderWithPassword(const path::FsPath& archive, const path::FsPath& target, std::string_view password);
int UnzipToFolderFlat(const path::FsPath& archive, const path::FsPath& target);
// Creates the folders that the "/"-separated entry name needs below target; false for a name
// that may not be extracted or a folder that cannot be made.
bool CreateZipEntryFolders(std::string_view entry_name, std::string_view target);
bool CreateZipEntryFolders(std::string_view entry_name, const path::FsPath& target);
// True when the entry name stays inside the target folder: not empty, not absolute, no drive
// letter and no ".." part.
bool IsSafeZipEntryName(std::string_view entry_name);
