#include "VbxExamProtect/exam_protect.h"

#include <unistd.h>
#include <uuid/uuid.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

#include "VbxExamProtect/companion_util.h"
#include "VbxExamProtect/exam_db.h"
#include "platform/path/path.h"
#include "platform/registry/registry.h"
#include "platform/single_instance/single_instance.h"
#include "platform/system/system.h"
#include "platform/window_messages/window_messages.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

struct RoleRow {
  int role;
  const char* name;
  const char* switch_text;
};

constexpr RoleRow kRoles[] = {
    {kRoleGuard, "VbxExamProtect-Guard", "--guard"},
    {kRoleOss, "VbxExamProtect-OSS", "--oss"},
    {kRoleScore, "VbxExamProtect-Score", "--score"},
    {kRoleEvalLog, "VbxExamProtect-Evaluation-Log", "--evallog"},
};

// A sender waits for queueing and forwarding only.
constexpr auto kSendTimeout = std::chrono::milliseconds(5000);

int EnvMs(const char* name, int fallback) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return fallback;
  int ms = std::atoi(value);
  return ms > 0 ? ms : fallback;
}

}  // namespace

const char* RoleName(int role) {
  for (const RoleRow& row : kRoles) {
    if (row.role == role) return row.name;
  }
  return nullptr;
}

int RoleFromArguments(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    for (const RoleRow& row : kRoles) {
      if (argument == row.switch_text) return row.role;
    }
  }
  return kRoleGuard;
}

std::string_view ExamMessage::Text() const {
  size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  return std::string_view(text.data(), strnlen(text.data(), std::min(n, text.size())));
}

std::string BuildExamRecord(int sender, int id, std::string_view text) {
  text = text.substr(0, std::min(text.size(), kExamTextSlot - 1));
  const int32_t values[3] = {sender, id, static_cast<int32_t>(text.size() + 1)};
  std::string record(kExamHeaderSize, '\0');
  std::memcpy(record.data(), values, sizeof values);
  record.append(text);
  record.push_back('\0');
  return record;
}

std::optional<ExamMessage> ParseExamRecord(std::string_view payload, std::string* why) {
  auto fail = [why](const char* reason) -> std::optional<ExamMessage> {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  };
  if (payload.size() < kExamHeaderSize) return fail("shorter than its header");
  ExamMessage m;
  std::memcpy(&m.sender, payload.data(), 4);
  std::memcpy(&m.id, payload.data() + 4, 4);
  std::memcpy(&m.length, payload.data() + 8, 4);
  const std::string_view text = payload.substr(kExamHeaderSize);
  if (m.length < 0 || static_cast<size_t>(m.length) > text.size() || static_cast<size_t>(m.length) > kExamTextSlot)
    return fail("length past the payload or the text slot");
  if (m.length > 0 && std::memchr(text.data(), '\0', static_cast<size_t>(m.length)) == nullptr)
    return fail("text without its NUL");
  std::memcpy(m.text.data(), text.data(), static_cast<size_t>(m.length));
  return m;
}

const CompanionTimings& Timings() {
  static const CompanionTimings timings = [] {
    CompanionTimings t;
    t.message_wait_ms = EnvMs("VBX_EXAM_MESSAGE_WAIT_MS", t.message_wait_ms);
    t.watchdog_ms = EnvMs("VBX_EXAM_WATCHDOG_MS", t.watchdog_ms);
    t.score_wait_ms = EnvMs("VBX_EXAM_SCORE_WAIT_MS", t.score_wait_ms);
    t.score_pass_ms = EnvMs("VBX_EXAM_SCORE_PASS_MS", t.score_pass_ms);
    t.upload_wait_ms = EnvMs("VBX_EXAM_UPLOAD_WAIT_MS", t.upload_wait_ms);
    t.upload_pass_ms = EnvMs("VBX_EXAM_UPLOAD_PASS_MS", t.upload_pass_ms);
    t.oss_pause_ms = EnvMs("VBX_EXAM_OSS_PAUSE_MS", t.oss_pause_ms);
    return t;
  }();
  return timings;
}

void WakeEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  cv_.notify_one();
}

bool WakeEvent::Wait(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool signalled = cv_.wait_for(lock, timeout, [this] { return signalled_; });
  signalled_ = false;
  return signalled;
}

bool PassTimer::Wait(WakeEvent& event) {
  if (!event.Wait(std::chrono::milliseconds(wait_ms_))) {
    idle_ms_ += wait_ms_;
    if (idle_ms_ < pass_ms_) return false;
  }
  idle_ms_ = 0;
  return true;
}

