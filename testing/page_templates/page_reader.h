// Test helpers around the fixture pages: the processed HTML read back by read_page.py (python3's
// html.parser) and page-data texts put through python3's json module.
#pragma once

#include <rapidjson/document.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

#include "vbxclient/voxbee/eval/tests/shell.h"

namespace page_templates {

inline std::string TemplatesDir() { return std::string(VBX_SOURCE_DIR) + "/testing/page_templates"; }

using eval_test::Shell;
using eval_test::ShellWord;
inline std::string RunCommand(const std::string& command) { return Shell(command); }

inline std::string WriteTemp(const std::string& text, const char* suffix) {
  std::string path = "/tmp/vbx_page_" + std::to_string(getpid()) + suffix;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The page's variables and rows: {"vars": {...}, "loops": {...}}.
inline rapidjson::Document ReadPage(const std::string& html) {
  const std::string file = WriteTemp(html, ".html");
  rapidjson::Document doc;
  doc.Parse(RunCommand("python3 " + ShellWord(TemplatesDir() + "/read_page.py") + " " + ShellWord(file)).c_str());
  std::remove(file.c_str());
  return doc;
}

// python3: json.dumps(json.loads(text), separators=(",", ":"), ensure_ascii=False); "ERROR" when
// the text is not JSON.
inline std::string PythonCompact(const std::string& utf8_json) {
  const std::string file = WriteTemp(utf8_json, ".json");
  std::string out = RunCommand(
      "python3 -c 'import json,sys\n"
      "try:\n"
      "  sys.stdout.write(json.dumps(json.load(open(sys.argv[1],encoding=\"utf-8\")),separators=(\",\",\":\"),"
      "ensure_ascii=False))\n"
      "except Exception:\n"
      "  sys.stdout.write(\"ERROR\")' " +
      ShellWord(file));
  std::remove(file.c_str());
  return out;
}

// A variable of the page (or of a row); "<absent>" when it is not there.
inline std::string Var(const rapidjson::Value& scope, const char* name) {
  if (!scope.IsObject() || !scope.HasMember("vars")) return "<absent>";
  const rapidjson::Value& vars = scope["vars"];
  auto it = vars.FindMember(name);
  return it == vars.MemberEnd() ? "<absent>" : std::string(it->value.GetString(), it->value.GetStringLength());
}

// The rows of a loop; an empty array when there are none.
inline const rapidjson::Value& Rows(const rapidjson::Value& scope, const char* loop) {
  static const rapidjson::Value kEmpty(rapidjson::kArrayType);
  if (!scope.IsObject() || !scope.HasMember("loops")) return kEmpty;
  const rapidjson::Value& loops = scope["loops"];
  auto it = loops.FindMember(loop);
  return it == loops.MemberEnd() ? kEmpty : it->value;
}

}  // namespace page_templates
