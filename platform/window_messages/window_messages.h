// Messages between this user's processes addressed to a window by class and title, in place of
// FindWindow and a synchronous WM_COPYDATA. A window is a Unix-domain endpoint in the user's
// runtime folder (mode 0700); a send carries a code and a byte record and waits, up to a time-out,
// for the receiver's answer. The receiver only takes messages from processes of its own user
// and only records up to its size limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace window_messages {

// The folder holding the endpoints: $XDG_RUNTIME_DIR/vbx-windows when the runtime folder is this
// user's private folder and short enough for socket addresses (made with mode 0700 when missing),
// else the application folder's fallback: a folder mkdtemp made under $TMPDIR (/tmp without TMPDIR
// or with one too deep), named by the link "runtime-folder" in the application folder, so that
// the client, its companion and a later start of that application folder find the same one. No
// other account can make or enter it first: a link naming anything but this user's private
// folder is re-pointed at a new one. nullopt when no folder can be made or recorded. The last
// receiver of a fallback folder removes it as it ends; a sender never makes one.
std::optional<std::string> EndpointFolder();
// The folder EndpointFolder takes (for the fallback, the folder the link names, else the
// template a new one is made from): what a refusal names.
std::string EndpointFolderName();

// The endpoint of the window (class, title) inside EndpointFolder().
std::optional<std::string> EndpointPath(std::string_view window_class, std::string_view title);

enum class SendStatus {
  kDelivered,  // the receiver handled the record; answer holds its result
  kNotFound,   // no window of that class and title
  kRefused,    // the receiver refused the record (too large, or not from its user)
  kTimedOut,   // no answer within the time-out
  kFailed,     // any other failure
};

struct SendResult {
  SendStatus status = SendStatus::kFailed;
  int64_t answer = 0;
  std::string answer_record;  // the receiver's answer bytes (empty for a plain answer)
};

// Records larger than this are never sent or read, whatever a receiver allows.
inline constexpr size_t kMaxRecordSize = 1 << 20;

// Sends the record to the window and waits for its answer, at most `timeout` in all.
SendResult Send(std::string_view window_class, std::string_view title, uint64_t code, std::string_view record,
                std::chrono::milliseconds timeout);

// Whether a receiver of the window (class, title) is running: connects and closes at once (a
// receiver takes a connection closed before its header for nothing). In place of FindWindow.
bool IsListening(std::string_view window_class, std::string_view title,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(500));

// A window that receives messages on a thread of its own, one message at a time, in the order
// their senders connect.
class Receiver {
 public:
  // The result is the answer the sender gets.
  using Handler = std::function<int64_t(uint64_t code, std::string_view record)>;
  // The same with answer bytes (at most kMaxRecordSize) beside the result.
  using RecordHandler = std::function<int64_t(uint64_t code, std::string_view record, std::string& answer_record)>;
  struct Options {
    size_t max_record = 1024;                        // larger records are refused unread
    std::chrono::milliseconds read_timeout{2000};    // a sender must deliver its record within this
  };

  // Starts receiving for (class, title); nullptr when the endpoint cannot be made or another
  // receiver of the same window is running.
  static std::unique_ptr<Receiver> Listen(std::string_view window_class, std::string_view title, Options options,
                                          Handler handler);
  static std::unique_ptr<Receiver> Listen(std::string_view window_class, std::string_view title, Options options,
                                          RecordHandler handler);
  ~Receiver();
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

 private:
  struct State;
  explicit Receiver(std::unique_ptr<State> state);
  static std::unique_ptr<Receiver> ListenOnce(std::string_view window_class, std::string_view title,
                                              const Options& options, const RecordHandler& handler);
  std::unique_ptr<State> state_;
};

}  // namespace window_messages
