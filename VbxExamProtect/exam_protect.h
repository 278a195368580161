// The companion's role frame: what the four role processes share. A role's "window" is a
// window_messages receiver on (class "VBXEXAMPROTECT", the role's lookup name); it queues each
// record and wakes the role's message thread, which hands the records to the role's handlers
// one at a time in arrival order.
#pragma once

#include <rapidjson/document.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace single_instance {
class SingleInstanceLock;
}

// Role numbers; 0 stands for the client as a sender.
enum ExamProtectRole : int {
  kRoleClient = 0,
  kRoleGuard = 1,
  kRoleOss = 2,
  kRoleScore = 3,
  kRoleEvalLog = 4,
};

inline constexpr char kProtectWindowClass[] = "VBXEXAMPROTECT";
inline constexpr char kClientWindowClass[] = "VBXCLIENT";
inline constexpr char kClientWindowTitle[] = "Voxbee";

// The name a role's window is looked up by (also its mutex name); null for other numbers.
const char* RoleName(int role);
// The role a command line selects: the first argument that is exactly "--oss", "--score",
// "--guard" or "--evallog"; the guard without one.
int RoleFromArguments(const std::vector<std::string>& arguments);

// Window-message codes.
inline constexpr uint64_t kCopyDataClient = 2024;
inline constexpr uint64_t kCopyDataClientClosed = 2025;
inline constexpr uint64_t kCopyDataClientCrashed = 2026;
inline constexpr uint64_t kCopyDataRole = 2027;

// Message ids.
enum ExamMessageId : int {
  kMsgLogin = 1,
  kMsgLogout = 2,
  kMsgExamBegin = 10,
  kMsgExamFinish = 11,
  kMsgEvaluationFinish = 12,
  kMsgRecordingInfo = 101,
  kMsgUploadFiles = 102,
  kMsgUploadFinish = 103,
  kMsgNothing = 104,
  kMsgClientClose = 105,
  kMsgClientCrash = 106,
  kMsgEvalLog = 110,
  kMsgProcessClose = 1000,
  kMsgProcessRestart = 1001,
};

// Payloads above this are refused by a role window.
inline constexpr size_t kMaxExamPayload = 1024;
inline constexpr size_t kExamHeaderSize = 12;
inline constexpr size_t kExamTextSlot = 1024;

// One record: int32 LE sender, id and text length (NUL included), then the text.
struct ExamMessage {
  int32_t sender = 0;
  int32_t id = 0;
  int32_t length = 0;
  std::array<char, kExamTextSlot> text{};

  // The text up to its NUL.
  std::string_view Text() const;
};

// The record a sender writes: the text cut to 1023 bytes, then its NUL.
std::string BuildExamRecord(int sender, int id, std::string_view text);
// The record of a payload; nullopt (with the reason) when it is shorter than its header, its
// length is negative, runs past the payload or the text slot, or its text has no NUL.
std::optional<ExamMessage> ParseExamRecord(std::string_view payload, std::string* why = nullptr);

// Waits and pass intervals of the roles. The defaults are the program's; tests shorten them with
// the environment variables named beside each (milliseconds).
struct CompanionTimings {
  int message_wait_ms = 1000;   // VBX_EXAM_MESSAGE_WAIT_MS
  int watchdog_ms = 3000;       // VBX_EXAM_WATCHDOG_MS
  int score_wait_ms = 5000;     // VBX_EXAM_SCORE_WAIT_MS
  int score_pass_ms = 60000;    // VBX_EXAM_SCORE_PASS_MS
  int upload_wait_ms = 5000;    // VBX_EXAM_UPLOAD_WAIT_MS
  int upload_pass_ms = 25000;   // VBX_EXAM_UPLOAD_PASS_MS
  int oss_pause_ms = 60;        // VBX_EXAM_OSS_PAUSE_MS
};
const CompanionTimings& Timings();

// An auto-reset event.
class WakeEvent {
 public:
  void Signal();
  // True when signalled within the time (the signal is consumed).
  bool Wait(std::chrono::milliseconds timeout);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

// The rhythm of a worker: a pass when its event was signalled, or once the waits without a
// signal add up to the pass interval.
class PassTimer {
 public:
  PassTimer(int wait_ms, int pass_ms) : wait_ms_(wait_ms), pass_ms_(pass_ms) {}
  bool Wait(WakeEvent& event);

 private:
  int wait_ms_;
  int pass_ms_;
  int idle_ms_ = 0;
};

// A role's worker thread: an optional first step, then a pass at the timer's rhythm until it is
// stopped or ends itself; a pass that throws is logged and the next one follows.
class PassWorker {
 public:
  ~PassWorker() { Stop(); }
  // The first pass follows the first step at once.
  void Start(int wait_ms, int pass_ms, std::function<void()> first, std::function<void()> pass);
  // Ends the thread and waits for it (not when called on the thread itself).
  void Stop();
  // From inside a pass: no further pass.
  void End() { running_ = false; }
  bool running() const { return running_; }
  void Wake() { wake_.Signal(); }
  WakeEvent& wake() { return wake_; }

