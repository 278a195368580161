#include "vbxclient/renderer/vbx_renderer_delegate.h"

#include <rapidjson/document.h>

#include <vector>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/util/string_util.h"

using embed::RefPtr;
using embed::ScriptValue;

namespace {

constexpr char kLoginInfo[] = "Process.LoginInfo";

std::string TextMember(const rapidjson::Value& root, const char* name) {
  auto it = root.FindMember(name);
  if (it == root.MemberEnd() || !it->value.IsString()) return {};
  return codepage::Utf8ToAnsi(std::string(it->value.GetString(), it->value.GetStringLength()));
}

int IntMember(const rapidjson::Value& root, const char* name) {
  auto it = root.FindMember(name);
  return it != root.MemberEnd() && it->value.IsInt() ? it->value.GetInt() : 0;
}

int64_t Int64Member(const rapidjson::Value& root, const char* name) {
  auto it = root.FindMember(name);
  return it != root.MemberEnd() && it->value.IsInt64() ? it->value.GetInt64() : 0;
}

}  // namespace

void ParseLoginInfo(const std::string& json) {
  VbxRunner* runner = VbxRunner::Get();
  rapidjson::Document doc;
  doc.Parse(json.c_str(), json.size());
  if (!runner || doc.HasParseError() || !doc.IsObject()) return;

  const std::string oss = TextMember(doc, "ossInfoStr");
  if (!oss.empty()) {
    std::vector<std::string> parts = SplitString(oss, "@", false);
    if (parts.size() == 3 || parts.size() == 4)
      runner->SetOssInfo(parts[0], parts[1], parts[2], parts.size() == 4 ? parts[3] : std::string());
  }
  const int user_id = IntMember(doc, "userId");
  runner->SetCurUserOrderType(IntMember(doc, "orderType"));
  runner->SetCurUserMsg(TextMember(doc, "userMsg"));
  runner->SetCurUserId(user_id);
  runner->SetSessionKey(Int64Member(doc, "sessionKey"));
  runner->SetVbxAccessToken(TextMember(doc, "vbxAccessToken"));
  runner->SetLastLoginUserId(user_id);
  runner->SetLoggedIn(true);
  runner->SetCurUserGradeName(TextMember(doc, "gradeName"));
  runner->SetCurUserName(TextMember(doc, "userName"));
  runner->SetCurUserArea(TextMember(doc, "userArea"));
  runner->SetCurUserCityId(TextMember(doc, "userCityId"));
  runner->SetUserModuleMasks(SplitString(TextMember(doc, "mm"), ",", false));
}

void VbxRendererDelegate::OnWebKitInitialized(ClientAppRenderer*) {
  embed::RegisterExtension(kAppExtensionName, BuildAppExtensionSource(), embed::MakeRef<VbxV8Handler>(this));
}

// A frame of another origin does not see the object.
void VbxRendererDelegate::OnContextCreated(ClientAppRenderer*, RefPtr<embed::Browser>, RefPtr<embed::Frame> frame,
                                           RefPtr<embed::ScriptContext> context) {
  if (frame && IsOurPageUrl(frame->GetURL())) return;
  if (!context || !context->Enter()) return;
  if (RefPtr<ScriptValue> global = context->GetGlobal()) global->SetValue("app", ScriptValue::CreateUndefined());
  context->Exit();
}

void VbxRendererDelegate::OnContextReleased(ClientAppRenderer*, RefPtr<embed::Browser>, RefPtr<embed::Frame>,
                                            RefPtr<embed::ScriptContext> context) {
  std::erase_if(callbacks_, [&](const auto& entry) {
    return entry.second.context && entry.second.context->IsSame(context);
  });
  if (VbxRunner* runner = VbxRunner::Get()) runner->RemoveAllUzfDownloadCallback(context);
}

bool VbxRendererDelegate::OnProcessMessageReceived(ClientAppRenderer*, RefPtr<embed::Browser> browser,
                                                   embed::ProcessId, RefPtr<embed::ProcessMessage> message) {
  const std::string& name = message->GetName();
  if (name == kLoginInfo) {
    auto args = message->GetArgumentList();
    if (args->GetSize() == 1 && args->GetType(0) == embed::ValueType::kString) ParseLoginInfo(args->GetString(0));
    return true;
  }
  if (callbacks_.empty() || !browser) return false;
  auto it = callbacks_.find({name, browser->GetIdentifier()});
  if (it == callbacks_.end()) return false;
  // Copies: the function may remove its own registration while it runs.
  Callback callback = it->second;
  RefPtr<ScriptValue> result = CallPageCallback(callback.context, callback.function, *message);
  return result && result->IsBool() && result->GetBoolValue();
}

std::string VbxRendererDelegate::SetMessageCallback(const std::string& name, int browser_id,
                                                    RefPtr<embed::ScriptContext> context, RefPtr<ScriptValue> fn) {
  std::string key = name + "#" + VbxRunner::CreateUuid();
  callbacks_[{key, browser_id}] = {std::move(context), std::move(fn)};
  return key;
}

bool VbxRendererDelegate::RemoveMessageCallback(const std::string& key, int browser_id) {
  return callbacks_.erase({key, browser_id}) == 1;
}

void CreateVbxRendererDelegates(ClientAppRenderer::DelegateSet& delegates) {
  delegates.insert(embed::MakeRef<VbxRendererDelegate>());
}
