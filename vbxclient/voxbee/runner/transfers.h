// What the service requests take of the runner: its pool of libcurl handles, the service's time
// and reply code, and the request headers' counter, for callers that need nothing else of the
// runner; the process's runner (VbxRunner::Get) answers, see its Service section. Without a
// runner there is no handle, the time is 0 and a store is dropped.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace runner {

// A free handle of the main pool, null when all are busy or the pool is not started.
CURL* CurlHandle();
bool ReleaseCurlHandle(CURL* handle);
// The local time corrected by the service's (seconds).
int64_t ServerTime();
// Keeps the first positive service time (seconds) of the process.
void SetServerTime(int64_t seconds);
// Stores the reply's top-level integer "code".
void CheckServerResponse(const std::string& reply);
// 1, 2, 3 ... over the process, for the request headers.
int NextRequestSerial();
// The product's web-site address, sent as Referer by plain requests.
std::string WebSiteUrl();
// Starts the main pool of four handles.
void StartMainCurlPool();


// The last reply's top-level "code" (see CheckServerResponse); 0 without a runner.
int ServerCode();
void SetServerCode(int code);
// Whether a test score was uploaded.
bool IsUploadTestScore();
void SetUploadTestScore(bool uploaded);

}  // namespace runner
