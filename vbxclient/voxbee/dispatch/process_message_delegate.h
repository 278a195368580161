// The browser-side frame every message binding follows: the delegate interface, the set the
// registry keeps, and the binding delegate (a table of message names with their handlers,
// the name test, the hop to FILE and the reply under the request's full name).
#pragma once

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "embed/api/browser.h"
#include "embed/api/process_message.h"
#include "embed/api/ref_counted.h"

// Base of every browser-side binding delegate.
class ProcessMessageDelegate : public embed::RefCounted {
 public:
  // True when the delegate took the message.
  virtual bool OnProcessMessageReceived(embed::RefPtr<embed::Browser> browser, embed::ProcessId source_process,
                                        embed::RefPtr<embed::ProcessMessage> message);
};

// Ordered by the delegates' addresses.
using ProcessMessageDelegateSet = std::set<embed::RefPtr<ProcessMessageDelegate>>;

namespace dispatch {

inline constexpr std::string_view kMessagePrefix = "JsExt.";

// True when full_name is "JsExt." + message, or begins with "JsExt." + message + "#"
// (any caller tag, also none). Bytes compare exactly.
bool MatchesMessage(std::string_view full_name, std::string_view message);
// True when full_name is exactly "JsExt." + message.
bool MatchesMessageExactly(std::string_view full_name, std::string_view message);

// A message handler; called on the FILE thread, or on the receiving thread for a row that
// queues its own work.
using MessageHandler = void (*)(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message);

// The argument form that must be empty ("JsExt.SyncGetCategoryList").
inline constexpr std::string_view kNoArguments = "-";

// One row of a module's table: the message name without "JsExt." and its handler. A null
// handler marks a message whose work is not available yet: it is taken and dropped
// without a reply. An exact-only row takes no "#" and caller tag. A run-where-delivered row's
// handler runs on the thread that delivered the message instead of FILE.
//
// The argument form is checked before the hop: empty ignores whatever the page sent,
// kNoArguments requires an empty list, otherwise the types by index as MatchesForm reads
// them. A list that does not fit never reaches the handler: it is answered at once, from the
// receiving thread, with the default reply (a typed list as DefaultReply writes it), or
// dropped silently when the row has none. A delayed row ("JsExt.NetOnline") whose first
// argument is a positive int n runs n milliseconds later, with that int as its only argument.
struct MessageBinding {
  std::string_view name;
  MessageHandler handler = nullptr;
  bool exact_only = false;
  bool run_where_delivered = false;
  std::string_view form = {};
  std::string_view defaults = {};
  bool delayed = false;
};

// True when the arguments have exactly the form's entries, in order, of these types: 's'
// string, 'i' int, 'b' bool, 'l' list, '?' any; kNoArguments is the empty list.
bool MatchesForm(const embed::ListValue& args, std::string_view form);

// The reply of a typed list, by index: 'b' false, 'i' 0, 'd' 0.0, 's' the empty text, 'a' the
// empty JSON array "[]", 'o' the empty JSON object "{}".
embed::RefPtr<embed::ProcessMessage> DefaultReply(const embed::ProcessMessage& request, std::string_view defaults);

// The delegate of one binding module, serving its table. Keeps no state of its own.
class BindingDelegate : public ProcessMessageDelegate {
 public:
  explicit BindingDelegate(std::span<const MessageBinding> messages) : messages_(messages) {}

  // The first row whose name passes the name test gets the message; its handler runs on
  // FILE (posted there when called elsewhere) unless the row runs where delivered. False when
  // no row matches.
  bool OnProcessMessageReceived(embed::RefPtr<embed::Browser> browser, embed::ProcessId source_process,
                                embed::RefPtr<embed::ProcessMessage> message) override;

  std::span<const MessageBinding> messages() const { return messages_; }

 private:
  std::span<const MessageBinding> messages_;
};

// Runs a handler on FILE: at once when already there, otherwise posted. False when FILE
// has no runner (the message is then dropped).
bool RunOnFile(MessageHandler handler, embed::RefPtr<embed::Browser> browser,
               embed::RefPtr<embed::ProcessMessage> message);

// A reply to request: a new message with exactly the request's full name (caller tag kept).
embed::RefPtr<embed::ProcessMessage> CreateReply(const embed::ProcessMessage& request);
// Sends a reply to the renderer of the browser; false when it could not be sent.
bool SendReply(const embed::RefPtr<embed::Browser>& browser, embed::RefPtr<embed::ProcessMessage> reply);

}  // namespace dispatch
