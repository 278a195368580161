/*
 * Builds argument lists for ffmpeg, runs them and checks that the output really holds the sound it
 * should. A builder calls Begin to reset the object, fills arguments_ and notes which inputs the
 * output's length can be compared with; Execute then runs the program and hands over to
 * OutputIsWhole, which decodes the output and those inputs with further ffmpeg runs. The program
 * folder and the last output name are shared by all objects under one mutex. CleanFfmpegFolder has
 * to find the folder first, since Begin refuses to build without it.
 */
#include "vbxclient/voxbee/audio/ffmpeg_command.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/path/path.h"
#include "platform/process/process.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

// Guards the two globals below. It is held just long enough to copy or assign them, never during
// an ffmpeg run.
std::mutex g_mutex;
path::FsPath g_ffmpeg_folder;
std::string g_last_output_name;

// The audio codec for the mixed video's container: WebM takes Opus, MP4 AAC.
std::string VideoAudioCodec(const path::FsPath& output) {
  // Upper-casing lets ".mp4" and ".MP4" choose the same codec; an extension that is neither of the
  // two, or none, falls to the last return.
  std::string ext = ToUpperAscii(output.fs().extension().string());
  if (ext == ".MP4") return "aac";
  if (ext == ".WEBM") return "libopus";
  return "libvo_aacenc";
}

// The program: "ffmpeg" of the folder, else the one on PATH.
process::Options ProgramOptions(std::string& program) {
  // FfmpegFolder hands back a copy made under the mutex, so the rest of this function works on a
  // fixed value even if another thread changes the folder.
  const std::string folder = FfmpegCommand::FfmpegFolder().str();
  std::error_code ec;
  const std::string local = folder + "/ffmpeg";
  // With the error_code overload a failed lookup does not throw; it reads as "not here" and the
  // PATH search is used.
  const bool here = std::filesystem::is_regular_file(local, ec);
  program = here ? local : std::string("ffmpeg");
  process::Options options;
  options.working_dir = folder;
  options.search_path = !here;
  options.capture_output = true;
  return options;
}

// The seconds of sound the first audio stream of a file decodes to, every frame read (not the
// length its header claims); nothing when it does not decode without an error.
std::optional<double> DecodedSeconds(const std::string& fs_file, int timeoutSeconds) {
  std::string program;
  process::Options options = ProgramOptions(program);
  options.max_output = 1 << 20;
  // A time-out of 0 leaves the option untouched, which is how "no limit" is passed on; Execute
  // does the same.
  if (timeoutSeconds > 0) options.timeout = std::chrono::seconds(timeoutSeconds);
  const process::Result result =
      process::Run(program,
                   {"-nostdin", "-v", "error", "-xerror", "-i", fs_file, "-map", "0:a:0", "-f", "null", "-progress",
                    "pipe:1", "-"},
                   options);
  if (!result.started || result.timed_out || result.exit_code != 0) return std::nullopt;
  // With -progress ffmpeg writes this key again and again while it decodes, so the last occurrence
  // holds the total. The 12 added below is the length of "out_time_us=", and the value is in
  // microseconds: 2500000 gives 2.5 seconds.
  const size_t at = result.output.rfind("out_time_us=");
  if (at == std::string::npos) return std::nullopt;
  const long long us = std::atoll(result.output.c_str() + at + 12);
  return static_cast<double>(us) / 1e6;
}

// Seconds of a time text "[[h:]m:]s[.f]"; nothing for another text.
std::optional<double> TimeSeconds(const std::string& text) {
  double seconds = 0;
  // Each further part moves the sum up one place of sixty: "1:02:03.5" goes 1, then 1 * 60 + 2 =
  // 62, then 62 * 60 + 3.5 = 3723.5.
  for (const std::string& part : SplitString(text, ":", true)) {
    size_t end = 0;
    const double value = ParseDouble(part, &end);
    // The whole part must be a number, so "12x" is refused. Writing the test as !(value >= 0)
    // turns away NaN as well as negative values.
    if (part.empty() || end != part.size() || !(value >= 0)) return std::nullopt;
    seconds = seconds * 60 + value;
  }
  return seconds;
}

// What ffmpeg says when it could not write its output, also where it exits 0.
bool ReportsWriteError(const std::string& output) {
  for (const char* text : {"Error writing trailer", "Error closing file", "av_interleaved_write_frame()",
                           "Error muxing a packet", "No space left on device", "File too large"})
    if (output.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

FfmpegCommand::FfmpegCommand(int timeoutSeconds) : timeoutSeconds_(timeoutSeconds) {}

path::FsPath FfmpegCommand::FfmpegFolder() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_ffmpeg_folder;
}

std::string FfmpegCommand::LastOutputName() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_last_output_name;
}

bool FfmpegCommand::Begin(const std::string& output) { return Begin(path::ToFs(output)); }

