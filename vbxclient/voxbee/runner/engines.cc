// The evaluation engines door: the process's runner answers.
#include "vbxclient/voxbee/runner/engines.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

bool IsIflytekLoggedIn() { return Answer(false, &VbxRunner::IsIflytekLoggedIn); }
void SetIflytekLoggedIn(bool on) { Tell(&VbxRunner::SetIflytekLoggedIn, on); }
std::string XfSpeechEvaluationAppId() { return Answer(std::string(), &VbxRunner::GetXfSpeechEvaluationAppId); }
void SetTrelvAppKey(const std::string& key) { Tell(&VbxRunner::SetTrelvAppKey, key); }
void SetTrelvSecretKey(const std::string& key) { Tell(&VbxRunner::SetTrelvSecretKey, key); }
void SetTrelvAppKeyOpen(const std::string& key) { Tell(&VbxRunner::SetTrelvAppKeyOpen, key); }
void SetTrelvSecretKeyOpen(const std::string& key) { Tell(&VbxRunner::SetTrelvSecretKeyOpen, key); }
std::string TrelvAppKeyOpen() { return Answer(std::string(), &VbxRunner::GetTrelvAppKeyOpen); }
std::string TrelvSecretKeyOpen() { return Answer(std::string(), &VbxRunner::GetTrelvSecretKeyOpen); }
bool IsTrelvResultReady() { return Answer(false, &VbxRunner::IsTrelvResultReady); }
void SetTrelvResultReady(bool ready) { Tell(&VbxRunner::SetTrelvResultReady, ready); }
std::string TrelvResult() { return Answer(std::string(), &VbxRunner::GetTrelvResult); }
void SetTrelvResult(const std::string& result) { Tell(&VbxRunner::SetTrelvResult, result); }

std::string TrelvAppKey() { return Answer(std::string(), &VbxRunner::GetTrelvAppKey); }

void SetXfSpeechEvaluationAppId(const std::string& app_id) { Tell(&VbxRunner::SetXfSpeechEvaluationAppId, app_id); }

}  // namespace runner
