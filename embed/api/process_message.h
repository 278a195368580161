// A message between the browser process and a renderer: a name and a typed argument list.
#pragma once

#include <string>
#include <string_view>

#include "embed/api/values.h"

namespace embed {

enum class ProcessId { kBrowser, kRenderer };

class ProcessMessage : public RefCounted {
 public:
  static RefPtr<ProcessMessage> Create(std::string_view name) { return RefPtr(new ProcessMessage(name)); }

  const std::string& GetName() const { return name_; }
  RefPtr<ListValue> GetArgumentList() const { return args_; }
  RefPtr<ProcessMessage> Copy() const;

 private:
  explicit ProcessMessage(std::string_view name) : name_(name), args_(ListValue::Create()) {}
  std::string name_;
  RefPtr<ListValue> args_;
};

}  // namespace embed
