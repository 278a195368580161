#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "VbxExamProtect/evallog_role.h"
#include "VbxExamProtect/oss_role.h"
#include "VbxExamProtect/score_role.h"
#include "bench/paired.h"
#include "platform/window_messages/window_messages.h"
#include "testing/fixtures/files.h"

namespace {

namespace wm = window_messages;

// A private runtime folder for the windows of this run.
struct Runtime {
  Runtime() {
    std::filesystem::permissions(dir.path(), std::filesystem::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
  }
  vbx_fixtures::TempDir dir{"vbx_exam_bench"};
};

std::string Message() {
  std::string text = R"({"userId":7,"evalType":2,"spendTime":4300,"score":85.5,"unitType":"1","unitId":"88",)";
  text += "\"pad\":\"" + std::string(600 - 12 - 1 - text.size() - 9, 'x') + "\"}";
  return BuildExamRecord(0, 104, text);
}

// The three working roles, each with its window, as a client message meets them, against the same
// send to a bare window that only answers (under a name of its own), in turns per iteration;
// "median_pair_ratio" is the figure of the goal.
void BM_MessageQueuedInThreeRoles(benchmark::State& state) {
  Runtime runtime;
  const path::FsPath folder = path::FsPath::FromSystem(runtime.dir.path());
  CExamProtectOSS oss(folder);
  CExamProtectScore score(folder);
  CExamProtectEvalLog evallog(folder);
  auto window = [](CExamProtect& role) {
    return wm::Receiver::Listen(kProtectWindowClass, RoleName(role.role()), {.max_record = kMaxExamPayload},
                                [&role](uint64_t code, std::string_view payload) -> int64_t {
                                  role.PostCopyData(code, payload);
                                  return 0;
                                });
  };
  auto w1 = window(oss), w2 = window(score), w3 = window(evallog);
  constexpr char kBareClass[] = "VbxExamBenchBare";
  auto bare = wm::Receiver::Listen(kBareClass, RoleName(kRoleOss), {.max_record = kMaxExamPayload},
                                   [](uint64_t, std::string_view) -> int64_t { return 0; });
  // The handlers drain the queues as the roles do.
  oss.CExamProtect::Initialize();
  score.CExamProtect::Initialize();
  evallog.CExamProtect::Initialize();
  const std::string record = Message();
  auto send = [&](const char* window_class) {
    auto r = wm::Send(window_class, RoleName(kRoleOss), kCopyDataClient, record, std::chrono::seconds(5));
    if (r.status != wm::SendStatus::kDelivered) state.SkipWithError("not delivered");
  };
  bench::RunPaired(state, [&] { send(kProtectWindowClass); }, [&] { send(kBareClass); });
  oss.CExamProtect::Uninitialize();
  score.CExamProtect::Uninitialize();
  evallog.CExamProtect::Uninitialize();
}
BENCHMARK(BM_MessageQueuedInThreeRoles)->UseManualTime();

}  // namespace

