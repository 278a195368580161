#include "vbxclient/voxbee/eval/cot_eval.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <system_error>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "platform/process/process.h"
#include "platform/registry/registry.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/eval/score_rules.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace eval {

namespace {

namespace fs = std::filesystem;

constexpr char kEvaluator[] = "COTEval.exe";
constexpr char kListFile[] = "testfiles.lst";
constexpr const char* kKeptFiles[] = {"blank.wav", kEvaluator, "zhiying.dll"};
constexpr size_t kMaxOutput = 4095;
constexpr size_t kOutputLines = 23;

std::mutex g_dir_mutex;
path::FsPath g_dir;

bool IsKeptFile(const std::string& name) {
  return std::find_if(std::begin(kKeptFiles), std::end(kKeptFiles),
                      [&](const char* kept) { return name == kept; }) != std::end(kKeptFiles);
}

// The lines of the output split at "\n"; a final "\n" starts no further line.
std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < output.size()) {
    const size_t end = output.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(output.substr(start));
      break;
    }
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Copies the unit file into the work folder under its name, replacing an earlier run's copy;
// never over the evaluator's own files, never through a link.
bool CopyToCotEvalDir(const path::FsPath& source, const path::FsPath& folder) {
  const std::string name = source.fs().filename().string();
  if (!FileExists(source) || !DirectoryExists(folder) || IsKeptFile(name)) return false;
  const fs::path target = path::JoinFs(folder, name).fs();
  std::error_code ec;
  fs::remove(target, ec);
  return fs::copy_file(source.fs(), target, ec) && !ec;
}

}  // namespace

void PrepareCotEvalDir() {
  if (!runner::Present()) return;
  const path::FsPath dir = path::Join(runner::AppFolder(), "coteval");
  CreateDirectoryRecursive(dir);
  {
    std::lock_guard<std::mutex> lock(g_dir_mutex);
    g_dir = dir;
  }
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.fs(), ec)) {
    const std::string fs_name = entry.path().filename().string();
    std::error_code kind_ec;
    if (!entry.is_symlink(kind_ec) && entry.is_directory(kind_ec)) {
      DeleteFolder(path::JoinFs(dir, fs_name));
    } else if (!IsKeptFile(fs_name)) {
      fs::remove(entry.path(), kind_ec);
    }
  }
}

path::FsPath CotEvalDir() {
  std::lock_guard<std::mutex> lock(g_dir_mutex);
  return g_dir;
}

int CotEvalMaxSeconds() {
  const int64_t seconds = ParseInt64(registry::ReadSettingOnce("CotEvalMaxSeconds", "600"));
  return seconds > 0 && seconds < 86400 ? static_cast<int>(seconds) : 600;
}

bool WriteCotEvalTestList(CotEvalProcess& process, const path::FsPath& firstUnitFile,
                          const path::FsPath& secondUnitFile, const std::array<path::FsPath, 10>& recordings) {
  process.arguments.clear();
  const path::FsPath dir = CotEvalDir();
  if (dir.empty() || !DirectoryExists(dir) || firstUnitFile.empty() || secondUnitFile.empty() ||
      !FileExists(firstUnitFile) || !FileExists(secondUnitFile))
    return false;
  process.runName = runner::CreateUuid();
  const path::FsPath runDir = path::Join(dir, process.runName);
  if (!CreateDirectoryRecursive(runDir)) return false;
  process.arguments = {firstUnitFile.fs().filename().string(), process.runName + "/" + kListFile};
  if (!CopyToCotEvalDir(firstUnitFile, dir)) VBX_LOG("unit file %s not copied", path::FromFs(firstUnitFile).c_str());
  if (!CopyToCotEvalDir(secondUnitFile, dir)) VBX_LOG("unit file %s not copied", path::FromFs(secondUnitFile).c_str());
  std::string list;
  for (const path::FsPath& recording : recordings) {
    if (recording.empty()) {
      list += "./blank.wav\r\n";
      continue;
    }
    const std::string name = recording.fs().filename().string();
    if (!RewriteWav(recording, path::JoinFs(runDir, name)))
      VBX_LOG("recording %s not staged", path::FromFs(recording).c_str());
    list += "./" + process.runName + "/" + name + "\r\n";
  }
  std::ofstream out(path::Join(runDir, kListFile).fs(), std::ios::binary | std::ios::trunc);
  out << list;
  return bool(out.flush());
}

bool CotEvalProcess::Run() {
  output.clear();
  const path::FsPath dir = CotEvalDir();
  if (arguments.empty() || dir.empty()) return false;
  process::Options options;
  options.working_dir = dir.str();
  options.capture_output = true;
  options.max_output = kMaxOutput;
  options.timeout = std::chrono::seconds(timeoutSeconds > 0 ? timeoutSeconds : CotEvalMaxSeconds());
  const process::Result result = process::Run(path::Join(dir, kEvaluator).str(), arguments, options);
  if (!result.started || result.timed_out) return false;
  output = result.output;
  return OutputLines(output).size() == kOutputLines;
}