void PassWorker::Start(int wait_ms, int pass_ms, std::function<void()> first, std::function<void()> pass) {
  running_ = true;
  thread_ = std::thread([this, wait_ms, pass_ms, first = std::move(first), pass = std::move(pass)] {
    if (first) first();
    wake_.Signal();
    PassTimer timer(wait_ms, pass_ms);
    while (running_) {
      if (!timer.Wait(wake_) || !running_) continue;
      try {
        pass();
      } catch (...) {
        EXAM_LOG("pass failed");
      }
    }
  });
}

void PassWorker::Stop() {
  running_ = false;
  wake_.Signal();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool FirstStart(CExamProtect& role, const std::string& key) {
  std::string value;
  if (role.GetDBKeyValue(key, value) != 0) return false;
  role.SetDBKeyValue(key, "true");
  return true;
}

std::string CompanionServiceBase() {
  std::string base = ReadServerUrlSetting();
  if (base.empty() || base.back() != '/') base.push_back('/');
  return base;
}

bool ParseJsonObject(std::string_view text, rapidjson::Document& doc) {
  return ParseJson(text, doc) && doc.IsObject();
}

int JsonInt(const rapidjson::Value& object, const char* key, int fallback) {
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : fallback;
}

bool IntFrom(int64_t value, int* out) {
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return false;
  *out = static_cast<int>(value);
  return true;
}

bool JsonIntMember(const rapidjson::Value& object, const char* key, int* out, int fallback) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || it->value.IsNull()) {
    *out = fallback;
    return true;
  }
  return it->value.IsInt64() && IntFrom(it->value.GetInt64(), out);
}

bool ParseInt(std::string_view text, int* out) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) return false;
  *out = value;
  return true;
}

double JsonNumber(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  return it != object.MemberEnd() && it->value.IsNumber() ? it->value.GetDouble() : 0.0;
}

std::string JsonString(const rapidjson::Value& object, const char* key) {
  auto it = object.FindMember(key);
  if (it == object.MemberEnd() || !it->value.IsString()) return {};
  return std::string(it->value.GetString(), it->value.GetStringLength());
}

bool IsPlainName(std::string_view value) {
  return value.find_first_of("\\/") == std::string_view::npos && value.find("..") == std::string_view::npos &&
         value.find('\0') == std::string_view::npos;
}

bool IsInsideFolder(const path::FsPath& file, const path::FsPath& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root = fs::weakly_canonical(folder.fs(), ec);
  if (ec) return false;
  const fs::path target = fs::weakly_canonical(file.fs(), ec);
  if (ec) return false;
  auto t = target.begin();
  for (auto r = root.begin(); r != root.end() && !r->empty(); ++r, ++t) {
    if (t == target.end() || *r != *t) return false;
  }
  return true;
}

