// The page's process asks the browser process's runner for the state that runner owns. The asks
// travel as window messages of the class below, titled by the application folder, so that every
// page process of one client reaches its own browser process: a record of length-prefixed
// arguments, answered with a text.
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/path/path.h"
#include "platform/window_messages/window_messages.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

using Ask = VbxRunner::BrowserAsk;
using Args = std::vector<std::string>;

constexpr char kAskClass[] = "VbxRunner.BrowserAsk";
// Clearing deletes every unit package: the page waits for it as for the other asks.
constexpr std::chrono::seconds kAskTimeout{120};
constexpr size_t kMaxAskRecord = 64 * 1024;

// The window title of the folder: its canonical path, the same text in both processes.
std::string AskTitle(const path::FsPath& app_folder) {
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::weakly_canonical(app_folder.fs(), ec);
  return ec ? app_folder.str() : canonical.string();
}

std::string EncodeArgs(const Args& args) {
  std::string record;
  for (const std::string& a : args) {
    const uint32_t size = static_cast<uint32_t>(a.size());
    record.append(reinterpret_cast<const char*>(&size), 4);
    record.append(a);
  }
  return record;
}

bool DecodeArgs(std::string_view record, Args& args) {
  while (!record.empty()) {
    uint32_t size = 0;
    if (record.size() < 4) return false;
    std::memcpy(&size, record.data(), 4);
    record.remove_prefix(4);
    if (size > record.size()) return false;
    args.emplace_back(record.substr(0, size));
    record.remove_prefix(size);
  }
  return true;
}

// A whole decimal int, or nothing.
bool ToInt(const std::string& text, int& value) {
  if (text.empty() || text.size() > 11) return false;
  size_t used = 0;
  try {
    value = std::stoi(text, &used);
  } catch (...) {
    return false;
  }
  return used == text.size();
}

std::string Flag(bool on) { return on ? "1" : "0"; }

struct AskRow {
  Ask ask;
  size_t arg_count;
  // The answer text; false when the arguments do not fit.
  bool (*answer)(VbxRunner& r, const Args& a, std::string& out);
};

#define BOOK_ROWS(Name)                                                                   \
  {Ask::kSet##Name, 1,                                                                    \
   [](VbxRunner& r, const Args& a, std::string& out) {                                    \
     int id = 0;                                                                          \
     if (!ToInt(a[0], id)) return false;                                                  \
     out = Flag(r.Set##Name##Id(id));                                                     \
     return true;                                                                         \
   }},                                                                                    \
  {Ask::kGet##Name, 0, [](VbxRunner& r, const Args&, std::string& out) {                  \
     out = std::to_string(r.Get##Name());                                                 \
     return true;                                                                         \
   }}

const AskRow kAsks[] = {
    {Ask::kNextUploadResultWav, 1,
     [](VbxRunner& r, const Args& a, std::string& out) {
       out = r.GetNextUploadResultWav(a[0]);
       return true;
     }},
    {Ask::kNextUploadResultWavJson, 2,
     [](VbxRunner& r, const Args& a, std::string& out) {
       int id = 0;
       if (!ToInt(a[0], id)) return false;
       out = r.GetNextUploadResultWavJson(id, a[1]);
       return true;
     }},
    {Ask::kClearResourceAndRecord, 0,
     [](VbxRunner& r, const Args&, std::string& out) {
       out = Flag(r.ClearResourceAndRecord());
       return true;
     }},
    BOOK_ROWS(UserCurBook),
    BOOK_ROWS(UserCurBookExt),
    BOOK_ROWS(UserCurBookPhonics),
    BOOK_ROWS(UserCurBookExercise),
    {Ask::kUserLogout, 0,
     [](VbxRunner& r, const Args&, std::string& out) {
       r.UserLogout();
       out = Flag(true);
       return true;
     }},
    {Ask::kAwaitUnitRefresh, 0,
     [](VbxRunner& r, const Args&, std::string& out) {
       r.RefreshUnitsAtStart();
       out = Flag(true);
       return true;
     }},
};

#undef BOOK_ROWS

// 1 with the answer text, 0 for an ask that is not known or whose arguments do not fit.
int64_t Answer(VbxRunner& runner, uint64_t code, std::string_view record, std::string& out) {
  Args args;
  if (!DecodeArgs(record, args)) return 0;
  for (const AskRow& row : kAsks) {
    if (static_cast<uint64_t>(row.ask) != code) continue;
    return args.size() == row.arg_count && row.answer(runner, args, out) ? 1 : 0;
  }
  return 0;
}

}  // namespace

bool VbxRunner::StartAnsweringPages() {
  std::lock_guard<std::mutex> lock(page_answers_mutex_);
  if (page_answers_) return true;
  window_messages::Receiver::Options options;
  options.max_record = kMaxAskRecord;
  page_answers_ = window_messages::Receiver::Listen(
      kAskClass, AskTitle(AppFolder()), options,
      [this](uint64_t code, std::string_view record, std::string& out) { return Answer(*this, code, record, out); });
  if (!page_answers_)
    VBX_SETUP_FAILURE("%s", ("无法回答页面的请求：无法在 " + window_messages::EndpointFolderName() + " 中为 " +
                             path::ShownUtf8(AppFolder()) + " 建立端点")
                                .c_str());
  return page_answers_ != nullptr;
}

void VbxRunner::StopAnsweringPages() {
  std::unique_ptr<window_messages::Receiver> receiver;
  {
    std::lock_guard<std::mutex> lock(page_answers_mutex_);
    receiver = std::move(page_answers_);
  }
  // Joins the answering thread, which may be inside an answer; outside the lock.
  receiver.reset();
}

std::optional<std::string> VbxRunner::AskBrowser(BrowserAsk ask, const std::vector<std::string>& args) {
  const std::string record = EncodeArgs(args);
  if (record.size() > kMaxAskRecord) return std::nullopt;
  window_messages::SendResult sent =
      window_messages::Send(kAskClass, AskTitle(AppFolder()), static_cast<uint64_t>(ask), record, kAskTimeout);
  if (sent.status != window_messages::SendStatus::kDelivered || sent.answer != 1) {
    if (sent.status != window_messages::SendStatus::kNotFound)
      VBX_LOG("ask %d of the browser process failed", static_cast<int>(ask));
    return std::nullopt;
  }
  return sent.answer_record;
}
