// Update check without user interface in place of the original update library: the appcast (an
// RSS feed of releases) is fetched through the network frame, the newest release's version is
// compared with the application's, and a newer release is reported. Nothing downloaded is ever run.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace update {

struct Release {
  std::string version;       // sparkle:version, else sparkle:shortVersionString
  std::string title;
  std::string download_url;  // the enclosure's url
  std::string notes_url;     // sparkle:releaseNotesLink
};

enum class CheckResult { kNotChecked, kRunning, kUpToDate, kUpdateAvailable, kFailed };

// Compares versions part by part ("9.10.1" > "9.9.2"): digit runs by value, other runs (the
// separators ".", "-", "_" and blanks aside) as text; a missing part counts as 0. <0, 0 or >0.
int CompareVersions(std::string_view a, std::string_view b);

// The release of the appcast with the highest version; false when the text names none.
bool ParseAppcast(std::string_view xml, Release& newest);

// The settings of the checks; the version is the one releases are compared with.
void SetAppDetails(const std::string& company, const std::string& app_name, const std::string& version);
void SetAppcastUrl(const std::string& url);
// Called on the checker's thread when a check finds a newer release.
void SetUpdateAvailableCallback(std::function<void(const Release&)> callback);

// Prepares the checker; contacts nothing.
void Init();
// Starts a check on a thread of its own when Init ran and an appcast address is set; a check
// that is still running is left to finish instead.
void CheckUpdateWithoutUi();
// Waits at most timeout_ms for a running check; the last check's result, and its newer release
// when one was found.
CheckResult WaitForCheck(int timeout_ms, Release* release = nullptr);
// Waits for a running check and forgets the settings and results.
void Cleanup();

}  // namespace update
