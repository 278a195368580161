#include "vbxclient/voxbee/audio/ffmpeg_command.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/path/path.h"
#include "platform/process/process.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

std::mutex g_mutex;
std::string g_ffmpeg_folder;
std::string g_last_output_name;

// The audio codec for the mixed video's container: WebM takes Opus, MP4 AAC.
std::string VideoAudioCodec(const std::string& output) {
  std::string ext = ToUpperAscii(std::filesystem::path(path::ToFs(output)).extension().string());
  if (ext == ".MP4") return "aac";
  if (ext == ".WEBM") return "libopus";
  return "libvo_aacenc";
}

}  // namespace

FfmpegCommand::FfmpegCommand(int timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {}

std::string FfmpegCommand::FfmpegFolder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_ffmpeg_folder;
}

std::string FfmpegCommand::LastOutputName() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_last_output_name;
}

bool FfmpegCommand::Begin(const std::string& output) {
  arguments_.clear();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_last_output_name = GetFileNameFromPath(output);
  return !g_ffmpeg_folder.empty() && DirectoryExists(g_ffmpeg_folder);
}

bool FfmpegCommand::MixVideoAudio(const std::string& audio1, const std::string& audio2, const std::string& video,
                                  const std::string& output) {
  if (!Begin(output)) return false;
  if (!FileExists(audio1) || !FileExists(audio2) || !FileExists(video)) return false;
  arguments_ = {"-i", path::ToFs(audio1), "-i", path::ToFs(audio2), "-i", path::ToFs(video), "-vcodec", "copy",
                "-acodec", VideoAudioCodec(output), "-ab", "32k", "-ar", "16000", "-map", "0:a", "-map", "1:a",
                "-map", "2:v", "-filter_complex", "amix=inputs=2:duration=first", "-shortest", "-y",
                "-loglevel", "quiet", path::ToFs(output)};
  return true;
}

bool FfmpegCommand::ConcatMp3(const std::string& input, const std::string& output) {
  if (!Begin(output)) return false;
  arguments_ = {"-i", path::ToFs(input), "-acodec", "copy", "-acodec", "libmp3lame", "-ab", "32k",
                "-ar", "16000", path::ToFs(output)};
  return true;
}

bool FfmpegCommand::DelayAudio(const std::string& input, const std::string& output, const std::string& delay) {
  if (delay.empty() || !Begin(output)) return false;
  arguments_ = {"-i", path::ToFs(input), "-filter_complex", "adelay=" + delay, "-y", "-f", "mp3", path::ToFs(output)};
  return true;
}

bool FfmpegCommand::MixAudio(const std::string& input1, const std::string& input2, const std::string& output,
                             const std::string& /*text*/, int waitMs) {
  if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  if (!Begin(output)) return false;
  arguments_ = {"-i", path::ToFs(input1), "-i", path::ToFs(input2), "-acodec", "libmp3lame", "-ab", "32k",
                "-ar", "16000", "-filter_complex", "amix=inputs=2:duration=first:dropout_transition=2",
                "-shortest", "-y", "-loglevel", "quiet", "-f", "mp3", path::ToFs(output)};
  return true;
}

bool FfmpegCommand::CutAudio(const std::string& input, const std::string& start, const std::string& length,
                             const std::string& output) {
  if (start.empty() || length.empty() || !Begin(output)) return false;
  arguments_ = {"-i", path::ToFs(input), "-ss", start, "-t", length, "-acodec", "copy", path::ToFs(output)};
  return true;
}

bool FfmpegCommand::Execute() {
  if (arguments_.empty()) return false;
  const std::string folder = path::ToFs(FfmpegFolder());
  std::error_code ec;
  const std::string local = folder + "/ffmpeg";
  const bool here = std::filesystem::is_regular_file(local, ec);
  const std::string program = here ? local : std::string("ffmpeg");
  process::Options options;
  options.working_dir = folder;
  options.search_path = !here;
  options.capture_output = true;
  if (timeoutSeconds_ > 0) options.timeout = std::chrono::seconds(timeoutSeconds_);
  process::Result result = process::Run(program, arguments_, options);
  if (!result.started) VBX_LOG("ffmpeg could not be started");
  return result.started && !result.timed_out && result.exit_code == 0;
}

bool CleanFfmpegFolder(const std::string& appDir) {
  const std::string folder = path::Join(appDir, "ffmpeg");
  if (!DirectoryExists(folder)) return false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ffmpeg_folder = folder;
  }
  bool found = false;
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  for (const auto& entry : std::filesystem::directory_iterator(path::ToFs(folder), ec)) entries.push_back(entry.path());
  for (const auto& entry : entries) {
    const std::string name = entry.filename().string();
    if (std::filesystem::is_directory(std::filesystem::symlink_status(entry, ec))) {
      std::filesystem::remove_all(entry, ec);
      continue;
    }
    if (name == "ffmpeg" || name == "ffmpeg.exe") {
      found = true;
      continue;
    }
    if (name.find('.') == std::string::npos) continue;
    const std::string upper = ToUpperAscii(name);
    const bool library = name.find(".so") != std::string::npos ||
                         (upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".DLL") == 0);
    if (!library) std::filesystem::remove(entry, ec);
  }
  return found;
}
