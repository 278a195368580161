// The second service base address and the local engine's ready flag.
#include "vbxclient/voxbee/runner/vbx_runner.h"

void VbxRunner::SetApiUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(api_url_mutex_);
  api_url_ = url;
}

void VbxRunner::SetActUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(api_url_mutex_);
  act_url_ = url;
}

std::string VbxRunner::GetActUrl() const {
  std::lock_guard<std::mutex> lock(api_url_mutex_);
  return act_url_;
}

void VbxRunner::SetStudyLogUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(api_url_mutex_);
  study_log_url_ = url;
}

std::string VbxRunner::GetStudyLogUrl() const {
  std::lock_guard<std::mutex> lock(api_url_mutex_);
  return study_log_url_;
}

void VbxRunner::SetLegacyListServerUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(api_url_mutex_);
  legacy_list_url_ = url;
}

std::string VbxRunner::GetLegacyListServerUrl() const {
  std::lock_guard<std::mutex> lock(api_url_mutex_);
  return legacy_list_url_;
}

std::string VbxRunner::GetApiUrl() const {
  std::lock_guard<std::mutex> lock(api_url_mutex_);
  return api_url_;
}