bool FfmpegCommand::Begin(const path::FsPath& output) {
  // Everything a former command left behind is dropped before the folder test, so after a false
  // return arguments_ is empty and Execute refuses to run. Stale measured inputs or limits would
  // make OutputIsWhole compare the new output with the wrong sound.
  arguments_.clear();
  output_ = output.str();
  measured_inputs_.clear();
  less_seconds_ = 0;
  at_most_seconds_.reset();
  // The lock starts here because the lines above touch this object alone. The output name is
  // stored even when the folder test then fails.
  std::lock_guard<std::mutex> lock(g_mutex);
  g_last_output_name = GetFileNameFromPath(path::FromFs(output));
  return !g_ffmpeg_folder.empty() && DirectoryExists(g_ffmpeg_folder);
}

bool FfmpegCommand::MixVideoAudio(const std::string& audio1, const std::string& audio2, const std::string& video,
                                  const std::string& output) {
  return MixVideoAudio(path::ToFs(audio1), path::ToFs(audio2), path::ToFs(video), path::ToFs(output));
}

bool FfmpegCommand::MixVideoAudio(const path::FsPath& audio1, const path::FsPath& audio2, const path::FsPath& video,
                                  const path::FsPath& output) {
  if (!Begin(output)) return false;
  // Begin has already emptied arguments_, so a missing input leaves no command to execute. No
  // measured inputs are set for this command: its expected length stays 0 and the check asks just
  // for some decodable sound.
  if (!FileExists(audio1) || !FileExists(audio2) || !FileExists(video)) return false;
  arguments_ = {"-i", audio1.str(), "-i", audio2.str(), "-i", video.str(), "-vcodec", "copy", "-acodec",
                VideoAudioCodec(output), "-ab", "32k", "-ar", "16000", "-map", "0:a", "-map", "1:a", "-map", "2:v",
                "-filter_complex", "amix=inputs=2:duration=first", "-shortest", "-y", "-loglevel", "quiet",
                "-xerror", output.str()};
  return true;
}

bool FfmpegCommand::ConcatMp3(const std::string& input, const std::string& output) {
  if (!Begin(output)) return false;
  // Without -xerror: the joined bytes carry each later part's header, which its decoder reports as
  // an error. The joined file must then decode to at least the sound of its parts.
  arguments_ = {"-i", path::ToFs(input).str(), "-acodec", "copy", "-acodec", "libmp3lame", "-ab", "32k",
                "-ar", "16000", "-y", "-f", "mp3", path::ToFs(output).str()};
  // The list is taken apart again to measure its parts; 7 is the length of "concat:". For
  // "concat:a.mp3|b.mp3" the measured inputs are a.mp3 and b.mp3. An input without that prefix is
  // not measured.
  if (input.starts_with("concat:"))
    for (const std::string& part : SplitString(input.substr(7), "|", false))
      measured_inputs_.push_back(path::ToFs(part).str());
  return true;
}

bool FfmpegCommand::ConcatMp3(const std::vector<path::FsPath>& parts, const path::FsPath& output) {
  if (!Begin(output)) return false;
  std::string input = "concat:";
  // The separator goes before each part but the first, and the same loop records the parts, so the
  // list ffmpeg reads and the lengths added up later cover the same files.
  for (size_t i = 0; i < parts.size(); ++i) {
    input += (i == 0 ? "" : "|") + parts[i].str();
    measured_inputs_.push_back(parts[i].str());
  }
  arguments_ = {"-i",  input, "-acodec", "copy", "-acodec", "libmp3lame", "-ab",
                "32k", "-ar", "16000",   "-y",   "-f",      "mp3",        output.str()};
  return true;
}

bool FfmpegCommand::DelayAudio(const std::string& input, const std::string& output, const std::string& delay) {
  return DelayAudio(path::ToFs(input), path::ToFs(output), delay);
}

bool FfmpegCommand::DelayAudio(const path::FsPath& input, const path::FsPath& output, const std::string& delay) {
  if (delay.empty() || !Begin(output)) return false;
  arguments_ = {"-i", input.str(), "-filter_complex", "adelay=" + delay, "-xerror", "-y", "-f", "mp3", output.str()};
  // The delay puts silence in front of the sound, so the output should be no shorter than the
  // input. The delay itself is not counted in the expected length.
  measured_inputs_ = {input.str()};
  return true;
}

bool FfmpegCommand::MixAudio(const std::string& input1, const std::string& input2, const std::string& output,
                             const std::string& text, int waitMs) {
  return MixAudio(path::ToFs(input1), path::ToFs(input2), path::ToFs(output), text, waitMs);
}

