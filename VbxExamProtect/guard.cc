#include "VbxExamProtect/guard.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/path/path.h"
#include "platform/process/process.h"
#include "platform/window_messages/window_messages.h"

namespace {

const char* SwitchOf(int role) {
  switch (role) {
    case kRoleOss: return "--oss";
    case kRoleScore: return "--score";
    case kRoleEvalLog: return "--evallog";
    default: return nullptr;
  }
}

std::string RunningProgram() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

CExamProtectGuard::CExamProtectGuard(path::FsPath exe_folder)
    : CExamProtect(kRoleGuard, std::move(exe_folder)), program_(RunningProgram()) {}

CExamProtectGuard::~CExamProtectGuard() { CExamProtectGuard::Uninitialize(); }

bool CExamProtectGuard::Initialize() {
  for (int role : {kRoleOss, kRoleScore, kRoleEvalLog}) keep_alive_[role - 2] = StartProtect(role) ? 1 : 0;
  watchdog_running_ = true;
  watchdog_ = std::thread([this] { ThreadFunc(); });
  EXAM_LOG("程序启动加载信息GUARD");
  return CExamProtect::Initialize();
}

bool CExamProtectGuard::Uninitialize() {
  CExamProtect::Uninitialize();
  watchdog_running_ = false;
  for (auto& flag : keep_alive_) flag = 0;
  watchdog_event_.Signal();
  if (watchdog_.joinable() && watchdog_.get_id() != std::this_thread::get_id()) watchdog_.join();
  return true;
}

bool CExamProtectGuard::StartProtect(int role) {
  const char* role_switch = SwitchOf(role);
  if (role_switch == nullptr) return false;
  close_reported_[role - 2] = false;
  if (auto pid = process::Start(program_, {role_switch})) {
    pids_[role - 2] = *pid;
    return true;
  }
  EXAM_LOG("无法启动进程， %s", (program_ + " " + role_switch).c_str());
  return false;
}

int CExamProtectGuard::OnCopyData(const ExamMessage& message) {
  switch (message.id) {
    case kMsgProcessClose: return OnProcessClose(message.sender, message.Text());
    case kMsgProcessRestart: return OnProcessRestart(message.sender, message.Text());
    default: return 0;
  }
}

int CExamProtectGuard::OnProcessClose(int sender, std::string_view text) {
  rapidjson::Document doc;
  if (!ParseJsonObject(text, doc)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  EXAM_LOG("进程关闭 id %d", sender);
  if (sender >= kRoleOss && sender <= kRoleEvalLog) close_reported_[sender - 2] = true;
  RoleClosed(sender);
  return 0;
}

void CExamProtectGuard::RoleClosed(int role) {
  if (role >= kRoleOss && role <= kRoleEvalLog) keep_alive_[role - 2] = 0;
  if (keep_alive_[kRoleOss - 2] == 0 && keep_alive_[kRoleScore - 2] == 0) {
    watchdog_running_ = false;
    watchdog_event_.Signal();
    CloseProtectWindow();
  }
}

int CExamProtectGuard::OnProcessRestart(int sender, std::string_view text) {
  rapidjson::Document doc;
  if (!ParseJsonObject(text, doc)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return 0;
  }
  EXAM_LOG("重新启动 id %d", sender);
  if (sender >= kRoleOss && sender <= kRoleEvalLog) {
    keep_alive_[sender - 2] = 1;
  } else {
    for (auto& flag : keep_alive_) flag = 1;
    SendExamMsg(kMsgProcessRestart, "{}", kRoleOss);
  }
  return 0;
}

void CExamProtectGuard::ThreadFunc() {
  const auto wait = std::chrono::milliseconds(Timings().watchdog_ms);
  while (watchdog_running_) {
    watchdog_event_.Wait(wait);
    if (!watchdog_running_) break;
    ReapRoles();
    // Gone is ENOENT: a program that cannot be looked at or run just now (a replacement under
    // way, a changed mode) is still there.
    if (access(program_.c_str(), F_OK) != 0 && errno == ENOENT) {
      EXAM_LOG("program gone: %s", program_.c_str());
      watchdog_running_ = false;
      CloseProtectWindow();
    }
    if (!watchdog_running_) break;
    // A wanted role is revived when its window is gone and the process last started for it has
    // ended (one that is closing or starting is left to finish).
    for (int role : {kRoleOss, kRoleScore, kRoleEvalLog}) {
      if (keep_alive_[role - 2] == 1 && pids_[role - 2] == 0 &&
          !window_messages::IsListening(kProtectWindowClass, RoleName(role)))
        StartProtect(role);
    }
  }
}

void CExamProtectGuard::ReapRoles() {
  int status = 0;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    for (int role : {kRoleOss, kRoleScore, kRoleEvalLog}) {
      pid_t expected = pid;
      if (!pids_[role - 2].compare_exchange_strong(expected, 0)) continue;
      // A close that was reported was taken then: a restart wanted since stands.
      if (close_reported_[role - 2].exchange(false)) continue;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        EXAM_LOG("role %d ended by itself", role);
        RoleClosed(role);
      }
    }
  }
}
