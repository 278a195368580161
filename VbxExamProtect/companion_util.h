// Helpers only the companion has: folder trees copied and listed, its limit on DES-hex texts it
// reads, and the Windows system description sent with evaluation logs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path/path.h"

// A path that a record (a window message, a row) names as GBK text: under the text of the
// folder (the application folder) it is that folder's own path with the rest joined on, so a
// folder whose name GBK lacks is found by its text; any other text is converted as it is.
path::FsPath RecordedPath(std::string_view text, const path::FsPath& folder);

// Whether a file or folder is at the path: nullopt when that cannot be told (any error but
// ENOENT: a folder without search permission, a disk that is gone).
std::optional<bool> PathFound(const path::FsPath& path);
// Copies every file of the tree into target (folders made as needed; names beginning with "."
// are skipped for folders); 1 when the source could be read, else 0.
int CopyDirectory(const path::FsPath& source, const path::FsPath& target);
// Makes each missing folder (one level) under the root, in the order given.
void CreateFolders(const path::FsPath& root, std::initializer_list<const char*> folders);
// Appends the path of every file whose extension (from the last ".") equals the given one,
// case ignored; folders depth first when recursive.
void ListFilesByExtension(const path::FsPath& folder, std::vector<path::FsPath>& list, bool recursive,
                          std::string_view extension);
// The client's DES-hex decoding with the companion's limit: "" for 10000 characters or more.
std::string CompanionDesDecryptFromHex(std::string_view hex);

// The edition name of a Windows product type; "Unknown" for numbers not listed.
std::string GetProductEditionName(unsigned product_type);

// The facts the description is made of.
struct OsFacts {
  uint32_t major = 10, minor = 0, build = 0;
  bool workstation = true;
  uint32_t processor_arch = 9;   // 9 AMD64, 0 x86
  unsigned product_type = 48;    // GetProductInfo's answer
  uint64_t memory_kb = 0;        // total physical memory in units of 1024 bytes
  unsigned lcid = 2052;
};
// The facts of this machine: the version the client reports, product type 48, MemTotal, 2052.
OsFacts CurrentOsFacts();
// osName ("Windows 10 ") and osDescription ("Microsoft Windows 10 Pro, 64-bit (build 0), RAM
// 1048576, LANG 2052"); false with both unchanged for a version that cannot be described.
bool DescribeOs(const OsFacts& facts, std::string& os_name, std::string& os_description);
bool GetOSDescription(std::string& os_name, std::string& os_description);
