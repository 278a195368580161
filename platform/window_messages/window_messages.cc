#include "platform/window_messages/window_messages.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/path/path.h"

namespace window_messages {
namespace {

using Clock = std::chrono::steady_clock;

// Wire format, host byte order (both ends are on this machine):
//   request: magic "VBXW", uint64 code, uint32 record size, the record
//   answer:  uint32 status (0 handled, 1 refused), int64 result, uint32 answer record size, the record
constexpr char kMagic[4] = {'V', 'B', 'X', 'W'};
constexpr size_t kRequestHeader = 4 + 8 + 4;
constexpr size_t kAnswerSize = 4 + 8;
constexpr uint32_t kHandled = 0, kRefused = 1;
// "/w-" and two 16-digit hashes joined by "-".
constexpr size_t kEndpointNameLength = 3 + 16 + 1 + 16;

uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

bool PrivateFolder(const std::string& folder) {
  struct stat st{};
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

// The longest folder whose endpoints' addresses fit a socket address.
constexpr size_t kMaxFolderLength = sizeof(sockaddr_un::sun_path) - 1 - kEndpointNameLength;
constexpr char kFallbackTemplate[] = "/vbx-XXXXXX";
// The link in the application folder naming its fallback folder.
constexpr char kFallbackLinkName[] = "runtime-folder";

// $XDG_RUNTIME_DIR/vbx-windows when the runtime folder is private and short enough.
std::optional<std::string> SessionFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime != '/' || !PrivateFolder(runtime)) return std::nullopt;
  std::string folder = std::string(runtime) + "/vbx-windows";
  if (folder.size() > kMaxFolderLength) return std::nullopt;
  return folder;
}

// Where a fallback folder is made: $TMPDIR when it is short enough, else /tmp.
std::string FallbackBase() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp != nullptr && *tmp == '/') {
    std::string base(tmp);
    while (!base.empty() && base.back() == '/') base.pop_back();
    if (base.size() + sizeof kFallbackTemplate - 1 <= kMaxFolderLength) return base;
  }
  return "/tmp";
}

std::string FallbackLink() {
  const path::FsPath app = path::AppFolder();
  return app.empty() ? std::string() : path::Join(app, kFallbackLinkName).str();
}

std::optional<std::string> LinkTarget(const std::string& link) {
  char target[4096];
  const ssize_t n = readlink(link.c_str(), target, sizeof target);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof target) return std::nullopt;
  return std::string(target, static_cast<size_t>(n));
}

// The folder the link names when it is this user's private folder and short enough.
std::optional<std::string> Fallback(const std::string& link) {
  std::optional<std::string> target = LinkTarget(link);
  if (!target || target->front() != '/' || target->size() > kMaxFolderLength || !PrivateFolder(*target))
    return std::nullopt;
  return target;
}

bool FillAddress(const std::string& file, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (file.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, file.c_str(), file.size() + 1);
  return true;
}

int RemainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

enum class Io { kOk, kTimedOut, kFailed };

Io WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, RemainingMs(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Io::kFailed;
    if (r == 0) return Io::kTimedOut;
    return Io::kOk;
  }
}

Io WriteAll(int fd, const char* data, size_t n, Clock::time_point deadline) {
  while (n > 0) {
    ssize_t w = send(fd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) {
      data += w;
      n -= static_cast<size_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Io io = WaitFor(fd, POLLOUT, deadline);
      if (io != Io::kOk) return io;
      continue;
    }
    return Io::kFailed;
  }
  return Io::kOk;
}

Io ReadAll(int fd, char* data, size_t n, Clock::time_point deadline) {
  while (n > 0) {
    ssize_t r = recv(fd, data, n, MSG_DONTWAIT);
    if (r > 0) {
      data += r;
      n -= static_cast<size_t>(r);
      continue;
    }
    if (r == 0) return Io::kFailed;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      Io io = WaitFor(fd, POLLIN, deadline);
      if (io != Io::kOk) return io;
      continue;
    }
    return Io::kFailed;
  }
  return Io::kOk;
}

