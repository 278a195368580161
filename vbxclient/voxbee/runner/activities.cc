// The activity door: the process's runner answers.
#include "vbxclient/voxbee/runner/activities.h"

#include "vbxclient/voxbee/runner/runner_door.h"

namespace runner {

std::string ActivityStageJson() { return Answer(std::string(), &VbxRunner::GetActivityStageJson); }
std::string ActivityResUrl() { return Answer(std::string(), &VbxRunner::GetActivityResUrl); }
void SetActivityResUrl(const std::string& text) { Tell(&VbxRunner::SetActivityResUrl, text); }
void SetActivityResultUrl(const std::string& text) { Tell(&VbxRunner::SetActivityResultUrl, text); }
void SetActivityResultUpdateUrl(const std::string& text) { Tell(&VbxRunner::SetActivityResultUpdateUrl, text); }
std::string ActivityStageCacheQueryUrl() { return Answer(std::string(), &VbxRunner::GetActivityStageCacheQueryUrl); }
void SetActivityStageCacheQueryUrl(const std::string& text) { Tell(&VbxRunner::SetActivityStageCacheQueryUrl, text); }
void SetActivityStageCacheUrl(const std::string& text) { Tell(&VbxRunner::SetActivityStageCacheUrl, text); }
void SetActivityLimitDurationPopUrl(const std::string& text) { Tell(&VbxRunner::SetActivityLimitDurationPopUrl, text); }
void SetActivityEventCode(const std::string& text) { Tell(&VbxRunner::SetActivityEventCode, text); }
void SetActivityEventId(int value) { Tell(&VbxRunner::SetActivityEventId, value); }
void SetActivityDisplayRecord(int value) { Tell(&VbxRunner::SetActivityDisplayRecord, value); }
std::string ActivityNoticePage() { return Answer(std::string(), &VbxRunner::GetActivityNoticePage); }
std::string ActivityRankPage() { return Answer(std::string(), &VbxRunner::GetActivityRankPage); }
std::string ActivityRulePage() { return Answer(std::string(), &VbxRunner::GetActivityRulePage); }
std::string ActivityScoreListPage() { return Answer(std::string(), &VbxRunner::GetActivityScoreListPage); }
int ActivityCheckTrainInfo() { return Answer(0, &VbxRunner::GetActivityCheckTrainInfo); }
bool IsActivityEventPage(const std::string& url) { return Answer(false, &VbxRunner::IsActivityEventPage, url); }
void SetActivityStageJson(const std::string& text) { Tell(&VbxRunner::SetActivityStageJson, text); }
void SetActivityNoticePage(const std::string& text) { Tell(&VbxRunner::SetActivityNoticePage, text); }
void SetActivityRankPage(const std::string& text) { Tell(&VbxRunner::SetActivityRankPage, text); }
void SetActivityRulePage(const std::string& text) { Tell(&VbxRunner::SetActivityRulePage, text); }
void SetActivityScoreListPage(const std::string& text) { Tell(&VbxRunner::SetActivityScoreListPage, text); }
void SetActivityCheckTrainInfo(int value) { Tell(&VbxRunner::SetActivityCheckTrainInfo, value); }
std::string ActivityResultUrl() { return Answer(std::string(), &VbxRunner::GetActivityResultUrl); }
std::string ActivityStageCacheUrl() { return Answer(std::string(), &VbxRunner::GetActivityStageCacheUrl); }
int ActivityEventId() { return Answer(0, &VbxRunner::GetActivityEventId); }
void SetActivityEventHosts(const std::string& https_host, const std::string& http_host) {
  Tell(&VbxRunner::SetActivityEventHosts, https_host, http_host);
}



}  // namespace runner
