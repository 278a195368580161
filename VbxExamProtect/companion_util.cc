/*
 * Free functions without state of their own: they resolve recorded paths, copy and list folder
 * trees, and build the Windows description that goes with evaluation logs. Both tree walkers read
 * a folder's whole listing through ReadFolder before they act on it, and a folder that cannot be
 * read counts as having nothing to do. File system errors go into std::error_code and are not
 * thrown. The description takes two steps: CurrentOsFacts collects the facts and DescribeOs turns
 * them into text.
 */
#include "VbxExamProtect/companion_util.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/path/path.h"
#include "platform/system/system.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace fs = std::filesystem;

namespace {

// Directory entries in the order the file system gives them; false (and none) when the folder
// cannot be read, also when the listing fails part way: a part is not the folder's contents.
bool ReadFolder(const path::FsPath& folder, std::vector<fs::directory_entry>& entries) {
  std::error_code ec;
  fs::directory_iterator it(folder.str(), ec);
  // On an error increment(ec) makes the iterator the end iterator, so a full and a broken listing
  // leave the loop in the same way; ec, tested afterwards, tells the two apart.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) entries.push_back(*it);
  if (!ec) return true;
  entries.clear();
  return false;
}

// The entry's name as the file system gives it.
std::string NameOf(const fs::directory_entry& entry) { return entry.path().filename().string(); }

bool IsFolder(const fs::directory_entry& entry) {
  std::error_code ec;
  // is_directory follows links, so the second test keeps a link to a folder from counting as one.
  // Without it a link that points back up the tree would send the recursive walks round in
  // circles.
  return entry.is_directory(ec) && !entry.is_symlink(ec);
}

}  // namespace

path::FsPath RecordedPath(std::string_view text, const path::FsPath& folder) {
  const std::string own = path::FromFs(folder);
  const std::string named = path::Native(text);
  // With the folder /app, the text /app/temp/a.wav leaves /temp/a.wav to be joined on, while
  // /app2/a.wav also starts with /app but goes on with 2 and no separator, so it is converted
  // whole. An empty folder text is excluded first, because it is a prefix of every text.
  if (!own.empty() && named.compare(0, own.size(), own) == 0 &&
      (named.size() == own.size() || named[own.size()] == path::kSeparator))
    return path::Join(folder, std::string_view(named).substr(own.size()));
  return path::ToFs(named);
}

