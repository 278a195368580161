#include "vbxclient/voxbee/pages/tmpl/program_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/tmpl/render.h"

namespace tmpl {
namespace {

// Drops each CR that stands before an LF; returns the new size.
size_t drop_cr_before_lf(char* p, size_t n) {
  size_t w = 0;
  for (size_t r = 0; r < n; ++r) {
    if (p[r] == '\r' && r + 1 < n && p[r + 1] == '\n') continue;
    p[w++] = p[r];
  }
  return w;
}

// A buffer each thread keeps for reading a file again to compare it with a kept copy.
struct reread_buffer {
  std::unique_ptr<char[]> data;
  size_t size = 0;
};
thread_local reread_buffer t_reread;

// The thread's buffer with room for at least n bytes.
char* reread_room(size_t n) {
  if (t_reread.size < n) {
    const size_t size = std::max(n, size_t{4096});
    t_reread.data.reset(new char[size]);
    t_reread.size = size;
  }
  return t_reread.data.get();
}

// The most bytes a file that reads as want can hold: in text mode each removed CR stands
// before an LF that stays.
size_t most_bytes(bool text_mode, std::string_view want) { return text_mode ? want.size() * 2 : want.size(); }

// True when the n bytes read into buf read as want (in text mode once CR LF became LF).
bool read_as(char* buf, size_t n, bool text_mode, std::string_view want) {
  if (text_mode) n = drop_cr_before_lf(buf, n);
  return std::string_view(buf, n) == want;
}

// True when the file reads exactly want now (in text mode once CR LF became LF); false also
// when it cannot be read.
bool reads_same(const std::string& fs_path, bool text_mode, std::string_view want) {
  const size_t most = most_bytes(text_mode, want);
  char* buf = reread_room(most + 1);
  const int fd = ::open(fs_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t n = 0;
  bool ok = true;
  for (;;) {
    // One byte of room past the most that can match shows a longer file.
    const ssize_t got = ::read(fd, buf + n, most + 1 - n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    n += static_cast<size_t>(got);
    if (n > most) {
      ok = false;
      break;
    }
  }
  ::close(fd);
  return ok && read_as(buf, n, text_mode, want);
}

// Files that the kept programs of a thread hold open, at most.
constexpr int kMaxHeldFiles = 32;
thread_local int t_held_files = 0;

// One file a kept program was made from, with its bytes as read then. A regular file is held
// open while there is room for it, so that checking it again takes no opening: the path must
// still name the same file, of a size that can read the same, and its bytes must be the same.
class kept_file {
 public:
  kept_file(std::string fs_path, std::string text) : fs_path_(std::move(fs_path)), text_(std::move(text)) {
    if (t_held_files >= kMaxHeldFiles) return;
    const int fd = ::open(fs_path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return;
    }
    fd_ = fd;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    ++t_held_files;
  }
  kept_file(kept_file&& other) noexcept
      : fs_path_(std::move(other.fs_path_)),
        text_(std::move(other.text_)),
        fd_(std::exchange(other.fd_, -1)),
        dev_(other.dev_),
        ino_(other.ino_) {}
  kept_file& operator=(kept_file&& other) noexcept {
    if (this != &other) {
      release();
      fs_path_ = std::move(other.fs_path_);
      text_ = std::move(other.text_);
      fd_ = std::exchange(other.fd_, -1);
      dev_ = other.dev_;
      ino_ = other.ino_;
    }
    return *this;
  }
  kept_file(const kept_file&) = delete;
  kept_file& operator=(const kept_file&) = delete;
  ~kept_file() { release(); }

  // True when the file reads the kept bytes now (in text mode once CR LF became LF).
  bool reads_same(bool text_mode) const {
    if (fd_ < 0) return tmpl::reads_same(fs_path_, text_mode, text_);
    struct stat st;
    if (::stat(fs_path_.c_str(), &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_) return false;
    const size_t most = most_bytes(text_mode, text_);
    if (st.st_size < 0 || static_cast<size_t>(st.st_size) < text_.size() || static_cast<size_t>(st.st_size) > most) {
      return false;
    }
    const auto size = static_cast<size_t>(st.st_size);
    char* buf = reread_room(most + 1);
    size_t n = 0;
    while (n < size) {
      // Room past the size shows a file that grew meanwhile.
      const ssize_t got = ::pread(fd_, buf + n, most + 1 - n, static_cast<off_t>(n));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      n += static_cast<size_t>(got);
    }
    return n == size && read_as(buf, n, text_mode, text_);
  }

 private:
  void release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    --t_held_files;
  }

  std::string fs_path_;  // as read_file opens it
  std::string text_;
  int fd_ = -1;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
};
struct cached_program {
  path::FsPath path;
  kept_file file;
  std::vector<kept_file> includes;
  std::shared_ptr<renderer> program;
};
thread_local std::vector<cached_program> t_programs;
thread_local size_t t_next_program = 0;

constexpr size_t kCachedPrograms = 16;
constexpr size_t kMaxCachedText = size_t{256} << 10;

}  // namespace

std::optional<std::string> read_file(const path::FsPath& file, bool text_mode) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string out;
  char buf[16384];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  if (text_mode && out.find("\r\n") != std::string::npos) out.resize(drop_cr_before_lf(out.data(), out.size()));
  return out;
}

std::shared_ptr<renderer> cached(const path::FsPath& file) {
  for (const cached_program& c : t_programs) {
    if (!(c.path == file)) continue;
    if (!c.file.reads_same(false)) return nullptr;
    for (const kept_file& f : c.includes) {
      if (!f.reads_same(true)) return nullptr;
    }
    return c.program;
  }
  return nullptr;
}

void keep(const path::FsPath& file, std::string text, const std::map<std::string, std::string>& includes,
          std::shared_ptr<renderer> program) {
  if (text_size(*program) > kMaxCachedText) return;
  // The entry it replaces gives its files back first.
  for (auto it = t_programs.begin(); it != t_programs.end(); ++it) {
    if (it->path == file) {
      t_programs.erase(it);
      break;
    }
  }
  if (t_programs.size() == kCachedPrograms) {
    const auto at = static_cast<std::ptrdiff_t>(t_next_program++ % kCachedPrograms);
    t_programs.erase(t_programs.begin() + at);
  }
  cached_program c{file, kept_file(file.str(), std::move(text)), {}, std::move(program)};
  c.includes.reserve(includes.size());
  for (const auto& [included, content] : includes) c.includes.emplace_back(included, content);
  t_programs.push_back(std::move(c));
}

}  // namespace tmpl
