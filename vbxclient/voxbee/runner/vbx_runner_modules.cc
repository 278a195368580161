// The user's optional modules as the service lists them at login, the client version and the
// operating-system name the web requests send.
#include <cstdlib>

#include "platform/system/system.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

// Leading blanks, an optional sign, digits up to the first other character; 0 without digits.
int ParseMask(const std::string& text) {
  size_t i = text.find_first_not_of(" \t\n\v\f\r");
  if (i == std::string::npos) return 0;
  bool negative = false;
  // The sign is consumed whether it is plus or minus. A second sign is no digit, so "+-5" gives 0.
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding the value at 2147483648 keeps the next multiplication far inside int64_t however
    // long the digit run is. One above INT32_MAX is enough for both ends: "99999999999" becomes
    // INT32_MAX, and "-2147483648" still comes out as exactly INT32_MIN.
    if (value > INT32_MAX) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  value = negative ? -value : value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

}  // namespace

// Replaces the whole table: modules absent from the new list are gone afterwards. An item such as
// "M_03@1" sets M_03 to 1; one that does not split into two pieces is skipped. emplace keeps the
// first of two items with the same id. The map is built before the lock, so readers wait only for
// the move.
bool VbxRunner::SetUserModuleMasks(const std::vector<std::string>& items) {
  std::map<std::string, int> modules;
  for (const std::string& item : items) {
    std::vector<std::string> pieces = SplitString(item, "@", false);
    if (pieces.size() != 2) continue;
    modules.emplace(pieces[0], ParseMask(pieces[1]));
  }
  std::lock_guard<std::mutex> lock(user_modules_mutex_);
  user_modules_ = std::move(modules);
  return true;
}

// An unlisted module gives 0, the same as a module listed with mask 0.
int VbxRunner::GetUserModuleMaskByMId(const std::string& module_id) {
  std::lock_guard<std::mutex> lock(user_modules_mutex_);
  auto it = user_modules_.find(module_id);
  return it == user_modules_.end() ? 0 : it->second;
}

// The masks are compared as whole numbers, not bit by bit, so a mask of 3 does not count as 1
// here.
bool VbxRunner::IsRealTimeEvalMode() {
  if (GetUserModuleMaskByMId("M_03") == 1 || GetUserModuleMaskByMId("M_02") == 1) return true;
  return GetCurUserOrderType() != 0;
}

void VbxRunner::ClearUserModules() {
  std::lock_guard<std::mutex> lock(user_modules_mutex_);
  user_modules_.clear();
}

std::string VbxRunner::GetClientVersion() { return "9.9.2"; }

std::string VbxRunner::GetOsVersionName() {
  auto version = sysinfo::ReportedOsVersion();
  return version ? sysinfo::OsVersionName(*version) : sysinfo::kUnknownOsName;
}
