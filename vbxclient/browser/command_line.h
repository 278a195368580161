// The process command line as the shell reads it: switches "--name" or "--name=value" and the
// remaining arguments, with a process-wide instance for the parts that read the global line.
#pragma once

#include <map>
#include <string>
#include <vector>

class CommandLine {
 public:
  CommandLine() = default;
  // argv[0] is the program; "--" ends the switches.
  CommandLine(int argc, const char* const* argv);

  bool HasSwitch(const std::string& name) const { return switches_.count(name) != 0; }
  // "" when absent or given without a value.
  std::string GetSwitchValue(const std::string& name) const;
  void AppendSwitch(const std::string& name) { AppendSwitchWithValue(name, ""); }
  void AppendSwitchWithValue(const std::string& name, const std::string& value);
  const std::string& program() const { return program_; }
  // The arguments that are not switches, in order.
  const std::vector<std::string>& arguments() const { return arguments_; }
  // Every switch in the order it was given or appended ("name" or "name=value").
  const std::vector<std::string>& switch_order() const { return order_; }

  static CommandLine* GetGlobal();
  static void SetGlobal(CommandLine* line);

 private:
  std::string program_;
  std::map<std::string, std::string> switches_;
  std::vector<std::string> order_;
  std::vector<std::string> arguments_;
};
