// Messages of the netlogin binding: the login page's "JsExt.NetLogin".
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/web/net_login.h"

namespace binding_netlogin {

namespace {

constexpr char kLoginInfoMessage[] = "Process.LoginInfo";

// Arguments: user name, password, remember, carrier login kind. Any other list is ignored
// without a reply. Answers (ok, msg, "", code, redirect), or (false, "", "<user>@<password>")
// for a verified carrier token.
void On_NetLogin(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  const auto args = message->GetArgumentList();
  using embed::ValueType;
  if (args->GetSize() != 4 || args->GetType(0) != ValueType::kString || args->GetType(1) != ValueType::kString ||
      args->GetType(2) != ValueType::kBool || args->GetType(3) != ValueType::kInt)
    return;
  NetLoginArgs login{args->GetString(0), args->GetString(1), args->GetBool(2), args->GetInt(3)};
  const NetLoginReply result = RunNetLogin(login, [&browser](const std::string& info) {
    auto note = embed::ProcessMessage::Create(kLoginInfoMessage);
    note->GetArgumentList()->SetString(0, info);
    dispatch::SendReply(browser, note);
  });
  auto reply = dispatch::CreateReply(*message);
  auto out = reply->GetArgumentList();
  if (result.carrierToken) {
    out->SetBool(0, false);
    out->SetString(1, "");
    out->SetString(2, result.carrierUser);
  } else {
    out->SetBool(0, result.ok);
    out->SetString(1, result.msg);
    out->SetString(2, "");
    out->SetInt(3, result.code);
    out->SetString(4, result.redirect);
  }
  dispatch::SendReply(browser, reply);
}

constexpr dispatch::MessageBinding kMessages[] = {
    {"NetLogin", On_NetLogin},
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_netlogin
