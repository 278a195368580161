// The process-wide asynchronous file logger.
//
// Log through the macro, which tags the line with the source file, the qualified function
// name and the line number:
//
//   VBX_LOG("upload failed: %d", code);
//
// When logging is enabled by "log_config.ini", callers only format the text and append it to
// a queue under a lock; one writer thread appends the lines to the log file, in UTF-8 (a line's
// GBK text converted, UTF-8 text kept) with "\n" ends. When it is disabled and no debugger
// output was asked for, a call costs a function call and a branch.
//
// A failure the user must be told of (VBX_NOTICE) is logged the same way, and with logging
// disabled goes to stderr all the same.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/path/path.h"

// Where the logger reads its switch and writes its lines, as the file system names them.
struct LogSettings {
  path::FsPath config_file = path::FsPath::FromSystem("log_config.ini");  // relative: in the current folder
  std::string section = "voxbee";
  path::FsPath log_file = path::FsPath::FromSystem("vbxclient.exe.log");  // relative: in the current folder
  // The stand-in for a debugger's output: stderr when true. By default true only when the
  // environment variable VBX_DEBUG_OUTPUT is set to something other than "" or "0".
  bool debug_output = DebugOutputRequested();

  static bool DebugOutputRequested();
};

// The settings of the process-wide logger: the client's ("voxbee", "vbxclient.exe.log" and
// "log_config.ini" in the application folder, path::AppFolder).
// A program with its own section and file defines this function itself; its definition
// takes the place of the library's default.
LogSettings ProgramLogSettings();

class CLogHelper {
 public:
  // Longest formatted text (longer texts are cut), and the line-number text's digits.
  static constexpr std::size_t kMaxText = 10239;
  static constexpr std::size_t kMaxLineDigits = 9;

  // Reads the switch (key "enable", an integer, default 0) once and starts the writer thread.
  explicit CLogHelper(LogSettings settings = {});
  // Stops the writer thread after it has written the lines still queued.
  ~CLogHelper();
  CLogHelper(const CLogHelper&) = delete;
  CLogHelper& operator=(const CLogHelper&) = delete;

  // The process-wide instance, built with ProgramLogSettings() during static initialisation.
  static CLogHelper& Get();

