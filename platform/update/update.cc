/*
 * Fetches the appcast on a background thread, picks its newest release and compares that with the
 * application's version. CheckUpdateWithoutUi hands copies of the settings to RunCheck, which
 * stores the outcome in the one shared Checker, wakes WaitForCheck and, for a newer release, calls
 * the callback last. The address and Init must come before a check; a new address or version set
 * during a check counts for the next one. Once a check has started, Cleanup must run before the
 * process exits, since destroying a joinable std::thread terminates the program.
 */
#include "platform/update/update.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pugixml.hpp>
#include <thread>
#include <vector>

#include "platform/net/curl_request.h"

namespace update {
namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTotalTimeoutSeconds = 30;
constexpr size_t kMaxAppcastBytes = 1 << 20;

// The mutex guards the settings, the result and the thread handle, and is not held during a fetch
// or a callback. done tells waiters that result has left kRunning.
struct Checker {
  std::mutex mutex;
  std::condition_variable done;
  std::string company, app_name, version, appcast_url;
  std::function<void(const Release&)> on_update;
  bool initialised = false;
  CheckResult result = CheckResult::kNotChecked;
  Release found;
  std::thread thread;
};

Checker& State() {
  static Checker checker;
  return checker;
}

bool IsSeparator(char c) { return c == '.' || c == '-' || c == '_' || c == ' '; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The next part of a version from pos: a run of digits or a run of other characters.
std::string_view NextPart(std::string_view v, size_t& pos) {
  while (pos < v.size() && IsSeparator(v[pos])) ++pos;
  // Separators are already skipped, so an empty part means the end of the text. A change between
  // digits and other characters also ends a part: "1.0b10" gives 1, 0, b and 10.
  const size_t start = pos;
  if (pos < v.size()) {
    const bool digits = IsDigit(v[pos]);
    while (pos < v.size() && !IsSeparator(v[pos]) && IsDigit(v[pos]) == digits) ++pos;
  }
  return v.substr(start, pos - start);
}

int CompareParts(std::string_view a, std::string_view b) {
  // An empty part is a missing one and counts as the number 0, so 9.9 equals 9.9.0.
  const bool a_number = a.empty() || IsDigit(a[0]);
  const bool b_number = b.empty() || IsDigit(b[0]);
  if (a_number && b_number) {
    while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
    while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
    if (a.empty()) a = "0";
    if (b.empty()) b = "0";
    // Without leading zeros the longer digit run is the larger number, and runs of equal length
    // order as text. Nothing is converted to an integer, so a long run cannot overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (a_number != b_number) return a_number ? 1 : -1;  // "1.0" is newer than "1.0beta"'s "beta"
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

bool Fetch(const std::string& url, const std::string& user_agent, std::string& body) {
  net::Request r;
  r.url = url;
  r.max_redirects = 5;
  r.connect_timeout = kConnectTimeoutSeconds;
  r.timeout = kTotalTimeoutSeconds;
  r.user_agent = user_agent;
  r.accept_encoding = "";
  r.sink = net::StringSink(body, kMaxAppcastBytes);
  const net::Result result = net::Perform(r);
  return result.ok() && result.status == 200;
}

void RunCheck(std::string url, std::string user_agent, std::string version) {
  std::string body;
  Release newest;
  CheckResult result = CheckResult::kFailed;
  if (Fetch(url, user_agent, body) && ParseAppcast(body, newest)) {
    result = CompareVersions(newest.version, version) > 0 ? CheckResult::kUpdateAvailable : CheckResult::kUpToDate;
  }
  Checker& s = State();
  std::function<void(const Release&)> on_update;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.result = result;
    s.found = result == CheckResult::kUpdateAvailable ? newest : Release{};
    on_update = s.on_update;
  }
  // Waiters are woken before the callback runs, so a return from WaitForCheck does not mean the
  // callback has finished. The callback runs without the mutex and may call the setters, but not
  // Cleanup or CheckUpdateWithoutUi, which join the thread it runs on.
  s.done.notify_all();
  if (result == CheckResult::kUpdateAvailable && on_update) on_update(newest);
}

}  // namespace

int CompareVersions(std::string_view a, std::string_view b) {
  size_t pa = 0, pb = 0;
  while (true) {
    std::string_view x = NextPart(a, pa);
    std::string_view y = NextPart(b, pb);
    if (x.empty() && y.empty()) return 0;
    if (int c = CompareParts(x, y); c != 0) return c;
  }
}

bool ParseAppcast(std::string_view xml, Release& newest) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) return false;
  bool any = false;
  for (pugi::xml_node item : doc.child("rss").child("channel").children("item")) {
    pugi::xml_node enclosure = item.child("enclosure");
    Release r;
    // pugixml answers a missing node or attribute with an empty string, so each fallback only
    // tests for empty. It does not resolve namespaces: the prefix must be written exactly so.
    r.version = enclosure.attribute("sparkle:version").value();
    if (r.version.empty()) r.version = item.child_value("sparkle:version");
    if (r.version.empty()) r.version = enclosure.attribute("sparkle:shortVersionString").value();
    if (r.version.empty()) r.version = item.child_value("sparkle:shortVersionString");
    if (r.version.empty()) continue;
    r.title = item.child_value("title");
    r.download_url = enclosure.attribute("url").value();
    r.notes_url = item.child_value("sparkle:releaseNotesLink");
    // The first versioned item is taken whatever newest held before. Later ones must be strictly
    // higher, so of equal versions the earlier item stays.
    if (!any || CompareVersions(r.version, newest.version) > 0) newest = r;
    any = true;
  }
  return any;
}

void SetAppDetails(const std::string& company, const std::string& app_name, const std::string& version) {
  Checker& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.company = company;
  s.app_name = app_name;
  s.version = version;
}

void SetAppcastUrl(const std::string& url) {
  Checker& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.appcast_url = url;
}

void SetUpdateAvailableCallback(std::function<void(const Release&)> callback) {
  Checker& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.on_update = std::move(callback);
}

void Init() {
  Checker& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.initialised = true;
}

void CheckUpdateWithoutUi() {
  Checker& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.initialised || s.appcast_url.empty() || s.result == CheckResult::kRunning) return;
  // The old handle is moved out because assigning to a joinable std::thread terminates the
  // program. It is joined after the unlock, as its callback may still be running and waiting for
  // the mutex.
  std::thread previous = std::move(s.thread);  // its check has ended
  s.result = CheckResult::kRunning;
  s.found = Release{};
  const std::string user_agent = s.app_name + "/" + s.version;
  s.thread = std::thread(RunCheck, s.appcast_url, user_agent, s.version);
  lock.unlock();
  if (previous.joinable()) previous.join();
}

CheckResult WaitForCheck(int timeout_ms, Release* release) {
  Checker& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  // With no check running this returns at once. On a timeout the answer is kRunning with an empty
  // release, since starting a check clears found.
  s.done.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return s.result != CheckResult::kRunning; });
  if (release != nullptr) *release = s.found;
  return s.result;
}

void Cleanup() {
  Checker& s = State();
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    thread = std::move(s.thread);
  }
  // Joined without the mutex, which RunCheck needs to store its result. The reset follows the
  // join, so a late result cannot overwrite kNotChecked.
  if (thread.joinable()) thread.join();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.company.clear();
  s.app_name.clear();
  s.version.clear();
  s.appcast_url.clear();
  s.on_update = nullptr;
  s.initialised = false;
  s.result = CheckResult::kNotChecked;
  s.found = Release{};
}

}  // namespace update
