// libcurl for the web-process extension, loaded at its first use rather than with the
// extension: libcurl and its TLS, LDAP, SSH and RTMP libraries are the largest part of the
// extension's load time, and no page needs them before its first paint. Only the functions
// the extension calls are here; the extension is linked with --as-needed, so a call to any
// other libcurl function links libcurl in again.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <mutex>

namespace {

struct CurlLib {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_global_cleanup) global_cleanup = nullptr;
  decltype(&::curl_version_info) version_info = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  bool ok = false;
};

template <typename Fn>
bool Resolve(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return fn != nullptr;
}

// The library, loaded once; `ok` is false when it or one of its functions is missing.
const CurlLib& Curl() {
  static CurlLib lib;
  static std::once_flag once;
  std::call_once(once, [] {
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return;
    lib.ok = Resolve(handle, "curl_global_init", lib.global_init) &&
             Resolve(handle, "curl_global_cleanup", lib.global_cleanup) &&
             Resolve(handle, "curl_version_info", lib.version_info) &&
             Resolve(handle, "curl_easy_init", lib.easy_init) &&
             Resolve(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
             Resolve(handle, "curl_easy_reset", lib.easy_reset) &&
             Resolve(handle, "curl_easy_perform", lib.easy_perform) &&
             Resolve(handle, "curl_easy_setopt", lib.easy_setopt) &&
             Resolve(handle, "curl_easy_getinfo", lib.easy_getinfo) &&
             Resolve(handle, "curl_easy_strerror", lib.easy_strerror) &&
             Resolve(handle, "curl_slist_append", lib.slist_append) &&
             Resolve(handle, "curl_slist_free_all", lib.slist_free_all);
    // Set up before any thread's first handle, as the extension's start-up once did.
    if (lib.ok) lib.ok = lib.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return lib;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const CurlLib& lib = Curl();
  return lib.ok ? lib.global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup(void) {
  const CurlLib& lib = Curl();
  if (lib.ok) lib.global_cleanup();
}

curl_version_info_data* curl_version_info(CURLversion age) {
  const CurlLib& lib = Curl();
  return lib.ok ? lib.version_info(age) : nullptr;
}

CURL* curl_easy_init(void) {
  const CurlLib& lib = Curl();
  return lib.ok ? lib.easy_init() : nullptr;
}

// A handle exists only once the library is loaded.
void curl_easy_cleanup(CURL* handle) {
  if (handle != nullptr) Curl().easy_cleanup(handle);
}

void curl_easy_reset(CURL* handle) {
  if (handle != nullptr) Curl().easy_reset(handle);
}

CURLcode curl_easy_perform(CURL* handle) {
  return handle != nullptr ? Curl().easy_perform(handle) : CURLE_BAD_FUNCTION_ARGUMENT;
}

// The option's number tells the type of its one argument, as in libcurl itself.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  if (handle == nullptr) return CURLE_BAD_FUNCTION_ARGUMENT;
  const CurlLib& lib = Curl();
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = lib.easy_setopt(handle, option, va_arg(args, long));
  } else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB) {
    result = lib.easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    result = lib.easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

// Every information item is returned through one pointer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  if (handle == nullptr) return CURLE_BAD_FUNCTION_ARGUMENT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return Curl().easy_getinfo(handle, info, out);
}

const char* curl_easy_strerror(CURLcode code) {
  const CurlLib& lib = Curl();
  return lib.ok ? lib.easy_strerror(code) : "libcurl could not be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const CurlLib& lib = Curl();
  return lib.ok ? lib.slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (list != nullptr) Curl().slist_free_all(list);
}

}  // extern "C"
