// Cold start to first paint: the client (with the companion it starts) and the bare WebKitGTK
// program, started in turns on the display of the run, each timed from its exec to the first
// paint its page reports (the page's wall-clock time in its console log or its title). Each iteration is one pair; the counters
// give the medians of the pairs and their ratio. Run it under xvfb-run with a session bus, as
// on a desktop (xvfb-run -a dbus-run-session ./startup_bench): without one GTK's accessibility
// bridge forks in both programs to look for it, and a fork costs by the size of the process.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr auto kLimit = std::chrono::seconds(60);

int64_t NowMicros() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The time after "first-paint: " in the text, when there.
std::optional<int64_t> FirstPaint(const std::string& text) {
  size_t at = text.find("first-paint: ");
  if (at == std::string::npos) return std::nullopt;
  size_t end = text.find_first_not_of("0123456789", at + 13);
  if (end == std::string::npos || end == at + 13) return std::nullopt;
  return std::strtoll(text.c_str() + at + 13, nullptr, 10);
}

// Starts the program in its own process group with stdout to out_file.
pid_t Spawn(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd,
            const fs::path& out_file) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setpgid(0, 0);
  if (chdir(cwd.c_str()) != 0) _exit(127);
  int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd >= 0) dup2(fd, 1);
  std::vector<char*> argv{const_cast<char*>(exe.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(exe.c_str(), argv.data());
  _exit(127);
}

// One start: microseconds from exec to the reported first paint, -1 when none came.
int64_t TimeStart(const std::string& exe, const std::vector<std::string>& args, const fs::path& cwd,
                  const fs::path& report) {
  fs::remove(report);
  const fs::path out = cwd / "stdout.txt";
  const int64_t start = NowMicros();
  pid_t pid = Spawn(exe, args, cwd, out);
  if (pid < 0) return -1;
  const pid_t group = pid;
  std::optional<int64_t> painted;
  bool exited = false;
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (!painted && !exited && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    exited = waitpid(pid, nullptr, WNOHANG) == pid;
    painted = FirstPaint(ReadAll(report));
  }
  // The whole group: the client's web and network processes with it.
  kill(-group, SIGKILL);
  if (!exited) waitpid(pid, nullptr, 0);
  // The group's other processes end a moment later; the next start must not meet them.
  // This process is their subreaper: it reaps them as they go.
  for (int i = 0; i < 200 && kill(-group, 0) == 0; ++i) {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return painted ? *painted - start : -1;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// A program folder of the client as installed (the exam guard companion beside it, which the
// client starts) with the benchmark page as its start page; its settings point at a closed
// loopback port, so nothing reaches the network.
struct ClientFolder {
  fs::path root = fs::temp_directory_path() / ("vbx_startup_bench." + std::to_string(getpid()));
  fs::path app = root / "app";
  ClientFolder() {
    fs::remove_all(root);
    fs::create_directories(app / "renderer");
    fs::create_directories(root / "config" / "VbxTest");
    fs::create_directories(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    fs::copy_file(VBXCLIENT_EXE, app / "vbxclient");
    fs::copy_file(COMPANION_EXE, app / "VbxExamProtect");
    fs::create_directory_symlink(VBXRENDERER_DIR, app / "renderer" / "extension");
    fs::copy(STARTUP_PAGES_DIR, app / "web", fs::copy_options::recursive);
    std::ofstream(root / "config" / "VbxTest" / "settings.conf")
        << "ServerUrl=http://127.0.0.1:9/\nApiUrl=http://127.0.0.1:9/\n";
    for (auto [name, sub] : {std::pair{"XDG_CONFIG_HOME", "config"}, {"XDG_RUNTIME_DIR", "runtime"},
                             {"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "xcache"}})
      setenv(name, (root / sub).c_str(), 1);
  }
  ~ClientFolder() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void BM_StartToFirstPaint(benchmark::State& state) {
  if (!getenv("DISPLAY")) {
    state.SkipWithError("no X display: run under xvfb-run");
    return;
  }
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  ClientFolder folder;
  const std::string page = "file://" + (folder.app / "web" / "index.html").string();
  std::vector<double> client_ms, bare_ms, ratios;
  for (auto _ : state) {
    // Alternating which goes first evens out what the first start leaves warm for the second.
    const bool client_first = client_ms.size() % 2 == 0;
    int64_t client = -1, bare = -1;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == client_first)
        client = TimeStart((folder.app / "vbxclient").string(), {}, folder.root, folder.app / "console.log");
      else
        bare = TimeStart(BARE_WEBKIT_EXE, {page}, folder.root, folder.root / "stdout.txt");
    }
    if (client < 0 || bare < 0) {
      state.SkipWithError("no first paint reported");
      return;
    }
    client_ms.push_back(client / 1000.0);
    bare_ms.push_back(bare / 1000.0);
    ratios.push_back(double(client) / double(bare));
  }
  state.counters["client_ms"] = Median(client_ms);
  state.counters["bare_ms"] = Median(bare_ms);
  state.counters["ratio_of_medians"] = Median(client_ms) / Median(bare_ms);
  state.counters["median_pair_ratio"] = Median(ratios);
}
BENCHMARK(BM_StartToFirstPaint)->Iterations(9)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
