// What the runner keeps for the evaluation engines: the service engine's login and application,
// engine B's keys and its last answer, for callers that need nothing else of the runner; the
// process's runner (VbxRunner::Get) answers. Without a runner a read is false or "" and a store is
// dropped.
#pragma once

#include <string>

namespace runner {

bool IsIflytekLoggedIn();
void SetIflytekLoggedIn(bool on);
std::string XfSpeechEvaluationAppId();
// Engine B's keys as the configuration sends them (DES hex).
void SetTrelvAppKey(const std::string& key);
void SetTrelvSecretKey(const std::string& key);
void SetTrelvAppKeyOpen(const std::string& key);
void SetTrelvSecretKeyOpen(const std::string& key);
std::string TrelvAppKeyOpen();
std::string TrelvSecretKeyOpen();
// Engine B's last answer and whether it came.
bool IsTrelvResultReady();
void SetTrelvResultReady(bool ready);
std::string TrelvResult();
void SetTrelvResult(const std::string& result);

std::string TrelvAppKey();

void SetXfSpeechEvaluationAppId(const std::string& app_id);

}  // namespace runner
