/*
 * Sends the messages ALSA and JACK would print themselves to the debug output, through callbacks
 * registered once per process. Both callbacks end in LogLine, which puts the library's name in
 * front and leaves a single line feed at the end.
 */
#include "vbxclient/voxbee/audio/sound_messages.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/system/system.h"

namespace {

// One log line of a library: its mark, the text without a trailing line feed.
void LogLine(const char* library, const std::string& text) {
  std::string line = std::string(library) + ": " + text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  sysinfo::DebugOutput(line + "\n");
}

__attribute__((format(printf, 5, 6))) void OnAlsaMessage(const char* file, int line, const char* function, int err,
                                                         const char* format, ...) {
  // vsnprintf stops at the buffer's size, so a longer message is cut to 1023 characters and still
  // ends in NUL.
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::string where = std::string(file ? file : "") + ":" + std::to_string(line) + " " + (function ? function : "");
  // An err of 0 means the message carries no error code, so snd_strerror's text is added only for
  // other values.
  if (err != 0) where += " (" + std::string(snd_strerror(err)) + ")";
  LogLine("ALSA", where + ": " + text);
}

void OnJackMessage(const char* text) { LogLine("JACK", text ? text : ""); }

}  // namespace

void RouteSoundLibraryMessages() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(&OnAlsaMessage);
    jack_set_error_function(&OnJackMessage);
    jack_set_info_function(&OnJackMessage);
  });
}