bool FfmpegCommand::MixAudio(const path::FsPath& input1, const path::FsPath& input2, const path::FsPath& output,
                             const std::string& /*text*/, int waitMs) {
  // The wait comes before Begin, so the object's state and the shared output name stay as they
  // were until it is over.
  if (waitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  if (!Begin(output)) return false;
  arguments_ = {"-i",
                input1.str(),
                "-i",
                input2.str(),
                "-acodec",
                "libmp3lame",
                "-ab",
                "32k",
                "-ar",
                "16000",
                "-filter_complex",
                "amix=inputs=2:duration=first:dropout_transition=2",
                "-shortest",
                "-y",
                "-loglevel",
                "quiet",
                "-xerror",
                "-f",
                "mp3",
                output.str()};
  // The mix lasts as long as its first input.
  measured_inputs_ = {input1.str()};
  return true;
}

bool FfmpegCommand::CutAudio(const std::string& input, const std::string& start, const std::string& length,
                             const std::string& output) {
  return CutAudio(path::ToFs(input), start, length, path::ToFs(output));
}

bool FfmpegCommand::CutAudio(const path::FsPath& input, const std::string& start, const std::string& length,
                             const path::FsPath& output) {
  if (start.empty() || length.empty() || !Begin(output)) return false;
  arguments_ = {"-i",   input.str(), "-ss", start, "-t",  length,      "-acodec",
                "copy", "-xerror",   "-y",  "-f",  "mp3", output.str()};
  // The piece holds the input from the start on, up to the length.
  const std::optional<double> from = TimeSeconds(start), most = TimeSeconds(length);
  // Both texts must be readable as times for a length to be expected. Otherwise the cut still runs
  // with the texts as given, and the check accepts an output with any sound in it.
  if (from && most) {
    measured_inputs_ = {input.str()};
    less_seconds_ = *from;
    at_most_seconds_ = *most;
  }
  return true;
}

bool FfmpegCommand::Execute() {
  // No builder has succeeded since the last reset, so there is nothing to run.
  if (arguments_.empty()) return false;
  std::string program;
  process::Options options = ProgramOptions(program);
  if (timeoutSeconds_ > 0) options.timeout = std::chrono::seconds(timeoutSeconds_);
  process::Result result = process::Run(program, arguments_, options);
  if (!result.started) VBX_LOG("ffmpeg could not be started");
  // A result that did not start or timed out is refused before its exit code is given any meaning.
  if (!result.started || result.timed_out || result.exit_code != 0) return false;
  // Exit code 0 alone does not settle it: the captured text is searched for write failures before
  // the slower decoding check starts.
  if (ReportsWriteError(result.output)) {
    VBX_LOG("ffmpeg could not write %s", output_.c_str());
    return false;
  }
  return OutputIsWhole();
}

bool FfmpegCommand::OutputIsWhole() const {
  // This decodes the complete output, and the loop below does so for each measured input, each run
  // with its own time-out. Execute can therefore take several times timeoutSeconds_.
  const std::optional<double> made = DecodedSeconds(output_, timeoutSeconds_);
  double expected = 0;
  // An input that cannot be decoded counts as 0 seconds, which lowers the expectation instead of
  // failing the command.
  for (const std::string& input : measured_inputs_) expected += DecodedSeconds(input, timeoutSeconds_).value_or(0);
  // For a cut, the start is taken off before the length caps the rest. A 60 s input cut from 50
  // with length 20 gives 60 - 50 = 10, and 10 is below 20, so 10 s are expected and at least 10 *
  // 0.9 - 0.3 = 8.7 s must decode. A start beyond the end makes the figure negative; the separate
  // test for more than 0 seconds still demands some sound.
  expected -= less_seconds_;
  if (at_most_seconds_ && expected > *at_most_seconds_) expected = *at_most_seconds_;
  // Encoder padding and frame edges make a whole output differ a little from its inputs; a cut one
  // misses what the disk did not take.
  if (made && *made > 0 && *made >= expected * 0.9 - 0.3) return true;
  VBX_LOG("ffmpeg output not whole: %s (%.2f s of sound, %.2f s expected)", output_.c_str(), made.value_or(-1),
          expected);
  return false;
}

bool CleanFfmpegFolder(const std::string& appDir) { return CleanFfmpegFolder(path::ToFs(appDir)); }

bool CleanFfmpegFolder(const path::FsPath& app_folder) {
  const path::FsPath folder = path::Join(app_folder, "ffmpeg");
  if (!DirectoryExists(folder)) return false;
  {
    // The folder is remembered before the program is looked for, so commands can be built even
    // when this returns false; ProgramOptions then turns to PATH. The inner scope frees the mutex
    // before the slow file work.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_ffmpeg_folder = folder;
  }
  bool found = false;
  std::error_code ec;
  std::vector<std::filesystem::path> entries;
  // The names are gathered first and removed afterwards, because changing a directory while
  // iterating over it leaves open which entries the iterator still reports.
  for (const auto& entry : std::filesystem::directory_iterator(folder.fs(), ec)) entries.push_back(entry.path());
  for (const auto& entry : entries) {
    const std::string name = entry.filename().string();
    // symlink_status looks at the link itself, so a link to a directory is not emptied through but
    // falls under the name rules below. Directories go first, so even one called "ffmpeg" is
    // removed and does not count as the program.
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
    // ".so" may stand anywhere in the name, which keeps versioned libraries such as "libx.so.5".
    // The size test keeps the compare offset from wrapping below zero on short names.
    const bool library = name.find(".so") != std::string::npos ||
                         (upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".DLL") == 0);
    if (!library) std::filesystem::remove(entry, ec);
  }
  return found;
}