std::optional<bool> PathFound(const path::FsPath& path) {
  struct stat st {};
  // stat follows links, so a link whose target is gone counts as absent. CEvalLogUpload clears a
  // row's file name on false, which is why other errors must not end up there.
  if (stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return std::nullopt;
}

int CopyDirectory(const path::FsPath& source, const path::FsPath& target) {
  std::vector<fs::directory_entry> entries;
  // The source is read first, so an unreadable one leaves no new target folder behind. From here
  // on the result is 1, even when single copies or subfolders fail.
  if (!ReadFolder(source, entries)) return 0;
  if (!DirectoryExists(target)) {
    std::error_code ec;
    fs::create_directory(target.str(), ec);
  }
  for (const fs::directory_entry& entry : entries) {
    const std::string name = NameOf(entry);
    std::error_code ec;
    if (IsFolder(entry)) {
      if (name.empty() || name[0] == '.') continue;
      const path::FsPath sub = path::JoinFs(target, name);
      fs::create_directory(sub.str(), ec);
      CopyDirectory(path::JoinFs(source, name), sub);
    } else if (entry.is_regular_file(ec) && !whole_file::IsScratchName(name)) {
      // Whole or not at all: the uploader never takes a copy cut by a kill or a full disk.
      whole_file::Copy(path::JoinFs(source, name), path::JoinFs(target, name));
    }
  }
  return 1;
}

void CreateFolders(const path::FsPath& root, std::initializer_list<const char*> folders) {
  for (const char* name : folders) {
    // A parent has to stand in the list before its child, as create_directory makes one level:
    // exam_backup comes before exam_backup/evaluate. A folder that cannot be made is passed over
    // without telling the caller.
    const path::FsPath folder = path::Join(root, name);
    std::error_code ec;
    if (!DirectoryExists(folder)) fs::create_directory(folder.str(), ec);
  }
}

void ListFilesByExtension(const path::FsPath& folder, std::vector<path::FsPath>& list, bool recursive,
                          std::string_view extension) {
  std::vector<fs::directory_entry> entries;
  // list is appended to and not cleared. An unreadable subfolder adds nothing and does not stop
  // its neighbours.
  if (!ReadFolder(folder, entries)) return;
  for (const fs::directory_entry& entry : entries) {
    const std::string name = NameOf(entry);
    if (IsFolder(entry)) {
      if (recursive) ListFilesByExtension(path::JoinFs(folder, name), list, recursive, extension);
      continue;
    }
    size_t dot = name.rfind('.');
    // A name without a dot has no extension, and neither has one whose only dot comes first, such
    // as .mp3. For a.b.mp3 the last dot counts and ext is .mp3.
    if (dot == std::string::npos || dot == 0) continue;
    std::string_view ext = std::string_view(name).substr(dot);
    // The given extension includes its dot. The sizes are compared first, since strncasecmp looks
    // at ext.size() characters and would take .mp for .mp3.
    if (ext.size() == extension.size() && strncasecmp(ext.data(), extension.data(), ext.size()) == 0)
      list.push_back(path::JoinFs(folder, name));
  }
}

std::string CompanionDesDecryptFromHex(std::string_view hex) {
  if (hex.size() >= 10000) return {};
  return DesDecryptFromHex(hex);
}

std::string GetProductEditionName(unsigned t) {
  static const struct {
    unsigned type;
    const char* name;
  } kEditions[] = {
      {0, "An unknown product"}, {1, "Ultimate"}, {2, "Home Basic"}, {3, "Home Premium"}, {4, "Enterprise"},
      {5, "Home Basic N"}, {6, "Business"}, {7, "Server Standard"}, {8, "Server Datacenter (full installation)"},
      {9, "Windows Small Business Server"}, {10, "Server Enterprise (full installation)"}, {11, "Starter"},
      {12, "Server Datacenter (core installation)"}, {13, "Server Standard (core installation)"},
      {14, "Server Enterprise (core installation)"}, {15, "Server Enterprise for Itanium-based Systems"},
      {16, "Business N"}, {17, "Web Server (full installation)"}, {18, "HPC Edition"},
      {19, "Windows Storage Server 2008 R2 Essentials"}, {20, "Storage Server Express"},
      {21, "Storage Server Standard"}, {22, "Storage Server Workgroup"}, {23, "Storage Server Enterprise"},
      {24, "Windows Server 2008 for Windows Essential Server Solutions"}, {25, "Small Business Server Premium"},
      {26, "Home Premium N"}, {27, "Enterprise N"}, {28, "Ultimate N"}, {29, "Web Server (core installation)"},
      {30, "Windows Essential Business Server Management Server"},
      {31, "Windows Essential Business Server Security Server"},
      {32, "Windows Essential Business Server Messaging Server"}, {33, "Server Foundation"},
      {34, "Windows Home Server 2011"},
      {35, "Windows Server 2008 without Hyper-V for Windows Essential Server Solutions"},
      {36, "Server Standard without Hyper-V"}, {37, "Server Datacenter without Hyper-V (full installation)"},
      {38, "Server Enterprise without Hyper-V (full installation)"},
      {39, "Server Datacenter without Hyper-V (core installation)"},
      {40, "Server Standard without Hyper-V (core installation)"},
      {41, "Server Enterprise without Hyper-V (core installation)"}, {42, "Microsoft Hyper-V Server"},
      {43, "Storage Server Express (core installation)"}, {44, "Storage Server Standard (core installation)"},
      {45, "Storage Server Workgroup (core installation)"}, {46, "Storage Server Enterprise (core installation)"},
      {47, "Starter N"}, {48, "Pro"}, {49, "Pro N"}, {50, "Windows Small Business Server 2011 Essentials"},
      {51, "Server For SB Solutions"}, {52, "Server Solutions Premium"},
      {53, "Server Solutions Premium (core installation)"}, {54, "Server For SB Solutions EM"},
      {55, "Server For SB Solutions EM"}, {56, "Windows MultiPoint Server"},
      {59, "Windows Essential Server Solution Management"}, {60, "Windows Essential Server Solution Additional"},
      {61, "Windows Essential Server Solution Management SVC"},
      {62, "Windows Essential Server Solution Additional SVC"},
      {63, "Small Business Server Premium (core installation)"}, {64, "Server Hyper Core V"},
      {66, "Not supported"}, {67, "Not supported"}, {68, "Not supported"}, {69, "Not supported"},
      {70, "Enterprise E"}, {71, "Not supported"}, {72, "Enterprise Evaluation"},
      {76, "Windows MultiPoint Server Standard (full installation)"},
      {77, "Windows MultiPoint Server Premium (full installation)"},
      {79, "Server Standard (evaluation installation)"}, {80, "Server Datacenter (evaluation installation)"},
      {84, "Enterprise N Evaluation"}, {95, "Storage Server Workgroup (evaluation installation)"},
      {96, "Storage Server Standard (evaluation installation)"}, {98, "Home N"}, {99, "Home China"},
      {100, "Home Single Language"}, {101, "Home"}, {103, "Professional with Media Center"}, {104, " Mobile"},
      {121, "Education"}, {122, "Education N"}, {123, "IoT Core"}, {125, "Enterprise 2015 LTSB"},
      {126, "Enterprise 2015 LTSB N"}, {129, "Enterprise 2015 LTSB Evaluation"},
      {130, "Enterprise 2015 LTSB N Evaluation"}, {131, "IoT Core Commercial"}, {133, "Mobile Enterprise"},
      {178, "S"}, {179, "S N"},
  };
  // The numbers have gaps (57, 58 and 65 are missing), so the table is searched and not indexed.
  // Number 0 has an entry of its own and does not end in "Unknown".
  for (const auto& e : kEditions) {
    if (e.type == t) return e.name;
  }
  return "Unknown";
}

OsFacts CurrentOsFacts() {
  // What is not set below keeps the defaults of OsFacts: build stays 0, product_type 48 and lcid
  // 2052, and the version stays 10.0 when none is reported.
  OsFacts facts;
  if (auto v = sysinfo::ReportedOsVersion()) {
    facts.major = v->major;
    facts.minor = v->minor;
    facts.workstation = v->product_type == 1;
    facts.processor_arch = v->processor_arch;
  }
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  // For the line "MemTotal: 16384256 kB" key takes "MemTotal:" and kb the number, and the unit
  // stays in the stream. On other lines ignore() has to drop it, or "kB" would be read as the next
  // key and the loop would end early. Without the entry memory_kb stays 0.
  while (meminfo >> key >> kb) {
    if (key == "MemTotal:") {
      facts.memory_kb = kb;
      break;
    }
    meminfo.ignore(256, '\n');
  }
  return facts;
}

bool DescribeOs(const OsFacts& f, std::string& os_name, std::string& os_description) {
  if (f.major <= 4) return false;
  const char* arch = f.processor_arch == 9 ? ", 64-bit" : f.processor_arch == 0 ? ", 32-bit" : "";
  std::string name;
  std::string edition;
  if (f.major == 10) {
    name = f.workstation ? "Windows 10 " : "Windows 2016 ";
    edition = GetProductEditionName(f.product_type);
  } else if (f.major == 6) {
    static const struct {
      uint32_t minor;
      const char* workstation;
      const char* server;
    } kSix[] = {{3, "Windows 8.1 ", "Windows 2012 R2 "}, {2, "Windows 8 ", "Windows 2012 "},
                {1, "Windows 7 ", "Windows 2008 "}, {0, "Windows Vista ", "Windows 2008 "}};
    // The rows go down by minor and the first one not above f.minor wins: 6.1 passes 3 and 2 and
    // stops at Windows 7, while 6.4 stops at 3. The row with 0 takes the rest; in rising order it
    // would win for every version.
    for (const auto& row : kSix) {
      if (f.minor >= row.minor) {
        name = f.workstation ? row.workstation : row.server;
        break;
      }
    }
    edition = GetProductEditionName(f.product_type);
  } else if (f.major == 5) {
    if (f.minor == 2) name = f.workstation && f.processor_arch == 9 ? "Windows XP Professional x64 Edition"
                                                                       : "Windows Server 2003, ";
    else if (f.minor == 1) name = "Windows XP Professional";
    else name = f.workstation ? "Windows 2000 Professional" : "Windows 2000 Server";
  } else {
    // Reached by majors 7 to 9 and those above 10: 11.0 gives "Win.11.0", with no edition after
    // it.
    name = FormatString("Win.%u.%u", f.major, f.minor);
  }
  os_name = name;
  os_description = "Microsoft " + name + edition + arch +
                   FormatString(" (build %u), RAM %llu, LANG %u", f.build,
                                static_cast<unsigned long long>(f.memory_kb), f.lcid);
  return true;
}

bool GetOSDescription(std::string& os_name, std::string& os_description) {
  return DescribeOs(CurrentOsFacts(), os_name, os_description);
}