bool PeerIsThisUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == geteuid();
}

// Connects without blocking past the deadline. -1 with errno set on failure.
int ConnectTo(const sockaddr_un& addr, Clock::time_point deadline) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (errno == EAGAIN || errno == EINPROGRESS) {
    if (WaitFor(fd, POLLOUT, deadline) == Io::kOk) {
      int err = 0;
      socklen_t len = sizeof err;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) return fd;
      errno = err != 0 ? err : ETIMEDOUT;
    } else {
      errno = ETIMEDOUT;
    }
  }
  int saved = errno;
  close(fd);
  errno = saved;
  return -1;
}

}  // namespace

std::string EndpointFolderName() {
  if (auto session = SessionFolder()) return *session;
  const std::string link = FallbackLink();
  if (!link.empty())
    if (auto kept = LinkTarget(link); kept && !kept->empty()) return *kept;
  return FallbackBase() + kFallbackTemplate;
}

std::optional<std::string> EndpointFolder() {
  if (auto session = SessionFolder()) {
    if (mkdir(session->c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    if (!PrivateFolder(*session)) return std::nullopt;
    return session;
  }
  const std::string link = FallbackLink();
  if (link.empty()) return std::nullopt;
  if (auto kept = Fallback(link)) return kept;
  std::string made = FallbackBase() + kFallbackTemplate;
  if (mkdtemp(made.data()) == nullptr) return std::nullopt;
  // The link is made at once, or replaced by a link of a name of its own renamed over it: of two
  // starts at one moment both end with the folder the link names last.
  if (symlink(made.c_str(), link.c_str()) != 0) {
    if (errno == EEXIST) {
      if (auto other = Fallback(link)) {
        rmdir(made.c_str());
        return other;
      }
      const std::string scratch = link + "." + made.substr(made.size() - 6);
      if (symlink(made.c_str(), scratch.c_str()) != 0 || rename(scratch.c_str(), link.c_str()) != 0)
        unlink(scratch.c_str());
    }
  }
  std::optional<std::string> now = Fallback(link);
  if (now != made) rmdir(made.c_str());
  return now;
}

namespace {

std::string EndpointName(std::string_view window_class, std::string_view title) {
  char name[kEndpointNameLength + 1];
  std::snprintf(name, sizeof name, "/w-%016llx-%016llx", static_cast<unsigned long long>(Fnv1a(window_class)),
                static_cast<unsigned long long>(Fnv1a(title)));
  return name;
}

// The endpoint a sender connects to. A fallback folder is looked up, never made: a window can be
// in none but the one the link names (absent: there is none, the window is not there).
std::optional<std::string> EndpointToReach(std::string_view window_class, std::string_view title, bool& absent) {
  absent = false;
  if (SessionFolder()) return EndpointPath(window_class, title);
  const std::string link = FallbackLink();
  if (link.empty()) return std::nullopt;
  std::optional<std::string> folder = Fallback(link);
  if (!folder) {
    absent = true;
    return std::nullopt;
  }
  return *folder + EndpointName(window_class, title);
}

}  // namespace

std::optional<std::string> EndpointPath(std::string_view window_class, std::string_view title) {
  auto folder = EndpointFolder();
  if (!folder) return std::nullopt;
  return *folder + EndpointName(window_class, title);
}

SendResult Send(std::string_view window_class, std::string_view title, uint64_t code, std::string_view record,
                std::chrono::milliseconds timeout) {
  SendResult result;
  if (record.size() > kMaxRecordSize) {
    result.status = SendStatus::kRefused;
    return result;
  }
  const Clock::time_point deadline = Clock::now() + timeout;
  bool absent = false;
  auto file = EndpointToReach(window_class, title, absent);
  if (absent) result.status = SendStatus::kNotFound;
  sockaddr_un addr;
  if (!file || !FillAddress(*file, addr)) return result;
  int fd = ConnectTo(addr, deadline);
  if (fd < 0) {
    if (errno == ENOENT || errno == ECONNREFUSED) result.status = SendStatus::kNotFound;
    if (errno == ETIMEDOUT) result.status = SendStatus::kTimedOut;
    return result;
  }
  if (!PeerIsThisUser(fd)) {
    close(fd);
    return result;
  }
  std::string request(kRequestHeader, '\0');
  uint32_t size = static_cast<uint32_t>(record.size());
  std::memcpy(request.data(), kMagic, 4);
  std::memcpy(request.data() + 4, &code, 8);
  std::memcpy(request.data() + 12, &size, 4);
  request.append(record);
  Io wrote = WriteAll(fd, request.data(), request.size(), deadline);
  // A receiver that refuses a record answers without reading it, so read the answer even when
  // the write broke off.
  char answer[kAnswerSize];
  Io read = wrote == Io::kTimedOut ? Io::kTimedOut : ReadAll(fd, answer, sizeof answer, deadline);
  uint32_t answer_size = 0;
  if (read == Io::kOk) {
    read = ReadAll(fd, reinterpret_cast<char*>(&answer_size), 4, deadline);
    if (read == Io::kOk && answer_size > kMaxRecordSize) read = Io::kFailed;
    if (read == Io::kOk) {
      result.answer_record.resize(answer_size);
      read = ReadAll(fd, result.answer_record.data(), answer_size, deadline);
    }
  }
  close(fd);
  if (read == Io::kTimedOut) {
    result.status = SendStatus::kTimedOut;
    result.answer_record.clear();
    return result;
  }
  if (read != Io::kOk) {
    result.answer_record.clear();
    return result;
  }
  uint32_t status;
  std::memcpy(&status, answer, 4);
  std::memcpy(&result.answer, answer + 4, 8);
  result.status = status == kHandled ? SendStatus::kDelivered : SendStatus::kRefused;
  return result;
}

bool IsListening(std::string_view window_class, std::string_view title, std::chrono::milliseconds timeout) {
  bool absent = false;
  auto file = EndpointToReach(window_class, title, absent);
  sockaddr_un addr;
  if (!file || !FillAddress(*file, addr)) return false;
  int fd = ConnectTo(addr, Clock::now() + timeout);
  if (fd < 0) return false;
  bool ours = PeerIsThisUser(fd);
  close(fd);
  return ours;
}

struct Receiver::State {
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  std::string file;
  std::string fallback_folder;  // the fallback folder holding the endpoint, "" in the runtime folder
  ino_t inode = 0;
  Options options;
  RecordHandler handler;
  std::thread thread;

  ~State() {
    for (int fd : {listen_fd, wake[0], wake[1]}) {
      if (fd >= 0) close(fd);
    }
  }

  void Run() {
    for (;;) {
      pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      int r = poll(p, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (p[1].revents & POLLIN) != 0) return;
      int fd = accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) continue;
      Serve(fd);
      close(fd);
    }
  }

  void Answer(int fd, uint32_t status, int64_t value, Clock::time_point deadline, std::string_view record = {}) {
    const uint32_t size = static_cast<uint32_t>(record.size());
    std::string answer(kAnswerSize + 4, '\0');
    std::memcpy(answer.data(), &status, 4);
    std::memcpy(answer.data() + 4, &value, 8);
    std::memcpy(answer.data() + kAnswerSize, &size, 4);
    answer.append(record);
    WriteAll(fd, answer.data(), answer.size(), deadline);
  }

  void Serve(int fd) {
    const Clock::time_point deadline = Clock::now() + options.read_timeout;
    if (!PeerIsThisUser(fd)) {
      Answer(fd, kRefused, 0, deadline);
      return;
    }
    char header[kRequestHeader];
    if (ReadAll(fd, header, sizeof header, deadline) != Io::kOk || std::memcmp(header, kMagic, 4) != 0) return;
    uint64_t code;
    uint32_t size;
    std::memcpy(&code, header + 4, 8);
    std::memcpy(&size, header + 12, 4);
    if (size > options.max_record || size > kMaxRecordSize) {
      Answer(fd, kRefused, 0, deadline);
      return;
    }
    std::string record(size, '\0');
    if (ReadAll(fd, record.data(), size, deadline) != Io::kOk) return;
    int64_t value = 0;
    uint32_t status = kHandled;
    std::string answer_record;
    try {
      value = handler(code, record, answer_record);
    } catch (...) {
      status = kRefused;
    }
    if (status != kHandled || answer_record.size() > kMaxRecordSize) {
      status = kRefused;
      value = 0;
      answer_record.clear();
    }
    // The sender waits for this answer however long the handler took.
    Answer(fd, status, value, Clock::now() + options.read_timeout, answer_record);
  }
};

Receiver::Receiver(std::unique_ptr<State> state) : state_(std::move(state)) {
  state_->thread = std::thread([s = state_.get()] { s->Run(); });
}

Receiver::~Receiver() {
  char one = 1;
  while (write(state_->wake[1], &one, 1) < 0 && errno == EINTR) {
  }
  state_->thread.join();
  struct stat st{};
  if (lstat(state_->file.c_str(), &st) == 0 && st.st_ino == state_->inode) unlink(state_->file.c_str());
  // The last window of the fallback folder takes it along (rmdir keeps a folder that holds
  // another's endpoint); the next Listen makes another and points the link at it.
  if (!state_->fallback_folder.empty()) rmdir(state_->fallback_folder.c_str());
}

std::unique_ptr<Receiver> Receiver::Listen(std::string_view window_class, std::string_view title, Options options,
                                           Handler handler) {
  if (!handler) return nullptr;
  return Listen(window_class, title, options,
                RecordHandler([handler = std::move(handler)](uint64_t code, std::string_view record, std::string&) {
                  return handler(code, record);
                }));
}

std::unique_ptr<Receiver> Receiver::Listen(std::string_view window_class, std::string_view title, Options options,
                                           RecordHandler handler) {
  // A fallback folder its last window removed just now is made again, once.
  for (int attempt = 0;; ++attempt) {
    errno = 0;
    std::unique_ptr<Receiver> receiver = ListenOnce(window_class, title, options, handler);
    if (receiver || errno != ENOENT || attempt == 1) return receiver;
  }
}

std::unique_ptr<Receiver> Receiver::ListenOnce(std::string_view window_class, std::string_view title,
                                               const Options& options, const RecordHandler& handler) {
  auto file = EndpointPath(window_class, title);
  sockaddr_un addr;
  if (!file || !handler || !FillAddress(*file, addr)) return nullptr;
  // An endpoint file nobody answers on is left over from a process that ended.
  struct stat st{};
  if (lstat(file->c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return nullptr;
    int probe = ConnectTo(addr, Clock::now() + std::chrono::milliseconds(500));
    if (probe >= 0) {
      close(probe);
      return nullptr;
    }
    if (errno != ECONNREFUSED) return nullptr;
    unlink(file->c_str());
  }
  auto state = std::make_unique<State>();
  state->file = *file;
  if (!SessionFolder()) state->fallback_folder = file->substr(0, file->size() - kEndpointNameLength);
  state->options = options;
  state->handler = handler;
  state->listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (state->listen_fd < 0 || pipe2(state->wake, O_CLOEXEC) != 0) return nullptr;
  if (bind(state->listen_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return nullptr;
  if (listen(state->listen_fd, 32) != 0 || lstat(file->c_str(), &st) != 0) {
    unlink(file->c_str());
    return nullptr;
  }
  state->inode = st.st_ino;
  return std::unique_ptr<Receiver>(new Receiver(std::move(state)));
}

}  // namespace window_messages
