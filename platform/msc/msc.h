// The speech-evaluation service library, loaded at run time: "libmsc.so" of a program folder,
// opened once. Without the file (or one of its seven functions) every call answers kAbsent
// (session begin and get result give null); the callers say so in their log.
#pragma once

#include <string>

#include "platform/path/path.h"

namespace msc {

// The code of every call while the library is absent.
inline constexpr int kAbsent = 0x7F01;
// The code callers report when the service gave no complete result in time.
inline constexpr int kTimedOut = 0x7F02;

// The folder "libmsc.so" is loaded from, at the first call after it is set.
void SetLibraryFolder(const path::FsPath& folder);
// True when the library and its seven functions were found (loads it when not tried yet).
bool Available();

// The seven functions, argument lists as the library takes them.
int MSPLogin(const char* user, const char* password, const char* params);
int MSPLogout();
const char* QISESessionBegin(const char* params, const char* userModelId, int* errorCode);
int QISETextPut(const char* sessionId, const char* text, unsigned int textLen, const char* params);
int QISEAudioWrite(const char* sessionId, const void* waveData, unsigned int waveLen, int audioStatus, int* epStatus,
                   int* recogStatus);
const char* QISEGetResult(const char* sessionId, unsigned int* rsltLen, int* rsltStatus, int* errorCode);
int QISESessionEnd(const char* sessionId, const char* hints);

// Audio and recognition statuses the callers rely on.
inline constexpr int kAudioFirst = 1, kAudioContinue = 2, kAudioLast = 4;
inline constexpr int kEndpointAfterSpeech = 3;
inline constexpr int kRecogResultReady = 0, kRecogComplete = 5;

}  // namespace msc
