/*
 * Encrypts short texts with AES-256-GCM under a per-user key file and turns them into prefixed
 * Base64, and back. Protect and Unprotect both get the key from LoadKey, but only Protect lets it
 * create one. The key is read from disk at each call, so the file's owner, mode and size are
 * checked each time. Every failure, from a refused key file to a wrong tag, comes back as nullopt
 * without a reason.
 */
#include "platform/secret/secret.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/path/path.h"
#include "platform/whole_file/whole_file.h"

namespace secret {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr std::string_view kPrefix = kProtectedPrefix;

using Key = std::array<unsigned char, kKeySize>;

std::string ConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/VbxTest";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.config/VbxTest";
}

// Creates each missing level in turn: for "/a/b" it tries "/a", then "/a/b". Starting at 1 skips
// the leading slash.
bool MakeFolders(const std::string& folder) {
  for (size_t pos = 1; pos <= folder.size(); ++pos) {
    if (pos != folder.size() && folder[pos] != '/') continue;
    std::string prefix = folder.substr(0, pos);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so the end result is checked
  // to be a folder.
  struct stat st{};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ReadAll(int fd, unsigned char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = read(fd, out + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  // One more read must hit the end of the file; a key file longer than n bytes is refused, just as
  // a shorter one is.
  unsigned char extra;
  return read(fd, &extra, 1) == 0;
}

// Reads the key file; an existing file must be ours, regular, unreadable to others and hold 32 bytes.
std::optional<Key> ReadKey(const std::string& file) {
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  Key key{};
  // The checks use the open descriptor, so they hold for the very file whose bytes are read. Any
  // group or other permission refuses it: 0644 & 077 is 044, not zero.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & 077) == 0 && ReadAll(fd, key.data(), key.size());
  close(fd);
  if (!ok) return std::nullopt;
  return key;
}

// Creates the key file with fresh random bytes through the whole-file writer, private before a
// byte is in it and placed only where no key is yet, so a reader never sees a half-written key
// and two processes racing end with one key. What a killed creation left goes first.
bool CreateKey(const std::string& folder, const std::string& file) {
  Key key{};
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) return false;
  const path::FsPath fs_file = path::FsPath::FromSystem(file);
  whole_file::RemoveDeadScratch(path::FsPath::FromSystem(folder));
  whole_file::Scratch scratch(fs_file, path::FromFs(fs_file));
  // The mode is set before the key bytes are appended; the other order would leave them for a
  // moment under whatever mode the scratch file began with.
  if (!scratch.ok() || chmod(scratch.fs_path().c_str(), 0600) != 0 || !scratch.Append(key.data(), key.size()))
    return false;
  // EEXIST means another process placed its key first. That counts as success, and this call's
  // random bytes are dropped.
  return scratch.Commit(fs_file, whole_file::Replace::Nothing()) || errno == EEXIST;
}

std::optional<Key> LoadKey(bool create) {
  std::string folder = ConfigFolder();
  std::string file = folder + "/secret.key";
  if (auto key = ReadKey(file)) return key;
  // A key file that exists but was refused by ReadKey is left alone: replacing it would make every
  // text protected with it unreadable.
  if (!create || access(file.c_str(), F_OK) == 0) return std::nullopt;
  if (!MakeFolders(folder) || !CreateKey(folder, file)) return std::nullopt;
  // Reads back from disk instead of using the bytes just made, so that the loser of a race works
  // with the winner's key.
  return ReadKey(file);
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

std::string Base64(const std::vector<unsigned char>& bytes) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // appends: 30 bytes need 40 characters and a buffer of 41. The resize below drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::optional<std::vector<unsigned char>> Unbase64(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out(text.size() / 4 * 3 + 1);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts three bytes for every four characters, padding included. "cHc=" gives n
  // = 3, and the one '=' takes it down to the 2 bytes of "pw".
  size_t pad = 0;
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace

std::string KeyFilePath() { return ConfigFolder() + "/secret.key"; }

bool IsProtected(std::string_view text) { return text.substr(0, kPrefix.size()) == kPrefix; }

std::optional<std::string> Protect(std::string_view plain) {
  // The 1 MiB limit also keeps the int casts of the sizes below in range.
  if (plain.size() > (1u << 20)) return std::nullopt;
  auto key = LoadKey(true);
  if (!key) return std::nullopt;
  // GCM adds no padding, so the cipher text is as long as the plain text: "pw" makes 12 + 2 + 16 =
  // 30 bytes.
  std::vector<unsigned char> blob(kNonceSize + plain.size() + kTagSize);
  // The nonce must be new for each text, since GCM loses its protection when a nonce repeats under
  // one key. It is stored in front, where Unprotect finds it.
  if (RAND_bytes(blob.data(), kNonceSize) != 1) return std::nullopt;
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0, tail = 0;
  // The tag can be fetched only after EVP_EncryptFinal_ex, so the order of these calls matters.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), blob.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), blob.data() + kNonceSize, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), blob.data() + kNonceSize + len, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, blob.data() + kNonceSize + plain.size()) != 1) {
    return std::nullopt;
  }
  return std::string(kPrefix) + Base64(blob);
}

std::optional<std::string> Unprotect(std::string_view text) {
  if (!IsProtected(text)) return std::nullopt;
  auto blob = Unbase64(text.substr(kPrefix.size()));
  // An empty plain text still takes 28 bytes, nonce and tag; anything shorter would make n below
  // wrap around.
  if (!blob || blob->size() < kNonceSize + kTagSize) return std::nullopt;
  // Does not create a key, because a new one could not open a text that already exists.
  auto key = LoadKey(false);
  if (!key) return std::nullopt;
  size_t n = blob->size() - kNonceSize - kTagSize;
  std::string plain(n, '\0');
  Ctx ctx(EVP_CIPHER_CTX_new());
  int len = 0, tail = 0;
  unsigned char* tag = blob->data() + kNonceSize + n;
  // The tag must be set before EVP_DecryptFinal_ex, which compares it. Until that call succeeds
  // the bytes in plain are unverified, so they are returned only after it.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), blob->data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, blob->data() + kNonceSize,
                        static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) != 1) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace secret