std::string NewUuidText() {
  uuid_t id;
  uuid_generate_random(id);
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

std::string LocalTimestamp14() {
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return FormatTimestamp14(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

CExamProtect::CExamProtect(int role, path::FsPath exe_folder)
    : exe_folder_(exe_folder.empty() ? ModuleFolder() : std::move(exe_folder)), role_(role) {
  const char* name = RoleName(role);
  mutex_ =
      std::make_unique<single_instance::SingleInstanceLock>(name != nullptr ? name : "VbxExamProtect", exe_folder_);
  already_running_ = mutex_->AlreadyExists();
  db_.setThrowing(true);
}

CExamProtect::~CExamProtect() {
  running_ = false;
  wake_.Signal();
  if (thread_.joinable()) thread_.join();
  db_.close();
}

path::FsPath CExamProtect::ModuleFolder() {
  path::FsPath folder = path::AppFolder();
  return folder.empty() ? path::FsPath::FromSystem(".") : folder;
}

path::FsPath CExamProtect::RecordedFile(std::string_view text) const { return RecordedPath(text, exe_folder_); }

bool CExamProtect::Initialize() {
  running_ = true;
  thread_ = std::thread([this] { MessageLoop(); });
  return true;
}

bool CExamProtect::Uninitialize() {
  running_ = false;
  wake_.Signal();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return true;
}

void CExamProtect::MessageLoop() {
  const auto wait = std::chrono::milliseconds(Timings().message_wait_ms);
  while (running_) {
    if (!wake_.Wait(wait) || !running_) continue;
    std::vector<ExamMessage> batch;
    {
      std::lock_guard<std::mutex> lock(queue_lock_);
      batch.swap(queue_);
    }
    for (const ExamMessage& message : batch) {
      try {
        OnCopyData(message);
      } catch (...) {
        sysinfo::DebugOutput(FormatString("MessageLoop OnCopyData Failed : %d\r\n", errno));
      }
    }
  }
}

bool CExamProtect::PostCopyData(uint64_t code, std::string_view payload) {
  if (payload.size() > kMaxExamPayload) return false;
  std::optional<ExamMessage> message;
  if (code == kCopyDataClientClosed || code == kCopyDataClientCrashed) {
    message.emplace();
    message->id = code == kCopyDataClientClosed ? kMsgClientClose : kMsgClientCrash;
  } else if (code == kCopyDataClient || code == kCopyDataRole) {
    std::string why;
    message = ParseExamRecord(payload, &why);
    if (!message) EXAM_LOG("dropped a record of %zu bytes: %s", payload.size(), why.c_str());
  }
  if (message) {
    {
      std::lock_guard<std::mutex> lock(queue_lock_);
      queue_.push_back(*message);
    }
    wake_.Signal();
  }
  ForwardMessage(code, payload);
  return true;
}

void CExamProtect::ForwardTo(int target, uint64_t code, std::string_view payload) {
  const char* name = RoleName(target);
  if (name != nullptr) window_messages::Send(kProtectWindowClass, name, code, payload, kSendTimeout);
}

void CExamProtect::SendExamMsg(int id, std::string_view text, int target) {
  const char* name = RoleName(target);
  if (name == nullptr) return;
  const std::string record = BuildExamRecord(role_, id, text);
  auto result = window_messages::Send(kProtectWindowClass, name, kCopyDataRole, record, kSendTimeout);
  if (result.status == window_messages::SendStatus::kRefused) {
    EXAM_LOG("message %d of %zu bytes refused by %s", id, record.size(), name);
  } else if (result.status == window_messages::SendStatus::kTimedOut ||
             result.status == window_messages::SendStatus::kFailed) {
    sysinfo::DebugOutput(FormatString("do_exammsg exp %d\r\n", static_cast<int>(result.status)));
  }
}

bool CExamProtect::CloseProtectWindow() {
  if (!close_handler_) return false;
  close_handler_();
  return true;
}

bool CExamProtect::ClientWindowExists() { return window_messages::IsListening(kClientWindowClass, kClientWindowTitle); }

bool CExamProtect::ClientPresent() const { return PathFound(exe_folder_) != false && ClientWindowExists(); }

bool CExamProtect::InitDB() {
  try {
    db_.open(path::Join(exe_folder_, exam_db::kFileName));
    exam_db::Prepare(db_);
    return true;
  } catch (const sql::Exception& e) {
    sysinfo::DebugOutput("InitDB Failed : " + e.msg() + "\r\n");
    // A file whose tables could not be made is not used: every later call finds it closed.
    db_.close();
    return false;
  }
}

int CExamProtect::GetDBKeyValue(const std::string& key, std::string& value) {
  if (!db_.isOpen()) return -1;
  try {
    sql::Table table(db_.getHandle(), exam_db::kKeyValueTable, exam_db::kKeyValue);
    table.open(" key =" + exam_db::Quoted(key) + " ");
    if (table.recordCount() < 1) return 0;
    value = table.getTopRecord()->getValue("value")->asString();
    return 1;
  } catch (const sql::Exception& e) {
    EXAM_LOG("Failed : %s\r\n", e.msg().c_str());
    return -1;
  }
}

int CExamProtect::SetDBKeyValue(const std::string& key, const std::string& value) {
  if (!db_.isOpen()) return -1;
  try {
    sql::Table table(db_.getHandle(), exam_db::kKeyValueTable, exam_db::kKeyValue);
    table.open(" key =" + exam_db::Quoted(key) + " ");
    if (table.recordCount() < 1) {
      sql::Record record(table.fields());
      record.setString("key", key);
      record.setString("value", value);
      return table.addRecord(&record) ? 1 : 0;
    }
    sql::Record* record = table.getTopRecord();
    record->setString("value", value);
    return table.updateRecord(record) ? 1 : 0;
  } catch (const sql::Exception& e) {
    EXAM_LOG("Failed : %s\r\n", e.msg().c_str());
    return -1;
  }
}
