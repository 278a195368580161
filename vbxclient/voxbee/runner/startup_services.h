// What the runner's start and end need of the layers above it, installed before Init; an empty
// function skips its step. For callers that need nothing else of the runner, the process's runner
// (VbxRunner::Get) takes them; without a runner they are dropped.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace runner {

struct StartupServices {
  // The units the service changed since the stamp; false when the request or its reply failed.
  std::function<bool(const std::string& since, std::vector<int>& unit_ids, std::string& new_stamp)> modified_units;
  std::function<void()> prepare_cot_eval_dir;
  std::function<void()> clean_ffmpeg_folder;
  std::function<void()> release_local_engine;
  std::function<bool()> ensure_local_engine;
  std::function<void()> logout_iflytek;
  // On the main thread after a version reply: the shell's update check (isForcibly,
  // versionNo, updateUrl, remark).
  std::function<void(int, const std::string&, const std::string&, const std::string&)> server_version_info;
};

void SetStartupServices(StartupServices services);

}  // namespace runner
