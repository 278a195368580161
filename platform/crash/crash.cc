#include "platform/crash/crash.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFiles = 64;
constexpr size_t kMaxPath = 4096;

// Everything the handler reads lives in fixed storage: no allocation after a crash.
struct Attached {
  char path[kMaxPath];
  char description[128];
};
struct State {
  char app_name[256];
  char app_version[64];
  char folder[kMaxPath];
  std::atomic<CrashCallback> callback;
  std::atomic<int> callback_wait_ms;
  Attached files[kMaxFiles];
  std::atomic<int> file_count;
  struct sigaction previous[std::size(kSignals)];
};
State g_state;
std::atomic<bool> g_installed{false};
std::atomic<bool> g_handling{false};
constexpr size_t kAltStackSize = 64 * 1024;
char g_alt_stack[kAltStackSize];

// The alternate signal stack of a thread started after Install: a stack overflow there runs the
// handler on it. Released when the thread ends.
class ThreadAltStack {
 public:
  ThreadAltStack() {
    stack_t current{};
    // A stack the thread has already (a sanitizer's, say) serves as well.
    if (sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    void* memory = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    stack_t ss{};
    ss.ss_sp = memory;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) == 0) {
      memory_ = memory;
    } else {
      munmap(memory, kAltStackSize);
    }
  }
  ~ThreadAltStack() {
    if (memory_ == nullptr) return;
    stack_t ss{};
    ss.ss_flags = SS_DISABLE;
    if (sigaltstack(&ss, nullptr) == 0) munmap(memory_, kAltStackSize);
  }
  ThreadAltStack(const ThreadAltStack&) = delete;
  ThreadAltStack& operator=(const ThreadAltStack&) = delete;

 private:
  void* memory_ = nullptr;
};

struct ThreadStart {
  void* (*routine)(void*);
  void* argument;
};

void* StartWithAltStack(void* p) {
  const ThreadStart start = *static_cast<ThreadStart*>(p);
  std::free(p);
  thread_local ThreadAltStack alt_stack;
  return start.routine(start.argument);
}

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// The reporter thread runs the callback when the handler asks through the request pipe and
// answers through the reply pipe. It is started once per process; a child forked later has no
// such thread, so the handler there writes the record without the callback.
int g_request[2] = {-1, -1};
int g_reply[2] = {-1, -1};
std::atomic<pid_t> g_reporter_pid{0};

void ReporterLoop() {
  for (;;) {
    char c;
    ssize_t n = read(g_request[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    CrashCallback callback = g_state.callback.load();
    char answer = !callback || callback() ? 1 : 0;
    while (write(g_reply[1], &answer, 1) < 0 && errno == EINTR) {
    }
  }
}

bool StartReporter() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe2(g_request, O_CLOEXEC) != 0) return;
    if (pipe2(g_reply, O_CLOEXEC) != 0) return;
    // Signals stay with the application's threads: the reporter starts with all of them blocked.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
      std::thread(ReporterLoop).detach();
      g_reporter_pid.store(getpid());
    } catch (...) {
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  });
  return g_reporter_pid.load() != 0;
}

long long MonotonicMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// In the handler: has the reporter run the callback and waits for its answer. True (write
// the record) when there is no callback, no reporter or no answer in time.
bool RunCallback() {
  if (!g_state.callback.load() || g_reporter_pid.load() != getpid()) return true;
  char c = 1;
  if (write(g_request[1], &c, 1) != 1) return true;
  const long long deadline = MonotonicMs() + g_state.callback_wait_ms.load();
  for (;;) {
    long long left = deadline - MonotonicMs();
    if (left <= 0) return true;
    pollfd p{g_reply[0], POLLIN, 0};
    int ready = poll(&p, 1, int(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;
    char answer = 1;
    ssize_t n = read(g_reply[0], &answer, 1);
    if (n < 0 && errno == EINTR) continue;
    return n != 1 || answer != 0;
  }
}

void Copy(char* dst, size_t size, const std::string& src) {
  size_t n = std::min(size - 1, src.size());
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

// Async-signal-safe text output.
void Put(int fd, const char* s) {
  size_t n = std::strlen(s);
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w <= 0) {
      if (w < 0 && errno == EINTR) continue;
      return;
    }
    s += w;
    n -= size_t(w);
  }
}

void PutNumber(int fd, long long v) {
  char buf[24];
  char* p = buf + sizeof buf;
  *--p = '\0';
  bool neg = v < 0;
  unsigned long long u = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    *--p = char('0' + u % 10);
    u /= 10;
  } while (u);
  if (neg) *--p = '-';
  Put(fd, p);
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// Appends s to buf (size bytes) at *len.
void Append(char* buf, size_t size, size_t* len, const char* s) {
  while (*s && *len + 1 < size) buf[(*len)++] = *s++;
  buf[*len] = '\0';
}

void AppendNumber(char* buf, size_t size, size_t* len, long long v) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v && n < 23);
  char text[24];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  Append(buf, size, len, text);
}

bool CopyFile(const char* from, const char* to) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  char buf[8192];
  while (ok) {
    ssize_t got = read(in, buf, sizeof buf);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t off = 0; off < got;) {
      ssize_t w = write(out, buf + off, size_t(got - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      off += w;
    }
  }
  close(in);
  if (out >= 0) close(out);
  return ok;
}

