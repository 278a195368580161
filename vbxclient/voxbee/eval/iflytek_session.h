// The speech-evaluation service's login and one evaluation session, on the browser's FILE
// thread: begin, the reference text, the recording's samples in blocks, the closing write, the
// results polled into a reader, the end (on every path).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/path/path.h"

namespace iflytek {

// Logged in once per process with the runner's application id (three tries 200 ms apart, under
// one lock); false (and tried again next time) without an id, the library or a login.
bool Login();

// Parameter texts of the categories, plain or with voice-activity detection.
enum class Params { kWord, kSentence, kChapter };
std::string ParamText(Params category, bool vad);

// Longest wait for the complete result after the closing write.
inline constexpr int kResultWaitMs = 60000;

struct SessionOutcome {
  int spendTime = 0;
  std::string error;  // the last failed step's text, else untouched
};
// One session against the recording's samples (16 kHz mono 16-bit, else none are sent); each
// result text goes to the reader, which answers whether it read a score from it. `error` keeps
// its value unless a step fails, or no result gave a score (eval::UnusableAnswerText).
void RunIseSession(const std::string& params, const std::string& text, const path::FsPath& recordingPath,
                   const std::function<bool(const std::string&)>& reader, int64_t startMs, SessionOutcome& out);
// Only the end of a session that never began.
void EndNoSession();

// The process's monotonic milliseconds.
int64_t NowMs();

}  // namespace iflytek
