// The outside evaluator of whole exam papers: "COTEval.exe" in the work folder "coteval" of
// the application folder, run on two unit files and a list of ten answer recordings, its 23
// output lines read into 46 result texts.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "platform/path/path.h"

namespace eval {

// Creates the work folder and clears it but for "blank.wav", "COTEval.exe" and "zhiying.dll";
// remembers its path for the runs. Called at the start of the browser process only.
void PrepareCotEvalDir();
// The remembered work folder (empty before PrepareCotEvalDir).
path::FsPath CotEvalDir();

// Longest run when a request asks for no limit: the setting "CotEvalMaxSeconds", default 600.
int CotEvalMaxSeconds();

struct CotEvalProcess {
  explicit CotEvalProcess(int timeout) : timeoutSeconds(timeout) {}
  // Runs the evaluator in the work folder with the staged arguments, reading its output while
  // it runs (the first 4095 bytes kept) and killing it at the time-out; true when it ended
  // with exactly 23 lines.
  bool Run();

  std::string runName;
  std::vector<std::string> arguments;  // as the system takes them; empty: nothing to run
  int timeoutSeconds = 0;
  std::string output;
};

// Stages a run: the run folder (named by a new uuid) with the ten recordings rewritten as WAV
// and "testfiles.lst", the two unit files copied into the work folder (replacing copies of an
// earlier run). False when the work folder or a unit file is missing. An empty recording path
// is listed as "./blank.wav".
bool WriteCotEvalTestList(CotEvalProcess& process, const path::FsPath& firstUnitFile,
                          const path::FsPath& secondUnitFile, const std::array<path::FsPath, 10>& recordings);

// The 46 result texts in their reply order.
inline constexpr int kCotEvalFieldCount = 46;
struct CotEvalResult {
  std::array<std::string, kCotEvalFieldCount> values;
};
// The member names of the reply, in order.
const std::array<const char*, kCotEvalFieldCount>& CotEvalFieldNames();

CotEvalResult ParseCotEvalOutput(const CotEvalProcess& process);
// Compact JSON of the 46 members, values as strings (the texts' bytes as printed, escaped).
std::string CotEvalResultJson(const CotEvalResult& result);

}  // namespace eval
