#include "vbxclient/voxbee/web/net_login.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <ctime>

#include "platform/codepage/codepage.h"
#include "platform/registry/registry.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/web/httpclient_checkUserLogin.h"
#include "vbxclient/voxbee/web/httpclient_eventResults.h"
#include "vbxclient/voxbee/web/httpclient_getKeyWord.h"
#include "vbxclient/voxbee/web/httpclient_ping.h"

namespace {

constexpr int kLoginOssInfoMessage = 1;
constexpr size_t kMaxWorkDir = 259;

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

void Text(Writer& w, const char* key, const std::string& value) {
  w.Key(key);
  w.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
}

}  // namespace

std::string BuildLoginOssInfo(int userId, const std::string& userName, const std::string& vbxAccessToken,
                              int64_t loginTime, const std::string& accessId, const std::string& accessKey,
                              const std::string& bucketName, const std::string& host, const std::string& workDir,
                              int64_t sessionKey, const std::string& loginUuid) {
  rapidjson::StringBuffer buffer;
  Writer w(buffer);
  w.StartObject();
  w.Key("userId");
  w.Int(userId);
  Text(w, "userName", userName);
  Text(w, "vbxAccessToken", vbxAccessToken);
  Text(w, "loginTime", std::to_string(loginTime));
  Text(w, "accessId", accessId);
  Text(w, "accessKey", accessKey);
  Text(w, "bucketName", bucketName);
  Text(w, "host", host);
  Text(w, "workDir", workDir.substr(0, kMaxWorkDir));
  Text(w, "timestamp", std::to_string(sessionKey));
  Text(w, "uuid", loginUuid);
  w.EndObject();
  return buffer.GetString();
}