 private:
  std::atomic<bool> running_{false};
  WakeEvent wake_;
  std::thread thread_;
};

// True on the role's first start on this examination.db: the key had no row, and now has "true".
bool FirstStart(class CExamProtect& role, const std::string& key);

// The service's interface base address: the setting ServerUrl, with a trailing "/".
std::string CompanionServiceBase();

// A text parsed as a JSON object; false when it is not valid JSON or not an object.
bool ParseJsonObject(std::string_view text, rapidjson::Document& doc);
// Members read without type trust: 0, "" or the fallback when absent or of another type.
int JsonInt(const rapidjson::Value& object, const char* key, int fallback = 0);
// Ids and counts from messages, files and names: read as 64-bit values and taken only in the
// int range; false (out untouched) for any other, never a value cut to 32 bits.
bool IntFrom(int64_t value, int* out);
// An integer member: absent or null is `fallback`; false when it is there but no integer in the
// int range (4294977382, 1.5, "7").
bool JsonIntMember(const rapidjson::Value& object, const char* key, int* out, int fallback = 0);
// A decimal text, all of it (a leading "-" allowed), in the int range.
bool ParseInt(std::string_view text, int* out);
double JsonNumber(const rapidjson::Value& object, const char* key);
std::string JsonString(const rapidjson::Value& object, const char* key);
// A value that goes into a file or folder name: no "\", "/" and no "..".
bool IsPlainName(std::string_view value);
// Whether the path, normalised and with its links resolved, lies inside the folder.
bool IsInsideFolder(const path::FsPath& file, const path::FsPath& folder);
// A new UUID in its standard text form (lower-case).
std::string NewUuidText();
// The local time as "YYYYMMDDhhmmss".
std::string LocalTimestamp14();

// The role's log line; the format is UTF-8 source text, written in the system code page. The
// literal is checked against the arguments; its converted copy is no literal.
#define EXAM_LOG(format, ...)                                                      \
  do {                                                                             \
    if (::CLogHelper::Get().WantsText()) {                                         \
      static const std::string exam_log_format_ = ::codepage::Utf8ToAnsi(format); \
      if (false) std::printf(format __VA_OPT__(, ) __VA_ARGS__);                  \
      _Pragma("GCC diagnostic push")                                               \
      _Pragma("GCC diagnostic ignored \"-Wformat-security\"")                     \
      VBX_LOG(exam_log_format_.c_str() __VA_OPT__(, ) __VA_ARGS__);                \
      _Pragma("GCC diagnostic pop")                                                \
    }                                                                              \
  } while (0)

class CExamProtect {
 public:
  // The exe folder is the running program's unless given (tests).
  explicit CExamProtect(int role, path::FsPath exe_folder = {});
  virtual ~CExamProtect();
  CExamProtect(const CExamProtect&) = delete;
  CExamProtect& operator=(const CExamProtect&) = delete;

  // Starts the message thread. A role's override calls it last, once its own members are set:
  // records that arrive meanwhile wait in the queue and reach a ready role.
  virtual bool Initialize();
  // Stops the message thread (records still queued are dropped).
  virtual bool Uninitialize();
  // The role's mutex was held by another process at construction.
  virtual bool IsAlreadyRunning() const { return already_running_; }
  virtual bool ExamInterrupt() { return false; }
  // Marks for upload the recordings of exams an earlier, killed companion left unmarked; the
  // backups are under work_folder (the scan's copy: the message thread may change the role's).
  virtual bool RecoverEarlierExams(const path::FsPath& /*work_folder*/) { return false; }
  // A queued record, on the message thread.
  virtual int OnCopyData(const ExamMessage& message) = 0;
  // Passes a received payload on to other roles.
  virtual int ForwardMessage(uint64_t /*code*/, std::string_view /*payload*/) { return 0; }

  // The window's entry: queues the record (or 105/106 for 2025/2026), wakes the message thread
  // and forwards. False for a payload above 1024 bytes.
  bool PostCopyData(uint64_t code, std::string_view payload);
  // Sends a record from this role to another role's window (nothing when it is not there).
  void SendExamMsg(int id, std::string_view text, int target);
  // Closes the own window when the frame made one (its close handler ends the process); the
  // window is this process's own, so no lookup that a removed runtime folder could defeat.
  bool CloseProtectWindow();
  void SetCloseHandler(std::function<void()> handler) { close_handler_ = std::move(handler); }

  // examination.db in the exe folder, tables created or upgraded.
  bool InitDB();
  int GetDBKeyValue(const std::string& key, std::string& value);
  int SetDBKeyValue(const std::string& key, const std::string& value);
  sql::Database& GetDatabase() { return db_; }

  int role() const { return role_; }
  const path::FsPath& exe_folder() const { return exe_folder_; }
  // A path a record names as GBK text, found under the exe folder by that folder's text.
  path::FsPath RecordedFile(std::string_view text) const;

  // The application folder (the client's, path::AppFolder), without a trailing separator.
  static path::FsPath ModuleFolder();
  // Whether the client's main window ("VBXCLIENT", "Voxbee") is there.
  static bool ClientWindowExists();
  // The client's window is there and the program folder has not been removed (ENOENT): a
  // companion whose folder is gone has nobody left to work for.
  bool ClientPresent() const;

 protected:
  // Passes the payload unchanged to the window of a role when it is there.
  void ForwardTo(int target, uint64_t code, std::string_view payload);
  sql::Database db_;

 private:
  void MessageLoop();

  std::atomic<bool> running_{false};
  path::FsPath exe_folder_;
  std::vector<ExamMessage> queue_;
  const int role_;
  std::unique_ptr<single_instance::SingleInstanceLock> mutex_;
  bool already_running_ = false;
  std::thread thread_;
  WakeEvent wake_;
  std::mutex queue_lock_;
  std::function<void()> close_handler_;
};

// The process's role object: created by the first call for role 1 to 4, then the same object.
CExamProtect* CreateExamProtect(int role);
CExamProtect* GetExamProtect();
// Makes a role object of the given class (no process-wide object; tests).
std::unique_ptr<CExamProtect> MakeExamProtect(int role, path::FsPath exe_folder = {});
