// A runner owned by whoever makes it (a test, a benchmark, a tool): the process's runner
// (VbxRunner::Get) while it lives. Its owner starts and stops it here and reaches its state
// through the narrow runner headers, so that it needs no vbx_runner.h of its own.
#pragma once

#include <memory>
#include <string>

#include "platform/path/path.h"

class VbxRunner;

namespace runner {

class Instance {
 public:
  Instance();
  ~Instance();
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // See VbxRunner::SetAppFolder, Init and Shutdown.
  void SetAppFolder(path::FsPath folder);
  void Init(const std::string& token = std::string());
  void Shutdown();

  // The runner itself, for code that includes vbx_runner.h anyway.
  VbxRunner& get() { return *runner_; }

 private:
  std::unique_ptr<VbxRunner> runner_;
};

}  // namespace runner
