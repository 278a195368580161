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
  return rest.empty() || rest.front() == '#';
}

bool MatchesMessageExactly(std::string_view full_name, std::string_view message) {
  return full_name.size() == kMessagePrefix.size() + message.size() && full_name.starts_with(kMessagePrefix) &&
         full_name.ends_with(message);
}

bool RunOnFile(MessageHandler handler, embed::RefPtr<embed::Browser> browser,
               embed::RefPtr<embed::ProcessMessage> message) {
  if (embed::CurrentlyOn(embed::ThreadId::kFILE)) {
    embed::RunTaskSafely([&] { handler(browser, message); });
    return true;
  }
  return embed::PostTask(embed::ThreadId::kFILE, [handler, browser, message] {
    embed::RunTaskSafely([&] { handler(browser, message); });
  });
}

bool BindingDelegate::OnProcessMessageReceived(embed::RefPtr<embed::Browser> browser, embed::ProcessId,
                                               embed::RefPtr<embed::ProcessMessage> message) {
  if (!message) return false;
  const std::string& name = message->GetName();
  for (const MessageBinding& row : messages_) {
    if (row.exact_only ? !MatchesMessageExactly(name, row.name) : !MatchesMessage(name, row.name)) continue;
    if (!row.handler) {
      VBX_LOG("message %s is not available, dropped", name.c_str());
    } else if (row.run_where_delivered) {
      embed::RunTaskSafely([&] { row.handler(browser, message); });
    } else if (!RunOnFile(row.handler, browser, message)) {
      VBX_LOG("no FILE thread for %s, dropped", name.c_str());
    }
    return true;
  }
  return false;
}

bool MatchesForm(const embed::ListValue& args, std::string_view form) {
  if (args.GetSize() != form.size()) return false;
  for (size_t i = 0; i < form.size(); ++i) {
    embed::ValueType want = embed::ValueType::kInvalid;
    switch (form[i]) {
      case 's': want = embed::ValueType::kString; break;
      case 'i': want = embed::ValueType::kInt; break;
      case 'b': want = embed::ValueType::kBool; break;
      case 'l': want = embed::ValueType::kList; break;
    }
    if (args.GetType(i) != want) return false;
  }
  return true;
}

embed::RefPtr<embed::ProcessMessage> CreateReply(const embed::ProcessMessage& request) {
  return embed::ProcessMessage::Create(request.GetName());
}

bool SendReply(const embed::RefPtr<embed::Browser>& browser, embed::RefPtr<embed::ProcessMessage> reply) {
  return browser && reply && browser->SendProcessMessage(embed::ProcessId::kRenderer, std::move(reply));
}

}  // namespace dispatch
