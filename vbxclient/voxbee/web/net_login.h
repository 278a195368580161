// The login flow behind the page message "JsExt.NetLogin": chooses the login variant from the
// tokens the runner holds, runs the login request and, on success, spreads the session over the
// runner, the system database, the renderers ("Process.LoginInfo"), the exam guard companion
// (message 1) and the score rules. Runs on the thread of its caller (the FILE thread).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct NetLoginArgs {
  std::string userName;
  std::string password;
  bool remember = false;
  int kind = 2;  // carrier login kind: 2 token, 100 code; others count as 2
};

struct NetLoginReply {
  // A verified carrier-token login answers three values: false, "", "<user>@<password>".
  bool carrierToken = false;
  std::string carrierUser;
  // Every other login answers five: ok, msg, "", code, redirect.
  bool ok = false;
  std::string msg;
  int code = -1;
  std::string redirect;
};

// The network failure text of the login page, UTF-8 like the service's texts it stands beside.
inline constexpr char kNetworkFailureText[] = "网络连接失败";

// Receives the "Process.LoginInfo" text for the renderer of the login page.
using LoginInfoSink = std::function<void(const std::string& loginInfo)>;

NetLoginReply RunNetLogin(const NetLoginArgs& args, const LoginInfoSink& sendLoginInfo);

// Message 1 for the companion: the user, the object-storage account, the work folder, and the
// uuid the login was signed with (what the companion sends for the user later is signed so).
std::string BuildLoginOssInfo(int userId, const std::string& userName, const std::string& vbxAccessToken,
                              int64_t loginTime, const std::string& accessId, const std::string& accessKey,
                              const std::string& bucketName, const std::string& host, const std::string& workDir,
                              int64_t sessionKey, const std::string& loginUuid);

// Lets the runner renew a session key of 0: a ping, then a silent login with the saved credentials.
// Also installs the runner's upload online check (a ping) and its dubbing-result poster.
void InstallSessionKeyRenewer();
