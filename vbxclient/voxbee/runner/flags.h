// The runner's session flags and module masks as the pages and evaluations read them, for callers
// that need nothing else of the runner; the process's runner (VbxRunner::Get) answers, see its
// Memory share and runner flags, Module masks and Web session sections. Without a runner every
// flag is off and every mask 0.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace runner {

// Whether the local evaluation engine has been initialised.
bool IsLocalEngineReady();
// Set by exercise pages whose resources come from an outside address.
bool IsRemoteUnitResource();
void SetRemoteUnitResource(bool remote);
// Which evaluations the cloud engine of the service's configuration takes.
bool XfSpeechEvaluationForTaskEnable();
bool XfSpeechEvaluationForActivityEnable();
bool XfSpeechEvaluationForTrainingEnable();
// The runner's debug flag.
bool IsDebugMode();
// Real-time evaluation (see VbxRunner::IsRealTimeEvalMode).
bool IsRealTimeEvalMode();
// The module's mask; 0 when the user's modules lack it.
int UserModuleMask(const std::string& module_id);
// Whether the book list was synced in this run.
bool IsBookListSynced();
void SetBookListSynced(bool synced);
// Turns the debug flag over; its new state, nullopt without a runner.
std::optional<bool> ToggleDebugMode();
// Whether the local engine was started (its model loaded).
void SetLocalEngineReady(bool ready);
void SetXfSpeechEvaluationForActivityEnable(bool on);
void SetXfSpeechEvaluationForTrainingEnable(bool on);
void SetDebugMode(bool on);
// Rebuilds the module masks from "id@mask" items (the first item of an id wins).
void SetUserModuleMasks(const std::vector<std::string>& items);
void ClearUserModules();


// The flags of the three library checks (see VbxRunner::IsListenLibChecked).
bool IsListenLibChecked();
bool IsLexiconLibChecked();
bool IsGrammarLibChecked();
bool AppEvaluationDebug();

// Engine A's switches and the evaluation debug flag as the configuration sends them.
void SetXfSpeechEvaluationForTaskEnable(bool on);
void SetAppEvaluationDebug(bool on);

}  // namespace runner
