#include "vbxclient/voxbee/util/log_helper.h"

#include <fcntl.h>
#include <locale.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"

namespace {

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// An integer value of an INI file as the profile functions read it: section and key
// compared without case, the value's leading decimal digits, the default when the file,
// the section or the key is missing.
int ReadProfileInt(const path::FsPath& file, std::string_view section, std::string_view key, int default_value) {
  std::ifstream in(file.str(), std::ios::binary);
  if (!in) return default_value;
  std::string raw;
  bool in_section = false;
  bool first = true;
  while (std::getline(in, raw)) {
    std::string_view line = raw;
    if (first && line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    first = false;
    line = TrimSpaces(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      in_section = close != std::string_view::npos &&
                   SameNoCase(TrimSpaces(line.substr(1, close - 1)), section);
      continue;
    }
    if (!in_section) continue;
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || !SameNoCase(TrimSpaces(line.substr(0, eq)), key)) {
      continue;
    }
    std::string value(TrimSpaces(line.substr(eq + 1)));
    return static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
  }
  return default_value;
}

}  // namespace

bool LogSettings::DebugOutputRequested() {
  const char* v = std::getenv("VBX_DEBUG_OUTPUT");
  return v != nullptr && *v != '\0' && std::string_view(v) != "0";
}

struct CLogHelper::State {
  explicit State(LogSettings s) : settings(std::move(s)) {}

  const LogSettings settings;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::string> queue;  // guarded by lock
  bool running = true;            // guarded by lock
  std::thread writer;
};

namespace {

bool IsUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t more;
    if (lead < 0x80) more = 0;
    else if (lead >= 0xC2 && lead <= 0xDF) more = 1;
    else if (lead >= 0xE0 && lead <= 0xEF) more = 2;
    else if (lead >= 0xF0 && lead <= 0xF4) more = 3;
    else return false;
    if (text.size() - i <= more) return false;
    for (size_t k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// A line in UTF-8: most texts are GBK, as every narrow string; some carry the service's UTF-8
// text, which is kept as it is.
std::string ToUtf8(std::string_view text) {
  return IsUtf8(text) ? std::string(text) : codepage::AnsiToUtf8(text);
}

void ToStderr(std::string_view utf8) {
  if (!utf8.empty()) std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}

// The text to the terminal in UTF-8.
void DebugOutput(bool wanted, std::string_view text) {
  if (wanted) ToStderr(ToUtf8(text));
}

}  // namespace

CLogHelper::CLogHelper(LogSettings settings)
    : enabled_(ReadProfileInt(settings.config_file, settings.section, "enable", 0)),
      debug_output_(settings.debug_output),
      state_(std::make_unique<State>(std::move(settings))) {
  state_->writer = std::thread([this] { ThreadFunc(); });
}

CLogHelper::~CLogHelper() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->running = false;
  }
  state_->wake.notify_one();
  if (state_->writer.joinable()) state_->writer.join();
}

namespace {
// Formats into text in the C locale whatever the process locale is; false on a format error.
bool FormatInC(char* text, size_t size, const char* format, va_list args) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  locale_t old = c_locale ? uselocale(c_locale) : locale_t{};
  int n = std::vsnprintf(text, size, format, args);
  if (old) uselocale(old);
  return n >= 0;
}
}  // namespace

void CLogHelper::Log(const char* file, const char* function, int line, const char* format, ...) {
  if (format == nullptr) return;
  char text[kMaxText + 1];
  va_list args;
  va_start(args, format);
  bool ok = FormatInC(text, sizeof text, format, args);
  va_end(args);
  if (ok) Write(file, function, line, text);
}

void CLogHelper::Notice(const char* file, const char* function, int line, const char* format, ...) {
  if (format == nullptr) return;
  char text[kMaxText + 1];
  va_list args;
  va_start(args, format);
  bool ok = FormatInC(text, sizeof text, format, args);
  va_end(args);
  if (ok) WriteNotice(file, function, line, text);
}

void CLogHelper::SetupFailure(const char* file, const char* function, int line, const char* format, ...) {
  if (format == nullptr) return;
  char text[kMaxText + 1];
  va_list args;
  va_start(args, format);
  bool ok = FormatInC(text, sizeof text, format, args);
  va_end(args);
  if (!ok || *text == '\0') return;
  ToStderr(std::string(program_invocation_short_name) + ": " + ToUtf8(text) + "\n");
  if (enabled_) Write(file, function, line, text);
}

int CLogHelper::WriteNotice(const char* file, const char* function, int line, const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  if (enabled_) return Write(file, function, line, text);
  ToStderr(ToUtf8(text) + "\n");
  return 0;
}

int CLogHelper::Write(const char* file, const char* function, int line, const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  if (!enabled_) {
    DebugOutput(debug_output_, text);
    return 0;
  }
  try {
    char number[kMaxLineDigits + 1];
    std::snprintf(number, sizeof number, "%d", line);
    std::string composed = TimePrefix();
    composed += ' ';
    if (file != nullptr && *file != '\0') {
      composed += file;
      composed += ' ';
    }
    if (function != nullptr && *function != '\0') {
      composed += function;
      composed += ' ';
    }
    composed += number;
    composed += ": ";
    composed += text;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      state_->queue.push_back(std::move(composed));
    }
    state_->wake.notify_one();
  } catch (...) {
    // Out of memory: the line is lost, the caller goes on.
  }
  return 0;
}

std::string CLogHelper::TimePrefix() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char buf[64];  // the text itself fits 26 bytes
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d %d  ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                static_cast<int>(now.tv_nsec / 1000000));
  return buf;
}

// Writer thread: takes the queued lines in batches and appends each batch to the log file,
// opened once per batch. At shutdown it writes what is still queued, then ends.
void CLogHelper::ThreadFunc() {
  State& s = *state_;
  try {
    std::deque<std::string> batch;
    std::unique_lock<std::mutex> lk(s.lock);
    for (;;) {
      s.wake.wait_for(lk, std::chrono::milliseconds(1000),
                      [&] { return !s.queue.empty() || !s.running; });
      batch.swap(s.queue);
      bool stopping = !s.running;
      lk.unlock();

      if (!batch.empty()) {
        std::string out;
        for (const std::string& line : batch) {
          out += ToUtf8(line);
          out += '\n';
        }
        if (debug_output_) ToStderr(out);
        int fd = ::open(s.settings.log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
          std::string_view rest = out;
          while (!rest.empty()) {
            ssize_t n = ::write(fd, rest.data(), rest.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
              char msg[64];
              std::snprintf(msg, sizeof msg, "CLogHelper ThreadFunc Failed : %d\n", errno);
              DebugOutput(debug_output_, msg);
              break;
            }
            rest.remove_prefix(static_cast<std::size_t>(n));
          }
          ::close(fd);
        }
        batch.clear();
      }

      lk.lock();
      if (stopping && s.queue.empty()) break;
    }
  } catch (...) {
    // The writer ends silently; callers keep queueing without effect.
  }
}
