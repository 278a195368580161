// The runner's activity page data (the service's replies the contest pages keep) and its event
// pages, for callers that need nothing else of the runner; the process's runner (VbxRunner::Get)
// answers, see its Stores section. Without a runner a read is "" (0, false) and a store is dropped.
#pragma once

#include <string>

namespace runner {

std::string ActivityStageJson();
std::string ActivityResUrl();
void SetActivityResUrl(const std::string& text);
void SetActivityResultUrl(const std::string& text);
void SetActivityResultUpdateUrl(const std::string& text);
std::string ActivityStageCacheQueryUrl();
void SetActivityStageCacheQueryUrl(const std::string& text);
void SetActivityStageCacheUrl(const std::string& text);
void SetActivityLimitDurationPopUrl(const std::string& text);
void SetActivityEventCode(const std::string& text);
void SetActivityEventId(int value);
void SetActivityDisplayRecord(int value);
std::string ActivityNoticePage();
std::string ActivityRankPage();
std::string ActivityRulePage();
std::string ActivityScoreListPage();
int ActivityCheckTrainInfo();
// True when the address holds either event-page prefix.
bool IsActivityEventPage(const std::string& url);
void SetActivityStageJson(const std::string& text);
void SetActivityNoticePage(const std::string& text);
void SetActivityRankPage(const std::string& text);
void SetActivityRulePage(const std::string& text);
void SetActivityScoreListPage(const std::string& text);
void SetActivityCheckTrainInfo(int value);
std::string ActivityResultUrl();
std::string ActivityStageCacheUrl();
int ActivityEventId();
// The two hosts of the event pages ("https://" and "http://" ones).
void SetActivityEventHosts(const std::string& https_host, const std::string& http_host);



}  // namespace runner
