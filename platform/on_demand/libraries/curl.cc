// libcurl, with its TLS, LDAP, SSH and RTMP libraries, loaded at the first call.
#include <curl/curl.h>
#include <dlfcn.h>

#include "platform/on_demand/on_demand_table.h"

namespace {

// Set up before any thread's first handle.
void StartCurl(void* handle) {
  auto init = reinterpret_cast<decltype(&curl_global_init)>(dlsym(handle, "curl_global_init"));
  init(CURL_GLOBAL_DEFAULT);
}

}  // namespace

#define VBX_ON_DEMAND_SYMBOLS(X) X(curl_easy_cleanup) X(curl_easy_escape) X(curl_easy_getinfo) X(curl_easy_init) \
  X(curl_easy_perform) X(curl_easy_reset) X(curl_easy_setopt) X(curl_easy_strerror) X(curl_easy_unescape) \
  X(curl_free) X(curl_global_cleanup) X(curl_global_init) X(curl_mime_addpart) X(curl_mime_data) \
  X(curl_mime_filedata) X(curl_mime_free) X(curl_mime_init) X(curl_mime_name) X(curl_slist_append) \
  X(curl_slist_free_all) X(curl_version_info)
VBX_ON_DEMAND_LIBRARY("libcurl.so.4", &StartCurl)
