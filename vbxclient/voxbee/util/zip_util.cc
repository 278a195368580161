#include "vbxclient/voxbee/util/zip_util.h"

#include <minizip/unzip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

constexpr size_t kNameBuffer = 512;
constexpr size_t kBlock = 8192;
constexpr uLong kUtf8NameFlag = 1u << 11;

enum class Mode { kTree, kFlat };

class Archive {
 public:
  explicit Archive(const path::FsPath& file) : zip_(unzOpen(file.c_str())) {}
  ~Archive() {
    if (zip_ != nullptr) unzClose(zip_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  unzFile get() const { return zip_; }

 private:
  unzFile zip_;
};

// Writes the bytes to out unless that would pass the entry's declared size; a write that fails
// is noted (a full disk is named).
bool WriteBounded(FILE* out, const void* data, size_t n, uint64_t& left, const path::FsPath& file) {
  if (n > left) return false;
  left -= n;
  if (std::fwrite(data, 1, n, out) == n) return true;
  NoteWriteFailure(path::FromFs(file), errno);
  return false;
}

bool CloseWritten(FILE* out, const path::FsPath& file) {
  if (std::fclose(out) == 0) return true;
  NoteWriteFailure(path::FromFs(file), errno);
  return false;
}

// Writes the current entry, already opened, to the file, at most its declared size.
bool WriteEntry(unzFile zip, const path::FsPath& file, uint64_t size) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  char block[kBlock];
  bool ok = true;
  for (;;) {
    int n = unzReadCurrentFile(zip, block, sizeof block);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!WriteBounded(out, block, static_cast<size_t>(n), size, file)) {
      ok = false;
      break;
    }
  }
  return CloseWritten(out, file) && ok;
}

// The traditional PKWARE stream cipher of encrypted entries (the minizip build at hand leaves
// decryption out): three keys driven by the password and the plain bytes.
class ZipCrypto {
 public:
  explicit ZipCrypto(const char* password) : table_(get_crc_table()) {
    for (const char* p = password; *p != '\0'; ++p) Update(static_cast<unsigned char>(*p));
  }
  unsigned char Decrypt(unsigned char c) {
    uint32_t t = (keys_[2] & 0xFFFF) | 2;
    unsigned char plain = c ^ static_cast<unsigned char>(((t * (t ^ 1)) >> 8) & 0xFF);
    Update(plain);
    return plain;
  }

 private:
  uint32_t Crc(uint32_t crc, unsigned char b) const { return static_cast<uint32_t>(table_[(crc ^ b) & 0xFF]) ^ (crc >> 8); }
  void Update(unsigned char c) {
    keys_[0] = Crc(keys_[0], c);
    keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
    keys_[2] = Crc(keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
  }
  const z_crc_t* table_;
  uint32_t keys_[3] = {305419896u, 591751049u, 878082192u};
};

// Reads the current encrypted entry raw, decrypts and inflates it into the file, and checks its
// CRC. False for a wrong password, damaged data or a write failure.
bool WriteEncryptedEntry(unzFile zip, const unz_file_info64& info, const char* password, const path::FsPath& file) {
  int method = 0, level = 0;
  if (unzOpenCurrentFile3(zip, &method, &level, 1, nullptr) != UNZ_OK) return false;
  bool ok = method == 0 || method == Z_DEFLATED;
  ZipCrypto crypto(password);
  unsigned char header[12];
  ok = ok && unzReadCurrentFile(zip, header, sizeof header) == static_cast<int>(sizeof header);
  if (ok) {
    for (unsigned char& b : header) b = crypto.Decrypt(b);
    unsigned char check = (info.flag & 8) != 0 ? static_cast<unsigned char>(info.dosDate >> 8)
                                                : static_cast<unsigned char>(info.crc >> 24);
    ok = header[11] == check;
  }
  FILE* out = ok ? std::fopen(file.c_str(), "wb") : nullptr;
  ok = out != nullptr;
  z_stream z{};
  const bool deflated = method == Z_DEFLATED;
  if (ok && deflated && inflateInit2(&z, -MAX_WBITS) != Z_OK) ok = false;
  uLong crc = crc32(0, nullptr, 0);
  uint64_t left = info.uncompressed_size;
  std::vector<unsigned char> in(kBlock), plain(kBlock * 4);
  bool ended = !deflated;
  while (ok) {
    int n = unzReadCurrentFile(zip, in.data(), static_cast<unsigned>(in.size()));
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) in[i] = crypto.Decrypt(in[i]);
    if (!deflated) {
      crc = crc32(crc, in.data(), static_cast<uInt>(n));
      ok = WriteBounded(out, in.data(), static_cast<size_t>(n), left, file);
      continue;
    }
    z.next_in = in.data();
    z.avail_in = static_cast<uInt>(n);
    while (ok && z.avail_in > 0 && !ended) {
      z.next_out = plain.data();
      z.avail_out = static_cast<uInt>(plain.size());
      int r = inflate(&z, Z_NO_FLUSH);
      if (r != Z_OK && r != Z_STREAM_END) ok = false;
      size_t produced = plain.size() - z.avail_out;
      crc = crc32(crc, plain.data(), static_cast<uInt>(produced));
      if (!WriteBounded(out, plain.data(), produced, left, file)) ok = false;
      if (r == Z_STREAM_END) ended = true;
    }
  }
  if (deflated && out != nullptr) inflateEnd(&z);
  if (out != nullptr && !CloseWritten(out, file)) ok = false;
  unzCloseCurrentFile(zip);
  return ok && ended && crc == info.crc;
}