NetLoginReply RunNetLogin(const NetLoginArgs& args, const LoginInfoSink& sendLoginInfo) {
  NetLoginReply out;
  out.msg = kNetworkFailureText;
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr) return out;
  const int kind = args.kind == httpclient_checkUserLogin::kByCarrierCode ? args.kind
                                                                          : httpclient_checkUserLogin::kByCarrierToken;

  httpclient_checkUserLogin login(runner->GetServerUrl());
  const std::string argToken = runner->GetArgToken();
  const std::string xxtToken = runner->GetXxtToken();
  if (!argToken.empty()) {
    login.setParams("", "", args.remember, argToken, httpclient_checkUserLogin::kByToken);
    runner->ClearArgToken();
  } else if (!xxtToken.empty()) {
    login.setParams("", "", args.remember, xxtToken, kind);
    runner->ClearXxtToken();
    if (kind == httpclient_checkUserLogin::kByCarrierCode) {
      std::string listedName, listedPwd, listedCode;
      if (login.excuteRequest() && login.readUserList(listedName, listedPwd, listedCode)) {
        login.setParams(listedName, DesDecryptFromHex(listedPwd), args.remember, "",
                        httpclient_checkUserLogin::kByToken);
      }
    }
  } else {
    login.setParams(args.userName, args.password, args.remember, "", httpclient_checkUserLogin::kByPassword);
  }

  if (!login.excuteRequest()) {
    // A folder of this machine that cannot be written is named, not taken for the network.
    if (std::string local = login.getLocalFailure(); !local.empty()) out.msg = codepage::AnsiToUtf8(local);
    return out;
  }
  if (!login.verifyReply()) {
    if (std::string msg = login.getMsg(); !msg.empty()) out.msg = msg;
    out.redirect = login.getRedirect(out.code);
    // A refused carrier token answers -1 whatever its code.
    if (login.getLoginType() == httpclient_checkUserLogin::kByCarrierToken) out.code = -1;
    return out;
  }

  const int userId = login.getUserId();
  const std::string ossInfo = login.getOssInfo();
  runner->SetOssInfoText(ossInfo);
  if (login.getLoginType() == httpclient_checkUserLogin::kByCarrierToken) {
    out = NetLoginReply{};
    out.carrierToken = true;
    out.carrierUser = login.getUserName() + "@" + login.getPwd();
    return out;
  }

  // The service's texts are UTF-8; the record holds them as ANSI.
  LoginInfo info;
  info.userId = userId;
  info.sessionKey = login.getSessionKey();
  info.vbxAccessToken = runner->GetVbxAccessToken();
  info.gradeName = codepage::Utf8ToAnsi(login.getGradeName());
  info.userName = codepage::Utf8ToAnsi(login.getUserName());
  info.userArea = codepage::Utf8ToAnsi(login.getArea());
  info.userCityId = codepage::Utf8ToAnsi(login.getCityId());
  info.moduleList = codepage::Utf8ToAnsi(login.getModuleListText());
  info.orderType = login.getOrderType();
  info.userMsg = codepage::Utf8ToAnsi(login.getUserMsg());
  info.ossInfo = ossInfo;
  const int64_t sessionKey = info.sessionKey;
  if (!runner->IsLocalEngineReady()) runner->EnsureLocalEngine();
  // A session whose files could not be made whole would keep nothing: the login fails, naming
  // the file and why (a full disk), and the next login tries the files again.
  if (!runner->GetSysDatabase()->isOpen()) {
    out.msg = codepage::AnsiToUtf8(runner->GetSysDatabaseFailure());
    return out;
  }
  login.saveUser();
  runner->ApplyLoginInfo(info);
  if (!runner->GetUserDatabase()->isOpen()) {
    out.msg = codepage::AnsiToUtf8(runner->GetUserDatabaseFailure());
    runner->SetLoggedIn(false);
    runner->SetCurUserId(-1);
    return out;
  }
  runner->integral().LoadIntegralInfo();
  runner->SetUploadShowMsg(0);
  runner->SetCurUserGradeId(login.getGradeId());
  runner->SetCurUserClassName(login.getClassName());
  if (sendLoginInfo) sendLoginInfo(WriteLoginInfo(info));
  // What a kill left in the user's upload folders is put right before the companion, told of the
  // login below, scans them; a user file another process reads leaves it to the queue's first
  // load instead of holding the login up.
  runner->RepairUploadFilesOnce(false);

  const OssInfo oss = runner->GetOssInfo();
  // The companion's login message: the service's texts (userName) in UTF-8, workDir in GBK.
  runner->SendExamMessage(kLoginOssInfoMessage,
                          BuildLoginOssInfo(userId, login.getUserName(), runner->GetVbxAccessToken(), time(nullptr),
                                            oss.accessId, oss.accessKey, oss.bucketName, ReadOssEndpointHostSetting(),
                                            runner->GetAppDir(), sessionKey, runner->GetLoginUuid()));

  httpclient_getKeyWord keyWord(runner->GetApiUrl());
  keyWord.setUserId(userId);
  if (keyWord.excuteRequest() && keyWord.getResult()) keyWord.saveRules();

  out.ok = true;
  out.msg.clear();
  return out;
}

void InstallSessionKeyRenewer() {
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr) return;
  runner->SetSessionKeyRenewer([](const std::string& userName, const std::string& password, bool remember) -> int64_t {
    VbxRunner* r = VbxRunner::Get();
    if (r == nullptr || !PingService()) return 0;
    httpclient_checkUserLogin login(r->GetServerUrl());
    login.setParams(userName, password, remember, "", httpclient_checkUserLogin::kByPassword);
    if (!login.excuteRequest() || !login.verifyReply()) return 0;
    return login.getSessionKey();
  });
  // The upload queue asks the service before it queues exam and dubbing results.
  runner->SetUploadOnlineCheck([] { return PingService(); });
  // Dubbing results the runner posts while it saves or commits them; the reply's text is handed
  // on in the ANSI code page, as the runner's texts are.
  runner->SetDubResultPoster([](const VbxRunner::DubResult& r, std::string& data) {
    httpclient_saveMyCartoonDubResult request(r.serverUrl);
    request.setParams(r.sessionKey, r.cartoonId, r.resultUUID, r.publicType, r.publicName, r.score, r.taskTime,
                      r.videoUrl, r.paramData, r.scoreDetail);
    if (!request.excutePost() || !request.isSuccess()) return false;
    data = codepage::Utf8ToAnsi(request.getData());
    return true;
  });
}
