#include "vbxclient/browser/command_line.h"

#include <atomic>

namespace {
std::atomic<CommandLine*> g_global{nullptr};
}

CommandLine::CommandLine(int argc, const char* const* argv) {
  if (argc > 0 && argv[0]) program_ = argv[0];
  bool switches_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i] ? argv[i] : "";
    if (!switches_done && a == "--") {
      switches_done = true;
    } else if (!switches_done && a.size() > 2 && a.compare(0, 2, "--") == 0) {
      size_t eq = a.find('=');
      if (eq == std::string::npos) AppendSwitch(a.substr(2));
      else AppendSwitchWithValue(a.substr(2, eq - 2), a.substr(eq + 1));
    } else {
      arguments_.push_back(std::move(a));
    }
  }
}

std::string CommandLine::GetSwitchValue(const std::string& name) const {
  auto it = switches_.find(name);
  return it == switches_.end() ? std::string() : it->second;
}

void CommandLine::AppendSwitchWithValue(const std::string& name, const std::string& value) {
  switches_[name] = value;
  order_.push_back(value.empty() ? name : name + "=" + value);
}

CommandLine* CommandLine::GetGlobal() { return g_global.load(); }
void CommandLine::SetGlobal(CommandLine* line) { g_global.store(line); }
