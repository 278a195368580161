/*
 * Routes a browser-side process message to the handler of the first table row whose name matches.
 * BindingDelegate::OnProcessMessageReceived picks the row, then either requeues the message for
 * later, answers a misfit argument list with defaults, or passes it to Deliver. Deliver chooses
 * the thread, going through RunOnFile unless the row runs where delivered. Delayed tasks keep a
 * pointer to their row, so a table must outlive them.
 */
#include "vbxclient/voxbee/dispatch/process_message_delegate.h"

#include "embed/api/threads.h"
#include "vbxclient/voxbee/util/log_helper.h"

bool ProcessMessageDelegate::OnProcessMessageReceived(embed::RefPtr<embed::Browser>, embed::ProcessId,
                                                      embed::RefPtr<embed::ProcessMessage>) {
  return false;
}

namespace dispatch {

bool MatchesMessage(std::string_view full_name, std::string_view message) {
  if (!full_name.starts_with(kMessagePrefix)) return false;
  std::string_view rest = full_name.substr(kMessagePrefix.size());
  if (!rest.starts_with(message)) return false;
  rest.remove_prefix(message.size());
  // Whatever follows the name must be nothing or a tag: against "SpeechEvaluation",
  // "JsExt.SpeechEvaluation#7" leaves "#7" and matches, while "JsExt.SpeechEvaluationPlus" leaves
  // "Plus" and does not.
  return rest.empty() || rest.front() == '#';
}

bool MatchesMessageExactly(std::string_view full_name, std::string_view message) {
  // With the length fixed first, prefix and message cover the whole name with no gap or overlap.
  return full_name.size() == kMessagePrefix.size() + message.size() && full_name.starts_with(kMessagePrefix) &&
         full_name.ends_with(message);
}

bool RunOnFile(MessageHandler handler, embed::RefPtr<embed::Browser> browser,
               embed::RefPtr<embed::ProcessMessage> message) {
  if (embed::CurrentlyOn(embed::ThreadId::kFILE)) {
    embed::RunTaskSafely([&] { handler(browser, message); });
    return true;
  }
  // The task can run after this call has returned, so it holds its own copies; the RefPtr copies
  // keep browser and message alive until then.
  return embed::PostTask(embed::ThreadId::kFILE, [handler, browser, message] {
    embed::RunTaskSafely([&] { handler(browser, message); });
  });
}

namespace {

// Posts a task to the thread of our own the caller runs on; false when it runs on none.
bool PostDelayedHere(embed::Task task, int64_t delay_ms) {
  // Finds the caller's own thread, so that a delayed row marked run_where_delivered still runs on
  // the thread that received the message.
  for (int i = 0; i < embed::kThreadCount; ++i) {
    const auto thread = static_cast<embed::ThreadId>(i);
    if (embed::CurrentlyOn(thread)) return embed::PostDelayedTask(thread, std::move(task), delay_ms);
  }
  return false;
}

void Deliver(const MessageBinding& row, embed::RefPtr<embed::Browser> browser,
             embed::RefPtr<embed::ProcessMessage> message) {
  const std::string& name = message->GetName();
  // Tested before either way of running, so a null handler is never called or posted.
  if (!row.handler) {
    VBX_LOG("message %s is not available, dropped", name.c_str());
  } else if (row.run_where_delivered) {
    embed::RunTaskSafely([&] { row.handler(browser, message); });
  } else if (!RunOnFile(row.handler, browser, message)) {
    VBX_LOG("no FILE thread for %s, dropped", name.c_str());
  }
}

}  // namespace

bool BindingDelegate::OnProcessMessageReceived(embed::RefPtr<embed::Browser> browser, embed::ProcessId,
                                               embed::RefPtr<embed::ProcessMessage> message) {
  if (!message) return false;
  const std::string& name = message->GetName();
  for (const MessageBinding& row : messages_) {
    if (row.exact_only ? !MatchesMessageExactly(name, row.name) : !MatchesMessage(name, row.name)) continue;
    const embed::ListValue& args = *message->GetArgumentList();
    // The size test must precede the reads of entry 0. A missing, non-int, zero or negative delay
    // falls through to the branches below with the original message.
    if (row.delayed && args.GetSize() >= 1 && args.GetType(0) == embed::ValueType::kInt && args.GetInt(0) > 0) {
      // The full name is reused, caller tag included, so a reply built from this message still
      // carries the tag.
      auto later = embed::ProcessMessage::Create(name);
      later->GetArgumentList()->SetInt(0, args.GetInt(0));
      const MessageBinding* kept = &row;
      // Without a thread to wait on, the message is delivered at once rather than lost.
      if (!PostDelayedHere([kept, browser, later] { Deliver(*kept, browser, later); }, args.GetInt(0)))
        Deliver(row, browser, later);
    } else if (row.handler && !row.form.empty() && !MatchesForm(args, row.form)) {
      // A wrong list: no handler work, the defaults (if any) from here.
      if (!row.defaults.empty()) SendReply(browser, DefaultReply(*message, row.defaults));
    } else {
      Deliver(row, browser, message);
    }
    // True means a row claimed the message, even if it was dropped or answered with defaults.
    return true;
  }
  return false;
}

bool MatchesForm(const embed::ListValue& args, std::string_view form) {
  // Must come before the length test, which would read "-" as a form of one entry.
  if (form == kNoArguments) return args.GetSize() == 0;
  if (args.GetSize() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    // A letter outside the list below leaves kInvalid, which no entry of an ordinary type equals.
    embed::ValueType want = embed::ValueType::kInvalid;
    switch (form[i]) {
      case '?': continue;
      case 's': want = embed::ValueType::kString; break;
      case 'i': want = embed::ValueType::kInt; break;
      case 'b': want = embed::ValueType::kBool; break;
      case 'l': want = embed::ValueType::kList; break;
    }
    if (args.GetType(i) != want) return false;
  }
  return true;
}

embed::RefPtr<embed::ProcessMessage> DefaultReply(const embed::ProcessMessage& request, std::string_view defaults) {
  auto reply = CreateReply(request);
  auto out = reply->GetArgumentList();
  for (size_t i = 0; i < defaults.size(); ++i) {
    // For example, "bia" gives false, 0 and "[]" at indexes 0, 1 and 2.
    switch (defaults[i]) {
      case 'b': out->SetBool(i, false); break;
      case 'i': out->SetInt(i, 0); break;
      case 'd': out->SetDouble(i, 0.0); break;
      case 'a': out->SetString(i, "[]"); break;
      case 'o': out->SetString(i, "{}"); break;
      default: out->SetString(i, ""); break;
    }
  }
  return reply;
}

embed::RefPtr<embed::ProcessMessage> CreateReply(const embed::ProcessMessage& request) {
  return embed::ProcessMessage::Create(request.GetName());
}

bool SendReply(const embed::RefPtr<embed::Browser>& browser, embed::RefPtr<embed::ProcessMessage> reply) {
  return browser && reply && browser->SendProcessMessage(embed::ProcessId::kRenderer, std::move(reply));
}

}  // namespace dispatch
