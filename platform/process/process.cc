/*
 * Starts programs with posix_spawn and collects how they end. Start hands the pid to the caller,
 * who can pass it to Wait; Run makes the pipe, spawns and reads. Run and Wait share the loop in
 * WaitAndRead, which polls the output pipe and a pidfd together, so a child that fills the pipe
 * does not block while this process waits for its exit. That loop closes the read end and reaps
 * the child, so a pid must not be waited for again afterwards.
 */
#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace process {
namespace {

using Clock = std::chrono::steady_clock;

// The exit code and the signal exclude each other: a program ended by SIGKILL keeps exit_code -1.
void Fill(Result& r, int status) {
  if (WIFEXITED(status)) {
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    r.signal = WTERMSIG(status);
  }
}

// A pidfd turns readable when the process ends, so poll can wait for it. A negative result sends
// WaitAndRead to its waitpid fallback.
int PidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Spawns with stdin from /dev/null and, when out_fd >= 0, stdout and stderr into it.
std::optional<pid_t> Spawn(const std::string& program, const std::vector<std::string>& arguments,
                           const Options& options, int out_fd) {
  std::vector<char*> argv;
  // The vector holds pointers into program and arguments, which have to stay alive and unchanged
  // until the spawn call returns.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) {
    // dup2 leaves close-on-exec off on the copies, so the child keeps these two while the pipe's
    // original descriptors close at exec.
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDERR_FILENO);
  }
  if (!options.working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.working_dir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The child starts with default signal handling whatever this process changed.
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  // The signal mask survives exec; without an empty one, signals blocked in the calling thread
  // would stay blocked in the child.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  int rc = options.search_path && program.find('/') == std::string::npos
               ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ)
               : posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return std::nullopt;
  return pid;
}

// Waits for pid while reading out_fd (when >= 0) until the deadline; kills on time-out.
Result WaitAndRead(pid_t pid, int out_fd, std::chrono::milliseconds timeout, size_t max_output) {
  Result r;
  r.started = true;
  const bool bounded = timeout.count() >= 0;
  const Clock::time_point deadline = Clock::now() + (bounded ? timeout : std::chrono::milliseconds(0));
  int pidfd = PidFd(pid);
  bool exited = false;
  int status = 0;
  while (true) {
    if (pidfd < 0) {  // no pidfd: look every few milliseconds
      pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) exited = true;
    }
    // With a pipe open the loop goes on after the exit, so output still waiting in the pipe is
    // read.
    if (exited && out_fd < 0) break;
    pollfd fds[2];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (pidfd >= 0 && !exited) fds[n++] = {pidfd, POLLIN, 0};
    // Without a pidfd an exit does not wake poll, so it looks again after 5 ms; -1 waits for an
    // event.
    int wait_ms = pidfd < 0 && !exited ? 5 : -1;
    if (bounded) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        r.timed_out = true;
        break;
      }
      wait_ms = wait_ms < 0 ? int(std::min<long long>(left, 1 << 30)) : std::min<int>(wait_ms, int(left));
    }
    int ready = n > 0 ? poll(fds, nfds_t(n), wait_ms) : (usleep(5000), 0);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < n && ready > 0; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == out_fd) {
        char buf[4096];
        ssize_t got = read(out_fd, buf, sizeof buf);
        if (got > 0) {
          // Reading goes on past the limit so the child can keep writing. With max_output 10 and 8
          // bytes kept, a read of 5 appends 2; the inner min keeps the subtraction from wrapping.
          r.output.append(buf, std::min(size_t(got), max_output - std::min(max_output, r.output.size())));
        } else if (got == 0 || errno != EINTR) {
          close(out_fd);
          out_fd = -1;
        }
      } else if (waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
      }
    }
  }
  if (out_fd >= 0) close(out_fd);
  if (!exited) {
    // The child is not reaped yet, so its pid cannot have passed to another process.
    if (r.timed_out) kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (pidfd >= 0) close(pidfd);
  Fill(r, status);
  return r;
}

}  // namespace

std::optional<pid_t> Start(const std::string& program, const std::vector<std::string>& arguments,
                           const Options& options) {
  return Spawn(program, arguments, options, -1);
}

Result Run(const std::string& program, const std::vector<std::string>& arguments, const Options& options) {
  int pipe_fds[2] = {-1, -1};
  if (options.capture_output && pipe2(pipe_fds, O_CLOEXEC) != 0) return Result{};
  std::optional<pid_t> pid = Spawn(program, arguments, options, pipe_fds[1]);
  // While this process holds the write end, the pipe never reaches end-of-file and the read loop
  // would not see the output end.
  if (pipe_fds[1] >= 0) close(pipe_fds[1]);
  if (!pid) {
    if (pipe_fds[0] >= 0) close(pipe_fds[0]);
    return Result{};
  }
  return WaitAndRead(*pid, pipe_fds[0], options.timeout, options.max_output);
}

Result Wait(pid_t pid, std::chrono::milliseconds timeout) { return WaitAndRead(pid, -1, timeout, 0); }

}  // namespace process
