/*
 * Runs one companion process for one role, from its arguments to its shutdown. RunExamProtect
 * creates the role object, installs crash recording, leaves early if the role is already running,
 * and otherwise opens the role's window and sleeps until it is told to stop. The close handler and
 * the termination signals end that sleep in the same way, by writing a byte to a pipe that the
 * main loop polls, so the pipe has to exist before either is installed.
 */
#include "VbxExamProtect/companion_main.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "VbxExamProtect/evallog_role.h"
#include "VbxExamProtect/guard.h"
#include "VbxExamProtect/oss_manager.h"
#include "VbxExamProtect/oss_role.h"
#include "VbxExamProtect/score_role.h"
#include "platform/crash/crash.h"
#include "platform/path/path.h"
#include "platform/window_messages/window_messages.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

// The frame's wake-up: written by the close handler and by the signal handlers.
int g_close_pipe[2] = {-1, -1};

// Also runs inside a signal handler, so it must stay limited to calls such as write that are
// allowed there: no locks, allocation or logging.
void WakeFrame() {
  const char one = 1;
  while (write(g_close_pipe[1], &one, 1) < 0 && errno == EINTR) {
  }
}

void OnTerminate(int) {
  // Restored afterwards so that the interrupted code does not see an error from the handler's
  // write.
  const int saved = errno;
  WakeFrame();
  errno = saved;
}

std::unique_ptr<CExamProtect> g_protect;

}  // namespace

std::unique_ptr<CExamProtect> MakeExamProtect(int role, path::FsPath exe_folder) {
  switch (role) {
    case kRoleGuard: return std::make_unique<CExamProtectGuard>(std::move(exe_folder));
    case kRoleOss: return std::make_unique<CExamProtectOSS>(std::move(exe_folder));
    case kRoleScore: return std::make_unique<CExamProtectScore>(std::move(exe_folder));
    case kRoleEvalLog: return std::make_unique<CExamProtectEvalLog>(std::move(exe_folder));
    default: return nullptr;
  }
}

CExamProtect* CreateExamProtect(int role) {
  // The first known role wins: later calls return the same object whatever role they ask for.
  if (!g_protect) g_protect = MakeExamProtect(role);
  return g_protect.get();
}

CExamProtect* GetExamProtect() { return g_protect.get(); }

int RunExamProtect(const std::vector<std::string>& arguments) {
  // A write past a file-size limit (ulimit -f) fails with EFBIG like one on a full disk, instead
  // of ending the role without a crash record.
  signal(SIGXFSZ, SIG_IGN);
  const int role = RoleFromArguments(arguments);
  CExamProtect* protect = CreateExamProtect(role);
  if (protect == nullptr) return 0;
  const path::FsPath dumps = path::Join(protect->exe_folder(), "exam_backup/dump");
  if (!crash::Install({"VbxExamProtect", "", dumps, nullptr})) {
    // Taken at once, because building the message below could change errno. The role goes on
    // without crash records.
    const char* reason = std::strerror(errno);
    VBX_SETUP_FAILURE("%s",
                      ("不会记录崩溃：无法在 " + path::ShownUtf8(dumps) + " 中安装崩溃处理（" + reason + "）").c_str());
  }
  if (protect->IsAlreadyRunning()) {
    protect->SendExamMsg(kMsgProcessRestart, "{}", kRoleGuard);
    return 1;
  }
  if (pipe2(g_close_pipe, O_CLOEXEC) != 0) return 2;
  struct sigaction action{};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  auto window = window_messages::Receiver::Listen(
      kProtectWindowClass, RoleName(role), {.max_record = kMaxExamPayload},
      [protect](uint64_t code, std::string_view payload) -> int64_t {
        protect->PostCopyData(code, payload);
        return 0;
      });
  if (!window) {
    VBX_SETUP_FAILURE("%s", (std::string("考试保护的角色 ") + RoleName(role) + " 无法在 " +
                             window_messages::EndpointFolderName() + " 中建立它的窗口，已经结束")
                                .c_str());
    return 2;
  }
  protect->SetCloseHandler(WakeFrame);
  protect->Initialize();

  for (;;) {
    pollfd p{g_close_pipe[0], POLLIN, 0};
    // The byte is never read, so a signal that arrives before the loop starts is not lost: poll
    // finds it waiting.
    if (poll(&p, 1, -1) > 0) break;
    if (errno != EINTR) break;
  }
  // The receiver goes first because its callback uses the role object, which is shut down next.
  window.reset();
  protect->Uninitialize();
  COSSManager::GetInstance()->Stop();
  return 0;
}