// What one extraction made, removed again when it fails: files, then folders deepest first.
class Made {
 public:
  ~Made() {
    if (kept_) return;
    std::error_code ec;
    for (const path::FsPath& file : files_) std::filesystem::remove(file.str(), ec);
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) std::filesystem::remove(it->str(), ec);
  }
  void File(const path::FsPath& file) { files_.push_back(file); }
  // The folders of the entry name below target that are missing now, in order.
  void FoldersOf(std::string_view entry_name, const path::FsPath& target) {
    for (size_t pos = entry_name.find('/'); pos != std::string_view::npos; pos = entry_name.find('/', pos + 1)) {
      path::FsPath folder = path::Join(target, entry_name.substr(0, pos + 1));
      if (!DirectoryExists(folder)) folders_.push_back(std::move(folder));
    }
  }
  void Keep() { kept_ = true; }

 private:
  std::vector<path::FsPath> files_, folders_;
  bool kept_ = false;
};

// The entry's name (GBK, "\" between parts mapped to "/") and facts; utf8, when asked for, gets
// the name in UTF-8, where names that GBK writes alike still differ. False when it cannot be read.
bool CurrentEntry(unzFile zip, std::string& name, unz_file_info64& info, std::string* utf8 = nullptr) {
  char name_buffer[kNameBuffer] = {};
  if (unzGetCurrentFileInfo64(zip, &info, name_buffer, kNameBuffer - 1, nullptr, 0, nullptr, 0) != UNZ_OK ||
      info.size_filename >= kNameBuffer) {
    return false;
  }
  // Names are GBK unless the entry says UTF-8 (general purpose flag bit 11); they stay GBK
  // until a file is written.
  const bool flagged = (info.flag & kUtf8NameFlag) != 0;
  name = path::Native(flagged ? codepage::Utf8ToAnsi(name_buffer) : name_buffer);
  if (utf8 != nullptr) *utf8 = path::Native(flagged ? std::string(name_buffer) : codepage::AnsiToUtf8(name_buffer));
  return true;
}

