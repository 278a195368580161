#include "platform/msc/msc.h"

#include <dlfcn.h>

#include <mutex>

#include "platform/path/path.h"

namespace msc {

namespace {

using LoginFn = int (*)(const char*, const char*, const char*);
using LogoutFn = int (*)();
using BeginFn = const char* (*)(const char*, const char*, int*);
using TextPutFn = int (*)(const char*, const char*, unsigned int, const char*);
using AudioWriteFn = int (*)(const char*, const void*, unsigned int, int, int*, int*);
using GetResultFn = const char* (*)(const char*, unsigned int*, int*, int*);
using EndFn = int (*)(const char*, const char*);

struct Library {
  std::mutex mu;
  path::FsPath folder;
  bool tried = false;
  void* handle = nullptr;
  LoginFn login = nullptr;
  LogoutFn logout = nullptr;
  BeginFn begin = nullptr;
  TextPutFn textPut = nullptr;
  AudioWriteFn audioWrite = nullptr;
  GetResultFn getResult = nullptr;
  EndFn end = nullptr;
};

Library& L() {
  static Library lib;
  return lib;
}

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(handle, name));
  return fn != nullptr;
}

// The library's functions, loaded at the first call; null when absent.
Library* Loaded() {
  Library& lib = L();
  std::lock_guard<std::mutex> lock(lib.mu);
  if (!lib.tried) {
    lib.tried = true;
    const path::FsPath file = path::Join(lib.folder, "libmsc.so");
    void* h = lib.folder.empty() ? nullptr : dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    const bool all = h && Resolve(h, "MSPLogin", lib.login) && Resolve(h, "MSPLogout", lib.logout) &&
                     Resolve(h, "QISESessionBegin", lib.begin) && Resolve(h, "QISETextPut", lib.textPut) &&
                     Resolve(h, "QISEAudioWrite", lib.audioWrite) && Resolve(h, "QISEGetResult", lib.getResult) &&
                     Resolve(h, "QISESessionEnd", lib.end);
    if (all) {
      lib.handle = h;
    } else if (h) {
      dlclose(h);
    }
  }
  return lib.handle ? &lib : nullptr;
}

}  // namespace

void SetLibraryFolder(const path::FsPath& folder) {
  std::lock_guard<std::mutex> lock(L().mu);
  if (!L().tried) L().folder = folder;
}

bool Available() { return Loaded() != nullptr; }

int MSPLogin(const char* user, const char* password, const char* params) {
  Library* lib = Loaded();
  return lib ? lib->login(user, password, params) : kAbsent;
}

int MSPLogout() {
  Library* lib = Loaded();
  return lib ? lib->logout() : kAbsent;
}

const char* QISESessionBegin(const char* params, const char* userModelId, int* errorCode) {
  Library* lib = Loaded();
  if (lib) return lib->begin(params, userModelId, errorCode);
  if (errorCode) *errorCode = kAbsent;
  return nullptr;
}

int QISETextPut(const char* sessionId, const char* text, unsigned int textLen, const char* params) {
  Library* lib = Loaded();
  return lib ? lib->textPut(sessionId, text, textLen, params) : kAbsent;
}

int QISEAudioWrite(const char* sessionId, const void* waveData, unsigned int waveLen, int audioStatus, int* epStatus,
                   int* recogStatus) {
  Library* lib = Loaded();
  return lib ? lib->audioWrite(sessionId, waveData, waveLen, audioStatus, epStatus, recogStatus) : kAbsent;
}

const char* QISEGetResult(const char* sessionId, unsigned int* rsltLen, int* rsltStatus, int* errorCode) {
  Library* lib = Loaded();
  if (lib) return lib->getResult(sessionId, rsltLen, rsltStatus, errorCode);
  if (errorCode) *errorCode = kAbsent;
  return nullptr;
}

int QISESessionEnd(const char* sessionId, const char* hints) {
  Library* lib = Loaded();
  return lib ? lib->end(sessionId, hints) : kAbsent;
}

}  // namespace msc
