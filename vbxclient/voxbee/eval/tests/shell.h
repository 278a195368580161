// A shell command's output, for tests that check files with independent tools.
#pragma once

#include <cstdio>
#include <string>

namespace eval_test {

// The text as one word of a shell command, whatever it holds (blanks, quotes, any bytes).
inline std::string ShellWord(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace eval_test
