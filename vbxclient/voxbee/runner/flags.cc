// The session flags door: the process's runner answers.
#include "vbxclient/voxbee/runner/flags.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

bool IsLocalEngineReady() { return Answer(false, &VbxRunner::IsLocalEngineReady); }
bool IsRemoteUnitResource() { return Answer(false, &VbxRunner::IsRemoteUnitResource); }
void SetRemoteUnitResource(bool remote) { Tell(&VbxRunner::SetRemoteUnitResource, remote); }
bool XfSpeechEvaluationForTaskEnable() { return Answer(false, &VbxRunner::GetXfSpeechEvaluationForTaskEnable); }
bool XfSpeechEvaluationForActivityEnable() { return Answer(false, &VbxRunner::GetXfSpeechEvaluationForActivityEnable); }
bool XfSpeechEvaluationForTrainingEnable() { return Answer(false, &VbxRunner::GetXfSpeechEvaluationForTrainingEnable); }
bool IsDebugMode() { return Answer(false, &VbxRunner::IsDebugMode); }
bool IsRealTimeEvalMode() { return Answer(false, &VbxRunner::IsRealTimeEvalMode); }
int UserModuleMask(const std::string& module_id) { return Answer(0, &VbxRunner::GetUserModuleMaskByMId, module_id); }
std::optional<bool> ToggleDebugMode() {
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr) return std::nullopt;
  runner->SetDebugMode(!runner->IsDebugMode());
  return runner->IsDebugMode();
}

bool IsBookListSynced() { return Answer(false, &VbxRunner::IsBookListSynced); }
void SetBookListSynced(bool synced) { Tell(&VbxRunner::SetBookListSynced, synced); }
void SetLocalEngineReady(bool ready) { Tell(&VbxRunner::SetLocalEngineReady, ready); }
void SetXfSpeechEvaluationForActivityEnable(bool on) { Tell(&VbxRunner::SetXfSpeechEvaluationForActivityEnable, on); }
void SetXfSpeechEvaluationForTrainingEnable(bool on) { Tell(&VbxRunner::SetXfSpeechEvaluationForTrainingEnable, on); }
void SetDebugMode(bool on) { Tell(&VbxRunner::SetDebugMode, on); }
void SetUserModuleMasks(const std::vector<std::string>& items) { Tell(&VbxRunner::SetUserModuleMasks, items); }
void ClearUserModules() { Tell(&VbxRunner::ClearUserModules); }


bool IsListenLibChecked() { return Answer(false, &VbxRunner::IsListenLibChecked); }
bool IsLexiconLibChecked() { return Answer(false, &VbxRunner::IsLexiconLibChecked); }
bool IsGrammarLibChecked() { return Answer(false, &VbxRunner::IsGrammarLibChecked); }
bool AppEvaluationDebug() { return Answer(false, &VbxRunner::GetAppEvaluationDebug); }

void SetXfSpeechEvaluationForTaskEnable(bool on) { Tell(&VbxRunner::SetXfSpeechEvaluationForTaskEnable, on); }
void SetAppEvaluationDebug(bool on) { Tell(&VbxRunner::SetAppEvaluationDebug, on); }

}  // namespace runner
