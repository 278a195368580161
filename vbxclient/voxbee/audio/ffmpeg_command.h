// FfmpegCommand: one ffmpeg run for cutting, delaying, joining and mixing audio and for putting
// mixed audio under a video. A builder makes the argument vector (no shell, paths as single
// arguments), Execute runs it with standard input from /dev/null and its output drained, and
// kills it at the time-out. The program is "ffmpeg" in the folder "ffmpeg" of the application
// folder, else "ffmpeg" on PATH; the folder itself must exist, as CleanFfmpegFolder finds it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/path/path.h"

class FfmpegCommand {
 public:
  // 0: wait without limit.
  explicit FfmpegCommand(int timeoutSeconds);

  // Each builder clears the last command and notes the output's file name; false (no command)
  // when the ffmpeg folder is missing, or for MixVideoAudio when an input is missing.
  bool MixVideoAudio(const std::string& audio1, const std::string& audio2, const std::string& video,
                     const std::string& output);
  bool MixVideoAudio(const path::FsPath& audio1, const path::FsPath& audio2, const path::FsPath& video,
                     const path::FsPath& output);
  // input is ffmpeg's "concat:" list of paths joined by "|".
  bool ConcatMp3(const std::string& input, const std::string& output);
  // The parts joined in their order.
  bool ConcatMp3(const std::vector<path::FsPath>& parts, const path::FsPath& output);
  // delay is adelay's text (milliseconds); false when it is empty. This and MixAudio write MP3
  // whatever the output's name (a scratch name of the whole-file steps).
  bool DelayAudio(const std::string& input, const std::string& output, const std::string& delay);
  bool DelayAudio(const path::FsPath& input, const path::FsPath& output, const std::string& delay);
  // Sleeps waitMs first; text is not used.
  bool MixAudio(const std::string& input1, const std::string& input2, const std::string& output,
                const std::string& text, int waitMs);
  bool MixAudio(const path::FsPath& input1, const path::FsPath& input2, const path::FsPath& output,
                const std::string& text, int waitMs);
  bool CutAudio(const std::string& input, const std::string& start, const std::string& length,
                const std::string& output);
  bool CutAudio(const path::FsPath& input, const std::string& start, const std::string& length,
                const path::FsPath& output);

  // Runs the last built command: true only when ffmpeg, told to stop at any error (-xerror, so a
  // write that finds no room fails; a join cannot be, its parts' headers are errors to it), ended
  // with exit code 0 within the time-out and its output decodes to sound, as long as the inputs it
  // is made of where the command says so (a mix its first input, a join its parts, a delay its
  // input, a cut its length). Otherwise the log names the output.
  bool Execute();

  // The arguments after the program name; empty until a builder succeeded.
  const std::vector<std::string>& arguments() const { return arguments_; }

  // The folder CleanFfmpegFolder found, "" before.
  static path::FsPath FfmpegFolder();
  // The file name of the output of the last command built by any object.
  static std::string LastOutputName();

 private:
  bool Begin(const std::string& output);
  bool Begin(const path::FsPath& output);
  bool OutputIsWhole() const;

  std::vector<std::string> arguments_;
  std::string output_;                        // file-system path of the output
  // The sound the output must hold: that of these inputs, less some seconds, at most some.
  std::vector<std::string> measured_inputs_;
  double less_seconds_ = 0;
  std::optional<double> at_most_seconds_;
  int timeoutSeconds_;
};

// Empties "<appDir>/ffmpeg" (or "ffmpeg" of the application folder's path) of everything but the program ("ffmpeg",
// "ffmpeg.exe") and its libraries (names with ".so", or ending in ".dll" in any case; names without a dot stay too),
// and remembers the folder for the commands. True when the folder exists and holds the program.
bool CleanFfmpegFolder(const std::string& appDir);
bool CleanFfmpegFolder(const path::FsPath& app_folder);
