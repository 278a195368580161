// One use of the audio library: initialised by the constructor and terminated by the destructor,
// under one process lock so that starts and ends of uses on several threads never interleave.
// A recording lets the lock go while it waits for its end.
#pragma once

#include <portaudio.h>

#include <mutex>
#include <string>

class AudioSession {
 public:
  AudioSession();
  ~AudioSession();
  AudioSession(const AudioSession&) = delete;
  AudioSession& operator=(const AudioSession&) = delete;

  PaError error() const { return error_; }
  void Unlock() { lock_.unlock(); }
  void Lock() { lock_.lock(); }

 private:
  std::unique_lock<std::mutex> lock_;
  PaError error_;
};

// A device name of the audio library (UTF-8) in the ANSI code page.
std::string AudioDeviceName(const char* utf8);