  // Formats printf-style (cut to kMaxText characters) and hands the text to Write.
  void Log(const char* file, const char* function, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  // Queues "time file function line: text" for the writer when enabled; otherwise sends the
  // bare text to the debugger output. A null or empty text does nothing. Returns 0.
  int Write(const char* file, const char* function, int line, const char* text);
  // As Log and Write, but with logging disabled the text and a line end go to stderr whether
  // or not debugger output was asked for.
  void Notice(const char* file, const char* function, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));
  int WriteNotice(const char* file, const char* function, int line, const char* text);
  // A failure to set the program up: on stderr always (the program's name first), and a line of
  // the file too with logging on.
  void SetupFailure(const char* file, const char* function, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  // The local time as "%04d-%02d-%02d %02d:%02d:%02d %d  " (milliseconds last).
  static std::string TimePrefix();

  bool enabled() const { return enabled_ != 0; }
  // True when a call can have any effect: the macro skips formatting otherwise.
  bool WantsText() const { return enabled_ != 0 || debug_output_; }

 private:
  struct State;  // the queue, its lock and the writer thread
  void ThreadFunc();

  const int enabled_;
  const bool debug_output_;
  std::unique_ptr<State> state_;
};

namespace log_helper_internal {

template <std::size_t N>
struct Name {
  std::array<char, N> text{};
  constexpr const char* c_str() const { return text.data(); }
};

// "folder/file.cc" from a compile-time source path: the last two components.
template <std::size_t N>
consteval Name<N> ShortFile(const char (&path)[N]) {
  std::size_t len = N - 1;
  std::size_t start = 0;
  int seen = 0;
  for (std::size_t i = len; i > 0; --i) {
    if (path[i - 1] == '/' || path[i - 1] == '\\') {
      if (++seen == 2) {
        start = i;
        break;
      }
    }
  }
  Name<N> out;
  for (std::size_t i = start; i < len; ++i) out.text[i - start] = path[i];
  return out;
}

// "ns::Class::Method" from a __PRETTY_FUNCTION__ text such as
// "int ns::Class::Method(const char*) const": the return type, parameters and template
// arguments of the signature left out.
template <std::size_t N>
consteval Name<N> QualifiedName(const char (&pretty)[N]) {
  const std::size_t len = N - 1;
  // The parameter list opens at the first "(" outside template brackets that does not
  // belong to an "operator()".
  std::size_t open = len;
  int depth = 0;
  for (std::size_t i = 0; i < len; ++i) {
    char c = pretty[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      if (depth > 0) --depth;
    } else if (c == '(' && depth == 0) {
      bool call_operator = i >= 8 && pretty[i - 8] == 'o' && pretty[i - 1] == 'r' &&
                           i + 1 < len && pretty[i + 1] == ')' && pretty[i + 2] == '(';
      if (call_operator) {
        i += 1;
        continue;
      }
      open = i;
      break;
    }
  }
  // The name starts after the last space outside template brackets before it.
  std::size_t start = 0;
  depth = 0;
  for (std::size_t i = open; i > 0; --i) {
    char c = pretty[i - 1];
    if (c == '>') {
      ++depth;
    } else if (c == '<') {
      if (depth > 0) --depth;
    } else if ((c == ' ' || c == '*' || c == '&') && depth == 0) {
      start = i;
      break;
    }
  }
  Name<N> out;
  std::size_t n = 0;
  depth = 0;
  for (std::size_t i = start; i < open; ++i) {
    char c = pretty[i];
    if (c == '<') ++depth;
    if (depth == 0) out.text[n++] = c;
    if (c == '>' && depth > 0) --depth;
  }
  return out;
}

}  // namespace log_helper_internal

// A line the user must see even with logging off (stderr then): a failure of the service.
#define VBX_NOTICE(...)                                                                     \
  do {                                                                                      \
    static constexpr auto vbx_log_file_ = ::log_helper_internal::ShortFile(__FILE__);       \
    static constexpr auto vbx_log_function_ =                                               \
        ::log_helper_internal::QualifiedName(__PRETTY_FUNCTION__);                          \
    ::CLogHelper::Get().Notice(vbx_log_file_.c_str(), vbx_log_function_.c_str(), __LINE__,  \
                               __VA_ARGS__);                                                \
  } while (0)

// A failure to set the program up, before it ends or runs on without a part: stderr and the log.
#define VBX_SETUP_FAILURE(...)                                                                    \
  do {                                                                                            \
    static constexpr auto vbx_log_file_ = ::log_helper_internal::ShortFile(__FILE__);             \
    static constexpr auto vbx_log_function_ =                                                     \
        ::log_helper_internal::QualifiedName(__PRETTY_FUNCTION__);                                \
    ::CLogHelper::Get().SetupFailure(vbx_log_file_.c_str(), vbx_log_function_.c_str(), __LINE__,  \
                                     __VA_ARGS__);                                                \
  } while (0)

// Logs a printf-style text with this source file, function and line.
#define VBX_LOG(...)                                                                        \
  do {                                                                                      \
    ::CLogHelper& vbx_log_helper_ = ::CLogHelper::Get();                                    \
    if (vbx_log_helper_.WantsText()) {                                                      \
      static constexpr auto vbx_log_file_ = ::log_helper_internal::ShortFile(__FILE__);     \
      static constexpr auto vbx_log_function_ =                                             \
          ::log_helper_internal::QualifiedName(__PRETTY_FUNCTION__);                        \
      vbx_log_helper_.Log(vbx_log_file_.c_str(), vbx_log_function_.c_str(), __LINE__,       \
                          __VA_ARGS__);                                                     \
    }                                                                                       \
  } while (0)
