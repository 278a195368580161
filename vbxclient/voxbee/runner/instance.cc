// The owned runner: its life forwarded to VbxRunner.
#include "vbxclient/voxbee/runner/instance.h"

#include <utility>

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace runner {

Instance::Instance() : runner_(std::make_unique<VbxRunner>()) {}
Instance::~Instance() = default;

void Instance::SetAppFolder(path::FsPath folder) { runner_->SetAppFolder(std::move(folder)); }
void Instance::Init(const std::string& token) { runner_->Init(token); }
void Instance::Shutdown() { runner_->Shutdown(); }

}  // namespace runner
