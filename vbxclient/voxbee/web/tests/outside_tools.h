// Independent programs the request tests compare with: python3 for query and JSON parsing,
// openssl for DES, sqlite3 for the rows, curl for raw replies.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace outside {

// Debian's interpreter when present (a version manager's wrapper starts slowly).
inline std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// The program's standard output; `input` goes through a file as its standard input.
inline std::string Run(const std::string& command, const std::string& input = "") {
  const std::string in_path = std::filesystem::temp_directory_path() /
                              ("vbx_tool_in_" + std::to_string(getpid()) + "_" + std::to_string(std::rand()));
  { std::ofstream(in_path, std::ios::binary) << input; }
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " < '" + in_path + "'").c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  pipe.reset();
  std::filesystem::remove(in_path);
  return out;
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// python3 urllib.parse.parse_qsl: "name=value" per pair, in order, values decoded once.
inline std::vector<std::string> SplitQuery(const std::string& query) {
  return Lines(Run(Python() + " -c \"import sys, urllib.parse\n"
                   "for k, v in urllib.parse.parse_qsl(sys.stdin.read(), keep_blank_values=True): print(k + '=' + v)\"",
                   query));
}

// python3: the text percent-decoded twice, as UTF-8.
inline std::string UnquoteTwice(const std::string& text) {
  return Run(Python() + " -c \"import sys, urllib.parse; sys.stdout.write(urllib.parse.unquote(urllib.parse.unquote("
             "sys.stdin.read())))\"",
             text);
}

// python3 json: the text re-written compactly with sorted keys; "" when it is not JSON.
inline std::string NormalJson(const std::string& text) {
  return Run(Python() + " -c \"import sys, json\ntry: sys.stdout.write(json.dumps(json.loads(sys.stdin.read()), "
             "sort_keys=True, separators=(',', ':'), ensure_ascii=False))\nexcept Exception: pass\"",
             text);
}

// openssl: DES-ECB decryption of upper-case hex with the client's key, trailing zero bytes dropped.
inline std::string DesDecrypt(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  std::string out = Run("openssl enc -d -des-ecb -nopad -provider legacy -provider default -K 74616d7269767834 2>/dev/null",
                        bytes);
  while (!out.empty() && out.back() == '\0') out.pop_back();
  return out;
}

// sqlite3: the rows of a statement, one line each, columns separated by "|".
inline std::vector<std::string> Sqlite(const std::string& db_file, const std::string& sql) {
  return Lines(Run("sqlite3 -batch '" + db_file + "'", sql + ";\n"));
}

}  // namespace outside