const std::array<const char*, kCotEvalFieldCount>& CotEvalFieldNames() {
  static const std::array<const char*, kCotEvalFieldCount> names = {
      "pa_r1",  "pa_r2",  "pa_r3",  "pa_err", "pb1_r1", "pb1_r2", "pb1_r3", "pb2_r1", "pb2_r2", "pb2_r3",
      "pb3_r1", "pb3_r2", "pb3_r3", "pb4_r1", "pb4_r2", "pb4_r3", "pb5_r1", "pb5_r2", "pb5_r3", "pb6_r1",
      "pb6_r2", "pb6_r3", "pb7_r1", "pb7_r2", "pb7_r3", "pb8_r1", "pb8_r2", "pb8_r3", "pc_x1",  "pc_x2",
      "pc_x3",  "pc_x4",  "pc_x5",  "pc_x6",  "pc_x7",  "pc_x8",  "pc_x9",  "pc_x10", "pc_xxx", "pc_r2",
      "pc_r3",  "zz_x1",  "zz_x2",  "zz_x3",  "zz_x4",  "zz_x5"};
  return names;
}

namespace {

// Groups 1.. of a whole-text match, trimmed; empty when the text does not match.
std::vector<std::string> Groups(const std::string& text, const wchar_t* pattern) {
  const std::regex re(AnsiPattern(pattern), std::regex::ECMAScript);
  std::smatch m;
  std::vector<std::string> groups;
  if (!std::regex_match(text, m, re)) return groups;
  for (size_t i = 1; i < m.size(); ++i) groups.push_back(Trim(m[i].str()));
  return groups;
}

void Fill(CotEvalResult& result, size_t first, const std::vector<std::string>& values, size_t count) {
  if (values.size() != count) return;
  for (size_t i = 0; i < count; ++i) result.values[first + i] = values[i];
}

constexpr const wchar_t* kPartBPatterns[] = {
    L"result:  Part B 问题一语言：(.+)信息：(.+)得分：(.+)。", L"result:  Part B 问题二语言：(.+)信息：(.+)得分：(.+)。",
    L"result:  Part B 问题三语言：(.+)信息：(.+)得分：(.+)。", L"result:  Part B 回答一语言：(.+)信息：(.+)得分：(.+)。",
    L"result:  Part B 回答二语言：(.+)信息：(.+)得分：(.+)。", L"result:  Part B 回答三语言：(.+)信息：(.+)得分：(.+)。",
    L"result:  Part B 回答四语言：(.+)信息：(.+)得分：(.+)。", L"result:  Part B 回答五语言：(.+)信息：(.+)得分：(.+)。"};

}  // namespace

CotEvalResult ParseCotEvalOutput(const CotEvalProcess& process) {
  CotEvalResult result;
  std::vector<std::string> lines = OutputLines(process.output);
  if (lines.size() != kOutputLines) return result;
  for (std::string& line : lines)
    if (!line.empty() && line.back() == '\r') line.pop_back();

  const std::string marker = codepage::WideToAnsi(L"(错漏单词:");
  const size_t at = lines[1].find(marker);
  Fill(result, 0, Groups(lines[1].substr(0, at), L"result:  Part A 语音语调得分：(.+)信息得分：(.+)总分：(.+)"), 3);
  if (at != std::string::npos) Fill(result, 3, Groups(lines[1].substr(at), L"\\(错漏单词:(.*)\\)"), 1);
  for (size_t q = 0; q < 8; ++q) Fill(result, 4 + 3 * q, Groups(lines[3 + 2 * q], kPartBPatterns[q]), 3);

  const std::vector<std::string> c =
      Groups(lines[19], L"result:  Part C 10个信息点得分：\\((.+)\\)=(.+)；综合得分：(.+)。总分：(.+)。");
  if (c.size() == 4) {
    Fill(result, 28, SplitString(c[0], " ", false), 10);
    Fill(result, 38, {c[1], c[2], c[3]}, 3);
  }
  const std::vector<std::string> summary = Groups(lines[20], L"output:(.+)");
  if (summary.size() == 1) Fill(result, 41, SplitString(summary[0], "\t", false), 5);
  return result;
}

std::string CotEvalResultJson(const CotEvalResult& result) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.StartObject();
  for (int i = 0; i < kCotEvalFieldCount; ++i) {
    writer.Key(CotEvalFieldNames()[i]);
    const std::string utf8 = codepage::AnsiToUtf8(result.values[i]);
    writer.String(utf8.c_str(), static_cast<rapidjson::SizeType>(utf8.size()));
  }
  writer.EndObject();
  return buffer.GetString();
}

}  // namespace eval
