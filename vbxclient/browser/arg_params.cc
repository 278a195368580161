#include "vbxclient/browser/arg_params.h"

#include <atomic>
#include <regex>

#include "platform/codepage/codepage.h"
#include "platform/window_messages/window_messages.h"

namespace {
std::atomic<ArgParams*> g_arg_params{nullptr};
}

std::wstring ParseStartupToken(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1) return {};
  const std::wstring argument = codepage::Utf8ToWide(arguments[0]);
  static const std::wregex kPair(L"([\\w+%]+)=([^&]*)", std::regex::ECMAScript);
  for (std::wsregex_iterator it(argument.begin(), argument.end(), kPair), end; it != end; ++it)
    if ((*it)[1].str() == L"token") return (*it)[2].str();
  return {};
}

std::string EncodeTokenRecord(std::wstring_view token) {
  std::u16string units = codepage::WideToUtf16(token);
  std::string record;
  record.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    record.push_back(char(u & 0xFF));
    record.push_back(char(u >> 8));
  }
  record.append(2, '\0');
  return record;
}

std::wstring DecodeTokenRecord(std::string_view record) {
  std::u16string units;
  for (size_t i = 0; i + 1 < record.size(); i += 2) {
    char16_t u = char16_t(uint8_t(record[i]) | (uint8_t(record[i + 1]) << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  return codepage::Utf16ToWide(units);
}

ArgParams::ArgParams(const std::vector<std::string>& arguments) : token_(ParseStartupToken(arguments)) {
  g_arg_params.store(this);
}

ArgParams::~ArgParams() {
  ArgParams* self = this;
  g_arg_params.compare_exchange_strong(self, nullptr);
  token_.clear();
}

std::wstring ArgParams::GetToken() {
  ArgParams* p = g_arg_params.load();
  return p ? p->token_ : std::wstring();
}

bool ArgParams::ForwardTokenToFirstInstance() const {
  if (token_.empty()) return false;
  window_messages::SendResult r = window_messages::Send(kMainWindowClass, kMainWindowTitle, kCopyDataToken,
                                                        EncodeTokenRecord(token_), std::chrono::milliseconds(15000));
  return r.status == window_messages::SendStatus::kDelivered;
}

void NotifyCompanion(unsigned code) {
  window_messages::Send(kCompanionWindowClass, kCompanionWindowTitle, code, {}, std::chrono::milliseconds(5000));
}
