// The service transfers door: the process's runner answers.
#include "vbxclient/voxbee/runner/transfers.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

CURL* CurlHandle() { return Answer(static_cast<CURL*>(nullptr), &VbxRunner::GetCurlHandle); }
bool ReleaseCurlHandle(CURL* handle) { return Answer(false, &VbxRunner::ReleaseCurlHandle, handle); }
int64_t ServerTime() { return Answer(int64_t{0}, &VbxRunner::GetServerTime); }
void SetServerTime(int64_t seconds) { Tell(&VbxRunner::SetServerTime, seconds); }
void CheckServerResponse(const std::string& reply) { Tell(&VbxRunner::CheckServerResponse, reply); }
int NextRequestSerial() { return VbxRunner::NextRequestSerial(); }
std::string WebSiteUrl() { return VbxRunner::GetWebSiteUrl(); }
void StartMainCurlPool() { Tell(&VbxRunner::StartMainCurlPool); }


int ServerCode() { return Answer(0, &VbxRunner::GetServerCode); }
void SetServerCode(int code) { Tell(&VbxRunner::SetServerCode, code); }
bool IsUploadTestScore() { return Answer(false, &VbxRunner::IsUploadTestScore); }
void SetUploadTestScore(bool uploaded) { Tell(&VbxRunner::SetUploadTestScore, uploaded); }

}  // namespace runner
