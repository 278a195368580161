/*
 * Ties page scripts to messages arriving from the browser process. OnWebKitInitialized hands this
 * delegate to the script handler as its callback registry, so native calls can reach
 * SetMessageCallback and RemoveMessageCallback, and OnProcessMessageReceived later looks up the
 * same callbacks_ map. An entry is found only by the pair of full key and browser id.
 */
#include "vbxclient/renderer/vbx_renderer_delegate.h"

#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/vbx_login_info.h"
#include "vbxclient/voxbee/runner/web_session.h"

using embed::RefPtr;
using embed::ScriptValue;

namespace {

constexpr char kLoginInfo[] = "Process.LoginInfo";

}  // namespace

void ParseLoginInfo(const std::string& json) {
  LoginInfo info;
  // The runner is touched only after a successful read, so text that fails to parse leaves its
  // login information as it was.
  if (ReadLoginInfo(json, info)) runner::ApplyLoginInfo(info);
}

void VbxRendererDelegate::OnWebKitInitialized(ClientAppRenderer* app) {
  embed::RegisterExtension(kAppExtensionName, BuildAppExtensionSource(), embed::MakeRef<VbxV8Handler>(this, &app->transfers()));
}

// A frame of another origin does not see the object.
void VbxRendererDelegate::OnContextCreated(ClientAppRenderer*, RefPtr<embed::Browser>, RefPtr<embed::Frame> frame,
                                           RefPtr<embed::ScriptContext> context) {
  if (frame && IsOurFrame(frame)) return;
  if (!context || !context->Enter()) return;
  // A null frame also ends up here and loses the object. Exit runs even when there is no global,
  // because every successful Enter needs its pair.
  if (RefPtr<ScriptValue> global = context->GetGlobal()) global->SetValue("app", ScriptValue::CreateUndefined());
  context->Exit();
}

void VbxRendererDelegate::OnContextReleased(ClientAppRenderer* app, RefPtr<embed::Browser>, RefPtr<embed::Frame>,
                                            RefPtr<embed::ScriptContext> context) {
  EraseContextCallbacks(callbacks_, context);
  app->transfers().RemoveAllUzfDownloadCallback(context);
}

bool VbxRendererDelegate::OnProcessMessageReceived(ClientAppRenderer*, RefPtr<embed::Browser> browser,
                                                   embed::ProcessId, RefPtr<embed::ProcessMessage> message) {
  const std::string& name = message->GetName();
  if (name == kLoginInfo) {
    auto args = message->GetArgumentList();
    if (args->GetSize() == 1 && args->GetType(0) == embed::ValueType::kString) ParseLoginInfo(args->GetString(0));
    // Malformed login arguments are ignored, yet the message still counts as taken and never
    // reaches the callback lookup.
    return true;
  }
  if (callbacks_.empty() || !browser) return false;
  // The message must carry the whole key: after registering "done" the entry is "done#" plus the
  // uuid, so a message named just "done" finds nothing.
  auto it = callbacks_.find({name, browser->GetIdentifier()});
  if (it == callbacks_.end()) return false;
  // Copies: the function may remove its own registration while it runs.
  PageCallback callback = it->second;
  RefPtr<ScriptValue> result = CallPageCallback(callback.context, callback.function, *message);
  return result && result->IsBool() && result->GetBoolValue();
}

std::string VbxRendererDelegate::SetMessageCallback(const std::string& name, int browser_id,
                                                    RefPtr<embed::ScriptContext> context, RefPtr<ScriptValue> fn) {
  // The fresh uuid lets one page register the same name twice without the second registration
  // replacing the first.
  std::string key = name + "#" + runner::CreateUuid();
  callbacks_[{key, browser_id}] = {std::move(context), std::move(fn)};
  return key;
}

bool VbxRendererDelegate::RemoveMessageCallback(const std::string& key, int browser_id) {
  return callbacks_.erase({key, browser_id}) == 1;
}

void CreateVbxRendererDelegates(ClientAppRenderer::DelegateSet& delegates) {
  delegates.insert(embed::MakeRef<VbxRendererDelegate>());
}
