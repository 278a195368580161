/*
 * Drives the msc speech-evaluation library: one login shared by the process, then one blocking
 * session per recording. RunIseSession sends the parameters, the reference text and the audio in
 * that order, closes the audio, and polls for results, which go to the caller's reader and to
 * "output.txt". A Session object owns the library's session id and the file descriptor and gives
 * both back however the function is left. RunIseSession does not log in by itself, so Login has to
 * come first.
 */
#include "vbxclient/voxbee/eval/iflytek_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/msc/msc.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/runner/engines.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace iflytek {

namespace {

std::string Ansi(const wchar_t* wide) { return codepage::WideToAnsi(wide); }

// The converted text becomes the format string, so it needs exactly one %d for the code.
std::string Failed(const wchar_t* text, int code) { return FormatString(Ansi(text).c_str(), code); }

// "output.txt" of the user's data folder: 0600, no links followed, started afresh past 16 MiB.
int OpenOutput() {
  const path::FsPath folder = path::Join(path::UserDataFolder(), "VbxTest");
  ::mkdir(folder.c_str(), 0700);
  const path::FsPath file = path::Join(folder, "output.txt");
  // The result of mkdir is not looked at, because an existing folder makes it fail too; a folder
  // that is really missing shows up here as a failed open, and -1 is returned.
  int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 16 * 1024 * 1024) {
    ::close(fd);
    fd = ::open(file.c_str(), O_WRONLY | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  return fd;
}

// The session's resources, released on every path.
struct Session {
  const char* id = nullptr;
  int output = -1;
  // The id may still be null here when the begin call gave none; the end call is made all the
  // same, as in EndNoSession.
  ~Session() {
    if (output >= 0) ::close(output);
    if (int rc = msc::QISESessionEnd(id, nullptr); rc != 0) VBX_LOG("QISESessionEnd failed error = %d\n", rc);
  }
  // Saving is best effort: without a file, or after a failed write, the session's outcome stays
  // the same.
  void Keep(const char* result, unsigned int length) {
    if (output >= 0 && result && length > 0 && ::write(output, result, length) < 0) VBX_LOG("output.txt not written");
  }
};

}  // namespace

// The steady clock does not follow changes of the wall clock, so differences serve as durations
// and deadlines. RunIseSession subtracts startMs from this clock, so callers must take startMs
// from here as well.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool Login() {
  static std::mutex mu;
  // The lock is held through the tries and their pauses, so a second caller waits and then finds
  // the flag set instead of logging in again.
  std::lock_guard<std::mutex> lock(mu);
  if (!runner::Present()) return false;
  if (runner::IsIflytekLoggedIn()) return true;
  bool ok = false;
  try {
    const std::string id = runner::XfSpeechEvaluationAppId();
    if (id.empty()) {
      VBX_LOG("iFLY_appid string is null.");
    } else {
      msc::SetLibraryFolder(runner::AppFolder());
      static std::atomic<bool> told{false};
      if (!msc::Available() && !told.exchange(true))
        VBX_LOG("the speech-evaluation library libmsc.so is absent from %s", path::FromFs(runner::AppFolder()).c_str());
      const std::string text = "appid = " + id;
      for (int attempt = 0; attempt < 3 && !ok; ++attempt) {
        const int rc = msc::MSPLogin(nullptr, nullptr, text.c_str());
        ok = rc == 0;
        // Only the first and second failures are logged and followed by a pause, so three failed
        // tries cost 400 ms of sleep.
        if (!ok && attempt < 2) {
          VBX_LOG("MSPLogin failed error = %d\n", rc);
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
      }
    }
  } catch (...) {
    ok = false;
  }
  runner::SetIflytekLoggedIn(ok);
  return ok;
}

// The category names are also the element names that Scored in iflytek_text.cc looks for in the
// answer. A word without voice-activity detection gives
// "sub=ise,category=read_word,language=en_us,aue=speex-wb;7,auf=audio/L16;rate=16000".
std::string ParamText(Params category, bool vad) {
  const char* name = category == Params::kWord ? "read_word" : category == Params::kSentence ? "read_sentence" : "read_chapter";
  return std::string("sub=ise,category=") + name + ",language=en_us," +
         (vad ? "vad_enable=1,vad_timeout=30000,vad_speech_tail=30000," : "") + "aue=speex-wb;7,auf=audio/L16;rate=16000";
}

void EndNoSession() {
  if (int rc = msc::QISESessionEnd(nullptr, nullptr); rc != 0) VBX_LOG("QISESessionEnd failed error = %d\n", rc);
}

void RunIseSession(const std::string& params, const std::string& text, const path::FsPath& recordingPath,
                   const std::function<bool(const std::string&)>& reader, int64_t startMs, SessionOutcome& out) {
  Session session;
  int code = 0;
  // The caller may pass in an error text of its own; this copy tells at the end whether a step has
  // replaced it.
  const std::string given = out.error;
  bool read = false;
  session.id = msc::QISESessionBegin(params.c_str(), nullptr, &code);
  // Neither a failed begin nor a failed text write returns: the steps go on, and a later failure
  // replaces the error text.
  if (code != 0) {
    out.error = Failed(L"开始测评会话失败 错误码 %d", code);
    VBX_LOG("QISESessionBegin failed error = %d\n", code);
  }
  if (int rc = msc::QISETextPut(session.id, text.c_str(), static_cast<unsigned int>(text.size()), nullptr); rc != 0) {
    out.error = Failed(L"写入测评文本失败 错误码 %d", rc);
    VBX_LOG("QISETextPut failed error = %d\n", rc);
  }
  // Only the sample data goes out.
  const std::vector<short> samples = eval::ReadRecording(recordingPath);
  const char* audio = reinterpret_cast<const char*>(samples.data());
  size_t remaining = samples.size() * sizeof(short), offset = 0;
  session.output = OpenOutput();
  if (session.output < 0) VBX_LOG("open output.txt failed\n");
  int ep = 0, recog = 0;
  while (true) {
    // Sizes are in bytes, and 32000 bytes are one second of 16 kHz 16-bit mono. Up to 64000
    // remaining bytes go out at once, so a longer recording does not end in a tiny block: 100000
    // bytes are sent as 32000, 32000 and 36000. An empty recording skips the loop and goes
    // straight to the closing write.
    const size_t block = remaining <= 64000 ? remaining : 32000;
    if (block == 0) break;
    const int status = offset == 0 ? msc::kAudioFirst : msc::kAudioContinue;
    if (int rc = msc::QISEAudioWrite(session.id, audio + offset, static_cast<unsigned int>(block), status, &ep, &recog);
        rc != 0) {
      out.error = Failed(L"测评音频写入失败 错误码 %d", rc);
      VBX_LOG("QISEAudioWrite failed error = %d\n", rc);
      return;
    }
    offset += block;
    remaining -= block;
    // Results fetched while audio is still going out are kept in the file only; the reader gets
    // those of the polling loop below.
    if (recog == msc::kRecogResultReady) {
      unsigned int length = 0;
      const char* result = msc::QISEGetResult(session.id, &length, &recog, &code);
      if (code != 0) {
        out.error = Failed(L"获取测评结果失败 错误码 %d", code);
        VBX_LOG("QISEGetResult failed ,error = %d\n", code);
        return;
      }
      session.Keep(result, length);
    }
    // Once the end of speech is reported, the rest of the recording is not sent; the closing write
    // still follows.
    if (ep == msc::kEndpointAfterSpeech) break;
  }
  if (int rc = msc::QISEAudioWrite(session.id, nullptr, 0, msc::kAudioLast, &ep, &recog); rc != 0) {
    out.error = FormatString((Ansi(L"写入测评音频失败 错误码 %d") + ".").c_str(), rc);
    VBX_LOG("QISEAudioWrite failed error = %d\n", rc);
    return;
  }
  // This time covers the sending alone. It is overwritten when the result completes, and stays
  // after a timeout or a failed fetch.
  out.spendTime = static_cast<int>(NowMs() - startMs);
  VBX_LOG("iFLY AudioWrite elapse %d", out.spendTime);
  const int64_t until = NowMs() + kResultWaitMs;
  while (true) {
    // Completion is tested before the deadline, so a result that completes in the last poll still
    // counts. The status comes from the closing write at first, then from each QISEGetResult.
    if (recog == msc::kRecogComplete) {
      out.spendTime = static_cast<int>(NowMs() - startMs);
      VBX_LOG("iFLY GetResult elapse %d", out.spendTime);
      break;
    }
    if (NowMs() > until) {
      out.error = Failed(L"测评结果获取失败 错误码 %d", msc::kTimedOut);
      VBX_LOG("QISEGetResult failed ,error = %d\n", msc::kTimedOut);
      break;
    }
    unsigned int length = 0;
    const char* result = msc::QISEGetResult(session.id, &length, &recog, &code);
    if (code != 0) {
      out.error = Failed(L"测评结果获取失败 错误码 %d", code);
      VBX_LOG("QISEGetResult failed ,error = %d\n", code);
      break;
    }
    if (result) {
      session.Keep(result, length);
      // The reader stands left of the ||, so it is called for each result even after an earlier
      // one gave a score.
      read = reader(std::string(result, length)) || read;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // A session that ended well without one result a score could be read from is a failure too.
  if (!read && out.error == given) out.error = eval::UnusableAnswerText();
}

}  // namespace iflytek