// The non-empty "/"-separated parts of a name.
std::vector<std::string_view> Parts(std::string_view name) {
  std::vector<std::string_view> parts;
  for (size_t start = 0; start <= name.size();) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (end > start) parts.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Whether every file and folder the entries make has a GBK name of its own: two names that
// differ only in characters GBK lacks ("a䶮.mp3", "a?.mp3") would become one file. In flat
// mode only the files' bare names are made.
class DistinctNames {
 public:
  explicit DistinctNames(Mode mode) : mode_(mode) {}
  bool Add(const std::string& gbk, const std::string& utf8) {
    const std::vector<std::string_view> g = Parts(gbk), u = Parts(utf8);
    if (g.size() != u.size()) return false;
    if (mode_ == Mode::kFlat) return g.empty() || gbk.back() == '/' || Same(g.back(), u.back());
    std::string g_prefix, u_prefix;
    for (size_t i = 0; i < g.size(); ++i) {
      g_prefix.append(g[i]).push_back('/');
      u_prefix.append(u[i]).push_back('/');
      if (!Same(g_prefix, u_prefix)) return false;
    }
    return true;
  }

 private:
  bool Same(std::string_view gbk, std::string_view utf8) {
    const auto [at, added] = utf8_of_.emplace(gbk, utf8);
    return added || at->second == utf8;
  }
  Mode mode_;
  std::unordered_map<std::string, std::string> utf8_of_;
};

// Whether the archive's declared sizes, its entries and the folders its names make stay within
// the bounds of a unit package, and its names stay apart in GBK.
bool WithinBounds(unzFile zip, uint64_t entries, uint64_t archive_size, Mode mode) {
  if (entries > kMaxUnpackEntries) return false;
  uint64_t total = 0;
  std::unordered_set<std::string> folders;
  DistinctNames names(mode);
  for (uint64_t i = 0; i < entries; ++i) {
    std::string name, utf8;
    unz_file_info64 info{};
    if (!CurrentEntry(zip, name, info, &utf8) || info.uncompressed_size > kMaxUnpackedBytes) return false;
    if (!names.Add(name, utf8)) return false;
    total += info.uncompressed_size;
    if (total > kMaxUnpackedBytes) return false;
    for (size_t pos = name.find('/'); pos != std::string::npos; pos = name.find('/', pos + 1)) {
      if (folders.emplace(name, 0, pos).second && folders.size() > kMaxUnpackFolders) return false;
    }
    if (i + 1 < entries && unzGoToNextFile(zip) != UNZ_OK) return false;
  }
  return unzGoToFirstFile(zip) == UNZ_OK &&
         (total <= kUnboundedRatioBytes || total / kMaxUnpackRatio <= archive_size);
}

int Extract(const path::FsPath& archive, const path::FsPath& target, const char* password, Mode mode) {
  Archive zip(archive);
  unz_global_info64 global{};
  if (zip.get() == nullptr || unzGetGlobalInfo64(zip.get(), &global) != UNZ_OK) return -1;
  if (!WithinBounds(zip.get(), global.number_entry, GetFileSize64(archive), mode)) return -1;
  Made made;
  for (uint64_t i = 0; i < global.number_entry; ++i) {
    std::string name;
    unz_file_info64 info{};
    if (!CurrentEntry(zip.get(), name, info) || !IsSafeZipEntryName(name)) return -1;
    const bool folder_entry = name.back() == '/';
    if (folder_entry) {
      if (mode == Mode::kTree) {
        made.FoldersOf(name, target);
        if (!CreateZipEntryFolders(name, target)) return -1;
      }
    } else {
      path::FsPath file;
      if (mode == Mode::kTree) {
        made.FoldersOf(name, target);
        if (!CreateZipEntryFolders(name, target)) return -1;
        file = path::Join(target, name);
      } else {
        std::string bare = name.substr(name.find_last_of('/') + 1);
        if (bare.empty() || bare == "." || bare == "..") return -1;
        file = path::Join(target, bare);
      }
      made.File(file);
      if (password != nullptr && (info.flag & 1) != 0) {
        if (!WriteEncryptedEntry(zip.get(), info, password, file)) return -1;
      } else {
        if (unzOpenCurrentFile(zip.get()) != UNZ_OK) return -1;
        bool written = WriteEntry(zip.get(), file, info.uncompressed_size);
        // Closing checks the entry's CRC.
        if (unzCloseCurrentFile(zip.get()) != UNZ_OK || !written) return -1;
      }
    }
    if (i + 1 < global.number_entry && unzGoToNextFile(zip.get()) != UNZ_OK) return -1;
  }
  made.Keep();
  return 0;
}

}  // namespace

bool IsSafeZipEntryName(std::string_view entry_name) {
  // GBK text: a trail byte 0x5C is part of its character, not a separator.
  const std::string native = path::Native(entry_name);
  const std::string_view name = native;
  if (name.empty() || name[0] == '/') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

bool CreateZipEntryFolders(std::string_view entry_name, std::string_view target) {
  return CreateZipEntryFolders(entry_name, path::ToFs(target));
}

bool CreateZipEntryFolders(std::string_view entry_name, const path::FsPath& target) {
  if (!IsSafeZipEntryName(entry_name)) return false;
  const std::string name = path::Native(entry_name);
  for (size_t pos = name.find('/'); pos != std::string::npos; pos = name.find('/', pos + 1)) {
    const path::FsPath folder = path::Join(target, std::string_view(name).substr(0, pos + 1));
    if (!DirectoryExists(folder) && mkdir(folder.c_str(), 0777) != 0 && !DirectoryExists(folder)) {
      return false;
    }
  }
  return true;
}

int UnzipToFolder(std::string_view archive, std::string_view target) {
  return UnzipToFolder(path::ToFs(archive), path::ToFs(target));
}

int UnzipToFolderWithPassword(std::string_view archive, std::string_view target, std::string_view password) {
  return UnzipToFolderWithPassword(path::ToFs(archive), path::ToFs(target), password);
}

int UnzipToFolderFlat(std::string_view archive, std::string_view target) {
  return UnzipToFolderFlat(path::ToFs(archive), path::ToFs(target));
}

int UnzipToFolder(const path::FsPath& archive, const path::FsPath& target) {
  return Extract(archive, target, nullptr, Mode::kTree);
}

int UnzipToFolderWithPassword(const path::FsPath& archive, const path::FsPath& target, std::string_view password) {
  std::string pw(password);
  return Extract(archive, target, pw.c_str(), Mode::kTree);
}

int UnzipToFolderFlat(const path::FsPath& archive, const path::FsPath& target) {
  return Extract(archive, target, nullptr, Mode::kFlat);
}
