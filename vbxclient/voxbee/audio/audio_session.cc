/*
 * Brackets each use of PortAudio with Pa_Initialize and Pa_Terminate while one process-wide mutex
 * is held.
 */
#include "vbxclient/voxbee/audio/audio_session.h"

#include "platform/codepage/codepage.h"
#include "platform/mixer/mixer.h"
#include "vbxclient/voxbee/audio/sound_messages.h"

namespace {
std::mutex& SessionMutex() {
  static std::mutex mutex;
  return mutex;
}
}  // namespace

AudioSession::AudioSession() : lock_(SessionMutex()) {
  RouteSoundLibraryMessages();
  mixer::ReloadConfiguration();
  error_ = Pa_Initialize();
}

AudioSession::~AudioSession() {
  // After Unlock the session no longer owns the mutex, so it is taken back before Pa_Terminate
  // runs.
  if (!lock_.owns_lock()) lock_.lock();
  if (error_ == paNoError) Pa_Terminate();
}

std::string AudioDeviceName(const char* utf8) { return codepage::Utf8ToAnsi(utf8 ? utf8 : ""); }
