/*
 * Checks the arguments of one scoring call, starts the engine, scores the recording and stops the
 * engine again. VbxEvalCOT runs the steps in a fixed order: arguments, engine start, memory limit,
 * dictionary, reference texts, then the scorer of the chosen part. The later steps work on the
 * engine that InitEngine started, and each return after a successful start passes through
 * ReleaseEngine. Engine and log settings are single process-wide objects used without a lock.
 * Failures and results also go to the log under a numeric id.
 */
#include "VbxEvalCOT/vbx_eval_cot.h"

#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string_view>

#include "VbxEvalCOT/eval_cot_engine.h"
#include "platform/codepage/codepage.h"
#include "platform/path/path.h"

namespace evalcot {

namespace {

constexpr char kFunction[] = "VbxEvalCOT";
constexpr char kSourceUnit[] = "VbxEvalCOT.cc";
constexpr int kMaxPartBTexts = 20;

std::string Ansi(const wchar_t* text) { return codepage::WideToAnsi(text); }

// A carriage return is cut only at the end, where getline leaves it when the file has CRLF line
// ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The cast is needed because bytes from 0x80 up can be negative as char, and std::tolower is
    // undefined for those.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// An integer of an INI file as the private-profile lookup reads it.
int ReadProfileInt(const path::FsPath& file, std::string_view section, std::string_view key, int fallback) {
  std::ifstream in(file.str(), std::ios::binary);
  if (!in) return fallback;
  std::string raw;
  bool in_section = false;
  while (std::getline(in, raw)) {
    std::string_view line = Trim(raw);
    // Without this a section header behind a byte order mark would not start with '[' and its keys
    // would be missed.
    if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const size_t close = line.find(']');
      // A header without a closing bracket also ends the current section, so the keys below it are
      // ignored until the next valid header.
      in_section = close != std::string_view::npos && SameNoCase(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    const size_t eq = line.find('=');
    if (!in_section || eq == std::string_view::npos || !SameNoCase(Trim(line.substr(0, eq)), key)) continue;
    // The first match wins. strtol takes the leading digits, so "1 ; on" gives 1, while "yes" or
    // an empty value gives 0 and not the fallback.
    return int(std::strtol(std::string(Trim(line.substr(eq + 1))).c_str(), nullptr, 10));
  }
  return fallback;
}

LogConfig ReadLogConfig() {
  LogConfig config;
  // The program's name and the switch, in the application folder.
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  // readlink adds no terminator, so the length comes from its return value. On failure the name is
  // empty and the log file is called just ".log".
  const std::string_view name(exe, n > 0 ? size_t(n) : 0);
  const path::FsPath folder = path::AppFolder();
  config.path = path::JoinFs(folder, std::string(name.substr(name.find_last_of('/') + 1)) + ".log");
  // A missing file or key leaves logging off; a number other than 0 turns it on.
  config.enabled = ReadProfileInt(path::Join(folder, "log_config.ini"), "examevalcot", "enable", 0) != 0;
  return config;
}

// Read once while the globals are set up, so a later edit of log_config.ini does not reach a
// running process; LogSettings can change the values at run time.
LogConfig g_log_config = ReadLogConfig();

// The stand-in for the debugger output: stderr when VBX_DEBUG_OUTPUT asks for it.
void DebugOutput(const char* text) {
  const char* v = std::getenv("VBX_DEBUG_OUTPUT");
  if (v != nullptr && *v != '\0' && std::string_view(v) != "0") std::fputs(text, stderr);
}

// 0 when nothing is found, 2 for a folder, 1 for anything else.
int GetPathType(const std::string& p) {
  struct stat st;
  // Also 0 when the path exists but cannot be examined, for example for lack of permission on a
  // parent folder.
  if (stat(path::ToFs(p).c_str(), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 2 : 1;
}

// Free physical memory in bytes ("MemAvailable" of /proc/meminfo), 0 when unknown.
uint64_t FreePhysicalMemory() {
  std::ifstream in("/proc/meminfo");
  std::string line;
  while (std::getline(in, line)) {
    // The label is 13 characters long and strtoull skips the blanks behind it. The figure is in
    // kB: "MemAvailable: 2048000 kB" gives 2048000 * 1024 bytes.
    if (line.rfind("MemAvailable:", 0) == 0) return std::strtoull(line.c_str() + 13, nullptr, 10) * 1024;
  }
  return 0;
}

}  // namespace

// Built on first use and kept until the process ends; InitEngine and ReleaseEngine start and stop
// this one object.
recognizer::ScorerEngine& Engine() {
  static recognizer::ScorerEngine engine;
  return engine;
}

LogConfig& LogSettings() { return g_log_config; }

std::string LogLineBody(const char* function, long id, const char* text) {
  char id_text[32];
  std::snprintf(id_text, sizeof id_text, "%ld", id);
  std::string line = " ";
  line += kSourceUnit;
  // Padding, name and id together fill 66 characters, so the message texts line up:
  // "LimitUseMemory" with id 47 gets 66 - 2 - 14 = 50 blanks. A longer name shifts its line.
  const int pad = 66 - int(std::strlen(id_text)) - int(std::strlen(function));
  if (pad > 0) line.append(size_t(pad), ' ');
  line += function;
  line += ' ';
  line += id_text;
  line += ": ";
  line += text;
  line += '\n';
  return line;
}

void WriteLog(const char* function, long id, const char* text) {
  if (text == nullptr || *text == '\0') return;
  if (!g_log_config.enabled) {
    DebugOutput(text);
    return;
  }
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);
  char time_text[64];
  // The milliseconds are not padded: 7 ms is written as "7", so the body does not start at a fixed
  // column.
  std::snprintf(time_text, sizeof time_text, "%04d-%02d-%02d %02d:%02d:%02d %d  ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                int(now.tv_nsec / 1000000));
  // Opened and closed for each line, so the text has left the program's buffer when the call
  // returns. If the file cannot be opened, the line is dropped and scoring goes on.
  std::FILE* f = std::fopen(g_log_config.path.c_str(), "a+");
  if (f == nullptr) return;
  const std::string line = time_text + LogLineBody(function, id, text);
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

int InitEngine(const std::string& model_file, const std::string& model_dir) {
  return Engine().InitEngine(model_file, model_dir);
}

void ReleaseEngine() { Engine().ReleaseEngine(); }

// The share grows with the free memory and the result is cut to whole megabytes. An unknown amount
// arrives as 0 and gives a budget of 0.
int MemoryBudgetMb(double free_mb) {
  double share = 0.8;
  if (free_mb < 500) {
    share = 0.62;
  } else if (free_mb < 1000) {
    share = 0.7;
  } else if (free_mb < 2000) {
    share = 0.75;
  }
  return int(free_mb * share);
}

// Switches only the calling thread to the C locale, so a number keeps its decimal point whatever
// locale the program uses. If the C locale cannot be created, the current one is used and there is
// nothing to restore.
int FormatC(char* out, size_t size, const char* format, ...) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
  const locale_t previous = c_locale ? uselocale(c_locale) : locale_t(0);
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(out, size, format, args);
  va_end(args);
  if (previous) uselocale(previous);
  return n;
}

void LimitUseMemory() {
  const double free_mb = double(FreePhysicalMemory()) / 1024 / 1024;
  char text[128];
  FormatC(text, sizeof text, Ansi(L"当前可用内存 %lf\n").c_str(), free_mb);
  WriteLog("LimitUseMemory", 47, text);
  Engine().SetCacheMemoryLimit(MemoryBudgetMb(free_mb));
}

}  // namespace evalcot

bool VbxEvalCOT(vbxEvalCOTType kind, short* samples, int count, float factor,
                const std::vector<std::string>& texts, const std::string& dictFile,
                const std::string& modelFile, const std::string& modelDir, char* result, char* error) {
  using namespace evalcot;
  std::string result_text;
  std::string error_text;
  // Sends one message to the caller's buffer, if there is one, and to the log. The copy includes
  // the terminator, and the false it returns becomes the result of the call.
  auto fail = [&](long id, const wchar_t* message) {
    error_text = Ansi(message);
    if (error != nullptr) std::memcpy(error, error_text.c_str(), error_text.size() + 1);
    WriteLog(kFunction, id, error_text.c_str());
    return false;
  };
  // For failures after the engine has started; the earlier ones use plain fail, as there is
  // nothing to release.
  auto fail_released = [&](long id, const wchar_t* message) {
    ReleaseEngine();
    return fail(id, message);
  };

  if (samples == nullptr || count <= 0) return fail(85, L"WAV录音数据为空");
  if (texts.empty()) return fail(96, L"评测样本为空");
  if (dictFile.empty() || modelFile.empty() || modelDir.empty()) return fail(106, L"文件参数错误");
  if (GetPathType(dictFile) != 1 || GetPathType(modelFile) != 1 || GetPathType(modelDir) != 2) {
    return fail(118, L"文件参数错误");
  }
  // Replaced, not clamped: 1.6 scores as 1.0 and not as 1.5.
  if (factor < 0.5f || factor > 1.5f) factor = 1.0f;
  if (InitEngine(modelFile, modelDir) != 0) return fail(141, L"语音评测引擎初始化失败");
  LimitUseMemory();
  if (Engine().LoadDictionary(dictFile) <= 0) return fail_released(164, L"加载词典失败");

  int indices[kMaxPartBTexts] = {};
  if (kind == VBX_EVAL_COT_PART_A || kind == VBX_EVAL_COT_PART_C) {
    if (!Engine().AddTemplate(texts[0]).empty()) return fail_released(233, L"添加评测模版失败");
  } else if (kind == VBX_EVAL_COT_PART_B) {
    // The index list holds at most 20 reference answers.
    if (texts.size() > size_t(kMaxPartBTexts)) return fail_released(233, L"添加评测模版失败");
    for (size_t i = 0; i < texts.size(); ++i) {
      // An empty return means the text was accepted. One refused text fails the whole call, so
      // part B is never scored against a partial list.
      if (!Engine().AddTemplate(texts[i]).empty()) return fail_released(233, L"添加评测模版失败");
      indices[i] = int(i);
    }
  } else {
    // Turning away other kinds here also keeps the lookup in kGuardIds within its three entries.
    return fail_released(233, L"添加评测模版失败");
  }

  static const int kGuardIds[] = {256, 275, 289};
  try {
    if (kind == VBX_EVAL_COT_PART_A) {
      result_text = EvalCOTPartA(samples, count, 0, factor);
    } else if (kind == VBX_EVAL_COT_PART_B) {
      result_text = EvalCOTPartB(samples, count, indices, int(texts.size()), factor);
    } else {
      result_text = EvalCOTPartC(samples, count, 0, factor);
    }
  } catch (...) {
    // An exception does not make the call fail: its text goes to the error buffer, the result is
    // emptied and the function still returns true after the engine is released.
    char text[1024];
    std::snprintf(text, sizeof text, Ansi(L"测评异常 lasterr:%d\n").c_str(), errno);
    WriteLog(kFunction, kGuardIds[int(kind)], text);
    error_text = text;
    // The log line keeps the line break of the message; the caller gets the text without it.
    if (!error_text.empty() && error_text.back() == '\n') error_text.pop_back();
    if (error != nullptr) std::memcpy(error, error_text.c_str(), error_text.size() + 1);
    result_text.clear();
  }
  ReleaseEngine();
  WriteLog(kFunction, 305, (Ansi(L"测评结果：") + result_text).c_str());
  // After an exception the text is empty and the caller's result buffer stays untouched.
  if (!result_text.empty() && result != nullptr) {
    std::memcpy(result, result_text.c_str(), result_text.size() + 1);
  }
  return true;
}
