// Login state that the pages' database operations read: the service base address, the user's
// object-storage account and grade name.
#include <mutex>
#include <string>

#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/string_util.h"

void VbxRunner::SetServerUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(login_state_mutex_);
  server_url_ = url;
}

std::string VbxRunner::GetServerUrl() const {
  std::lock_guard<std::mutex> lock(login_state_mutex_);
  return server_url_;
}

void VbxRunner::SetOssInfo(const std::string& access_id, const std::string& access_key,
                           const std::string& bucket_name, const std::string& host) {
  std::lock_guard<std::mutex> lock(login_state_mutex_);
  oss_info_ = OssInfo{access_id, access_key, bucket_name, host};
}

void VbxRunner::SetOssInfoText(const std::string& text) {
  std::vector<std::string> pieces = SplitString(text, "@", false);
  if (pieces.size() == 3 || pieces.size() == 4)
    SetOssInfo(pieces[0], pieces[1], pieces[2], pieces.size() == 4 ? pieces[3] : std::string());
}

OssInfo VbxRunner::GetOssInfo() const {
  std::lock_guard<std::mutex> lock(login_state_mutex_);
  return oss_info_;
}

std::string VbxRunner::GetResourceHost() const {
  std::lock_guard<std::mutex> lock(login_state_mutex_);
  return oss_info_.host.empty() ? server_url_ : oss_info_.host;
}

void VbxRunner::SetCurUserGradeName(const std::string& grade_name) {
  std::lock_guard<std::mutex> lock(login_state_mutex_);
  cur_user_grade_name_ = grade_name;
}

std::string VbxRunner::GetCurUserGradeName() const {
  std::lock_guard<std::mutex> lock(login_state_mutex_);
  return cur_user_grade_name_;
}