// Writes <folder>/crash-<time>-<pid>/report.txt and the attached files' copies.
void WriteReport(int sig) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char dir[kMaxPath + 64];
  size_t len = 0;
  dir[0] = '\0';
  Append(dir, sizeof dir, &len, g_state.folder);
  Append(dir, sizeof dir, &len, "/crash-");
  AppendNumber(dir, sizeof dir, &len, now.tv_sec);
  Append(dir, sizeof dir, &len, "-");
  AppendNumber(dir, sizeof dir, &len, getpid());
  if (mkdir(dir, 0700) != 0 && errno != EEXIST) return;
  const size_t dir_len = len;
  Append(dir, sizeof dir, &len, "/report.txt");
  int fd = open(dir, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dir[dir_len] = '\0';
  if (fd < 0) return;
  Put(fd, "Application: ");
  Put(fd, g_state.app_name);
  Put(fd, "\nVersion: ");
  Put(fd, g_state.app_version);
  Put(fd, "\nSignal: ");
  PutNumber(fd, sig);
  Put(fd, "\nProcess: ");
  PutNumber(fd, getpid());
  Put(fd, "\nTime: ");
  PutNumber(fd, now.tv_sec);
  Put(fd, "\nFiles:\n");
  const int count = std::min(g_state.file_count.load(), kMaxFiles);
  for (int i = 0; i < count; ++i) {
    const Attached& f = g_state.files[i];
    char copy[kMaxPath + 128];
    size_t clen = 0;
    copy[0] = '\0';
    Append(copy, sizeof copy, &clen, dir);
    Append(copy, sizeof copy, &clen, "/");
    AppendNumber(copy, sizeof copy, &clen, i);
    Append(copy, sizeof copy, &clen, "-");
    Append(copy, sizeof copy, &clen, BaseName(f.path));
    bool copied = CopyFile(f.path, copy);
    Put(fd, f.path);
    Put(fd, "\t");
    Put(fd, f.description);
    Put(fd, copied ? "\tcopied\n" : "\tnot copied\n");
  }
  Put(fd, "Backtrace:\n");
  void* frames[64];
  int n = backtrace(frames, 64);
  backtrace_symbols_fd(frames, n, fd);
  close(fd);
}

void Handler(int sig, siginfo_t*, void*) {
  if (!g_handling.exchange(true)) {
    if (RunCallback()) WriteReport(sig);
  }
  // Default action: the process ends with the signal.
  signal(sig, SIG_DFL);
  raise(sig);
}

// Makes the folder and every missing folder above it; true when it is a folder afterwards.
bool MakeFolders(const path::FsPath& fs_folder) {
  const std::string& folder = fs_folder.str();
  for (size_t at = folder.find('/', 1);; at = folder.find('/', at + 1)) {
    const std::string part = folder.substr(0, at);
    if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (at == std::string::npos) break;
  }
  struct stat st{};
  if (stat(folder.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

}  // namespace

bool Install(const InstallInfo& info) {
  if (info.crash_folder.empty() || info.crash_folder.str().size() >= kMaxPath) return false;
  if (!MakeFolders(info.crash_folder)) return false;
  if (g_installed.load()) Uninstall();
  Copy(g_state.app_name, sizeof g_state.app_name, info.app_name);
  Copy(g_state.app_version, sizeof g_state.app_version, info.app_version);
  Copy(g_state.folder, sizeof g_state.folder, info.crash_folder.str());
  if (info.callback && !StartReporter()) return false;
  g_state.callback.store(info.callback);
  g_state.callback_wait_ms.store(info.callback_wait_ms);
  g_state.file_count.store(0);
  // backtrace loads its unwinder on first use: do that now, not in the handler.
  void* warm[1];
  backtrace(warm, 1);
  stack_t ss{};
  ss.ss_sp = g_alt_stack;
  ss.ss_size = sizeof g_alt_stack;
  sigaltstack(&ss, nullptr);
  struct sigaction sa{};
  sa.sa_sigaction = Handler;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &sa, &g_state.previous[i]);
  g_handling.store(false);
  g_installed.store(true);
  return true;
}

void Uninstall() {
  if (!g_installed.exchange(false)) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_state.previous[i], nullptr);
  g_state.file_count.store(0);
}

bool IsInstalled() { return g_installed.load(); }

}  // namespace crash

// Every thread of the process starts here, the libraries' as well as ours: while the handlers
// are installed, each gets an alternate signal stack of its own (the kernel gives a new thread
// none), so that a stack overflow on any thread leaves a record.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) {
  static const crash::CreateThread next =
      reinterpret_cast<crash::CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
  if (next == nullptr) return EAGAIN;
  if (!crash::g_installed.load()) return next(thread, attributes, routine, argument);
  auto* start = static_cast<crash::ThreadStart*>(std::malloc(sizeof(crash::ThreadStart)));
  if (start == nullptr) return next(thread, attributes, routine, argument);
  *start = {routine, argument};
  const int result = next(thread, attributes, crash::StartWithAltStack, start);
  if (result != 0) std::free(start);
  return result;
}

namespace crash {

bool AddFile(const char* path, const char* description) {
  if (!g_installed.load() || !path || std::strlen(path) >= kMaxPath) return false;
  int slot = g_state.file_count.fetch_add(1);
  if (slot >= kMaxFiles) {
    g_state.file_count.store(kMaxFiles);
    return false;
  }
  Attached& f = g_state.files[slot];
  std::strncpy(f.path, path, kMaxPath - 1);
  f.path[kMaxPath - 1] = '\0';
  std::strncpy(f.description, description ? description : "", sizeof f.description - 1);
  f.description[sizeof f.description - 1] = '\0';
  return true;
}

}  // namespace crash
