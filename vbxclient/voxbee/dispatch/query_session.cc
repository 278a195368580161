// Session, settings and evaluation-configuration queries: the connection test, the session
// values the runner keeps, the service's evaluation configuration and clock, and the logout.
#include <ctime>
#include <sstream>

#include "embed/api/cookies.h"
#include "embed/api/threads.h"
#include "vbxclient/voxbee/dispatch/query_branches.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/engines.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/runner/transfers.h"
#include "vbxclient/voxbee/runner/updates.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/web/httpclient_getConfig.h"
#include "vbxclient/voxbee/web/httpclient_getServerInfo.h"
#include "vbxclient/voxbee/web/httpclient_ping.h"
#include "vbxclient/voxbee/web/request_sign.h"

namespace query {

namespace {

constexpr char kConfigFailure[] = "请求配置接口失败";
constexpr char kServerTimeFailure[] = "请求校验服务端时间失败";
constexpr char kClearFailedText[] = "清除数据失败";

// The literals go into the answers unquoted, so the page receives JSON booleans and not strings.
// They are plain char pointers, so an expression that joins them with + needs a std::string on its
// left.
const char* Bool(bool value) { return value ? "true" : "false"; }

// Runs the configuration request and stores the switches; false when any step failed.
bool FetchConfig(bool newer, std::string& answer) {
  // The steps build on each other: the user id is set before the request goes out, the reply is
  // parsed before it is read, and the first step that fails ends the run.
  httpclient_getConfig config(runner::ServerUrl());
  config.setUserId(runner::CurrentUserId());
  std::string appId;
  bool task = false, activity = false, training = false, debug = false;
  // Filled by readConfigNew alone; the older form neither reads nor answers these six values.
  int types[6] = {};
  if (!config.excuteRequest() || !config.parseResponse()) return false;
  const bool read = newer ? config.readConfigNew(appId, task, activity, training, debug, types[0], types[1],
                                                 types[2], types[3], types[4], types[5])
                          : config.readConfig(appId, task, activity, training, debug);
  // Nothing has been stored up to here, so a failed request, parse or read leaves the runner's
  // earlier switches as they were. The setters below run only once the whole configuration has
  // been read.
  if (!read) return false;
  runner::SetXfSpeechEvaluationAppId(appId);
  runner::SetXfSpeechEvaluationForTaskEnable(task);
  runner::SetXfSpeechEvaluationForActivityEnable(activity);
  runner::SetXfSpeechEvaluationForTrainingEnable(training);
  runner::SetAppEvaluationDebug(debug);
  // The object is left open here, because the newer form appends six more members before the
  // closing brace is added.
  answer = std::string("{\"isSuccess\": true, \"taskEnable\": ") + Bool(task) + ", \"activityEnable\": " +
           Bool(activity) + ", \"trainingEnable\": " + Bool(training);
  if (newer) {
    // Each name is paired by index with types[], in the order the elements were passed to
    // readConfigNew. Reordering one list without the other would answer a value under the wrong
    // name.
    static constexpr const char* kNames[] = {"evalTypeForCartoon", "evalTypeForActivity", "evalTypeForTask",
                                             "evalTypeForTraining", "evalTypeForSpecialEvent", "evalTypeForPcExam"};
    for (int i = 0; i < 6; ++i) answer += std::string(", \"") + kNames[i] + "\": " + std::to_string(types[i]);
  }
  answer += "}";
  return true;
}

void GetConfig(const Request& request, bool newer) {
  std::string answer;
  // Presence is tested first, so without it no request is sent. That case and a failed fetch give
  // the page the same failure text.
  if (runner::Present() && FetchConfig(newer, answer)) {
    request.callback->Success(answer);
  } else {
    Fail(request, kConfigFailure);
  }
}

}  // namespace

void CheckNetOnline(const Request& request) {
  // A failed ping is still a successful query: the page learns of it from "result": false, not
  // from the failure callback.
  request.callback->Success(std::string("{\"result\": ") + Bool(PingService()) + "}");
}

// The parameters text is itself the hex input and is not parsed as JSON; the decrypted text is the
// whole answer.
void SafetyGetDesDecode(const Request& request) { request.callback->Success(DesDecryptFromHex(request.parameters)); }

void SettingGetDebugStatus(const Request& request) {
  request.callback->Success(std::string("{\"debug\":") + Bool(runner::IsDebugMode()) + "}");
}

void LoginGetMultiLoginStatus(const Request& request) {
  const int code = runner::ServerCode();
  // A 401 is handed out once: the first query answers {"code":401} and resets the stored code, so
  // the next one answers {"code":0} unless it was set again meanwhile. Other codes stay stored and
  // are repeated.
  if (code == 401) runner::SetServerCode(0);
  request.callback->Success("{\"code\":" + std::to_string(code) + "}");
}

void LoginGetLoginInfo(const Request& request) { request.callback->Success(runner::LoginUsersJson()); }

void VersionHasNewVersion(const Request& request) {
  request.callback->Success(std::string("{\"hasNewVersion\":") + Bool(runner::HasNewVersion()) + "}");
}

void VersionCheckUpdateWithoutUi(const Request& request) {
  runner::CheckUpdateWithoutUi();
  request.callback->Success("");
}

void CookiesDeleteAllCookies(const Request& request) {
  auto manager = embed::CookieManager::GetGlobalManager();
  if (!manager) return;
  // The deletion is only queued here. The lambda holds its own copy of the manager pointer for the
  // task, and the answer below does not wait for the task to have run.
  embed::PostTask(embed::ThreadId::kIO, [manager] { manager->DeleteCookies("", "", nullptr); });
  request.callback->Success("");
}

void LoginGetAppToken(const Request& request) { request.callback->Success(runner::ArgToken()); }

// Success only when the clearing completed; a clearing that stopped at a failure fails.
void SettingClearResourceAndRecord(const Request& request) {
  if (runner::ClearResourceAndRecord()) {
    request.callback->Success("");
  } else {
    Fail(request, kClearFailedText);
  }
}

void EvalGetConfig(const Request& request) { GetConfig(request, false); }
void EvalGetConfigNew(const Request& request) { GetConfig(request, true); }

void EvalGetVbxAccessTokenAndOther(const Request& request) {
  // Token, time and uuid are read once into locals because the signature is computed over the same
  // three values that are sent. Reading the time a second time for the signature could give
  // another value than the timestamp in the text.
  const std::string token = runner::VbxAccessToken();
  const std::string time = runner::LocalTimeString();
  const std::string uuid = runner::LoginUuid();
  // The answer is a piece of a query string, not JSON, and its leading "&" lets it follow
  // parameters that are already there.
  request.callback->Success("&userId=" + std::to_string(runner::CurrentUserId()) + "&vbxAccessToken=" + token +
                            "&machineId=" + GetMachineId() +
                            "&terminalType=3&terminalVersion=" + runner::ClientVersion() + "&timestamp=" + time +
                            "&uuid=" + uuid + "&sign=" + MakeRequestSign(token, time, uuid));
}

void EvalGetVbxAccessToken(const Request& request) { request.callback->Success(runner::VbxAccessToken()); }

void EvalGetCurUserId(const Request& request) {
  request.callback->Success("{\"userId\":" + std::to_string(runner::CurrentUserId()) + "}");
}

void ServerGetServerTimestamp(const Request& request) {
  httpclient_getServerInfo info(runner::ServerUrl());
  // A reply that arrives but reports no success fails just like a request that did not go through.
  if (!info.excuteRequest() || !info.isSuccess()) {
    Fail(request, kServerTimeFailure);
    return;
  }
  // The bias of the local time zone: minutes of UTC minus local time.
  const time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // tm_gmtoff counts seconds east of UTC, so the sign is turned: at UTC+8 it is 28800 and the bias
  // is -480. Daylight saving in force now is included.
  const long bias = -local.tm_gmtoff / 60;
  std::ostringstream zone;
  zone.imbue(std::locale::classic());
  // Dividing by -60.0 turns the bias back into hours east and keeps fractions: -480 gives 8, and
  // -330 gives 5.5. The classic locale ensures a decimal point, as JSON needs.
  zone << (static_cast<double>(bias) / -60.0);
  // The server's time is inserted as received and without quotes, so it has to be text that is
  // valid as a JSON value.
  request.callback->Success("{\"serverTimestamp\":" + info.getServerTime() + ",\"zone\":" + zone.str() +
                            ",\"Bias\":" + std::to_string(bias) + "}");
}

void UserLoginOut(const Request& request) {
  runner::UserLogout();
  request.callback->Success("");
}

}  // namespace query
