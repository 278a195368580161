// The second service base address and the local engine's ready flag.
#include "vbxclient/voxbee/runner/vbx_runner.h"

void VbxRunner::SetApiUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(api_url_mutex_);
  api_url_ = url;
}

std::string VbxRunner::GetApiUrl() const {
  std::lock_guard<std::mutex> lock(api_url_mutex_);
  return api_url_;
}
