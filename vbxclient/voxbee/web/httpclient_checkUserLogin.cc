#include "vbxclient/voxbee/web/httpclient_checkUserLogin.h"

#include "platform/secret/secret.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/request_sign.h"

namespace {

constexpr char kPasswordPath[] = "vbxGate/api/checkUserLogin";
constexpr char kCarrierTokenPath[] = "vbxGate/api/checkCmccLogins";
constexpr char kCarrierCodePath[] = "vbxGate/api/checkCmccLoginsFromZq";

// A non-negative integer member as int64, else 0.
int64_t NonNegative(const rapidjson::Value* object, const char* name) {
  int64_t v = reply::Int64(object, name, 0);
  return v < 0 ? 0 : v;
}

// An id or a number of the reply as int; 0 when it leaves the int range.
int IntOrZero(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX ? static_cast<int>(v) : 0; }

}  // namespace

httpclient_checkUserLogin::httpclient_checkUserLogin(const std::string& baseUrl)
    : httpclient_abstract(baseUrl, 6, 20, false),
      uuid(runner::CreateUuid()),
      machineId(GetMachineId()),
      timestamp(runner::LocalTimeString()) {}

httpclient_checkUserLogin::~httpclient_checkUserLogin() = default;

void httpclient_checkUserLogin::setParams(const std::string& userName_, const std::string& pwd_, bool remember_,
                                          const std::string& token_, int loginType_) {
  userName = userName_;
  pwd = pwd_;
  remember = remember_;
  token = token_;
  loginType = loginType_;
}

std::string httpclient_checkUserLogin::getUrl() {
  const std::string pwdHex = DesEncryptToHex(pwd);
  sign = MakeRequestSign("", timestamp, uuid);
  const std::string osVersion = runner::OsVersionName();
  const std::string version = runner::ClientVersion();
  std::string url;
  if (loginType == kByPassword || loginType == kByToken || token.empty()) {
    ParamList params;
    params.Add("userName", userName)
        .Add("pwd", pwdHex)
        .Add("vbxAccessToken", "")
        .Add("machineId", machineId)
        .Add("systemVersion", osVersion)
        .Add("terminalType", "3")
        .Add("terminalVersion", version)
        .Add("timestamp", timestamp)
        .Add("uuid", uuid)
        .Add("sign", sign);
    if (loginType == kByToken && !token.empty()) params.Add("token", token);
    url = params.Url(baseUrl, kPasswordPath);
  } else {
    const bool carrier_token = loginType == kByCarrierToken;
    ParamList params;
    params.Add("1", "1")
        .Add(carrier_token ? "token" : "code", token)
        .Add("vbxAccessToken", "")
        .Add("terminalVersion", version)
        .Add("sign", sign)
        .Add("uuid", uuid)
        .Add("terminalType", "3")
        .Add("timestamp", timestamp)
        .Add(carrier_token ? "systemVersion" : "os", osVersion);
    url = params.Url(baseUrl, carrier_token ? kCarrierTokenPath : kCarrierCodePath);
  }
  return UrlEncodeNonAscii(url);
}

bool httpclient_checkUserLogin::verifyReply() {
  if (verified >= 0) return verified == 1;
  verified = 0;
  const rapidjson::Value* root = reply.Object(response);
  if (root == nullptr || !reply::HasInt(root, "code")) return false;
  const int reply_code = reply::Int(root, "code");
  const rapidjson::Value* data = reply::Member(root, "data");

  if (isCarrierToken()) {
    if (data == nullptr || !data->IsArray() || data->Empty() || !(*data)[0].IsObject()) return false;
    userName = reply::String(&(*data)[0], "username");
    pwd = reply::String(&(*data)[0], "pwd");
    verified = reply_code == 0 ? 1 : 0;
    return verified == 1;
  }

  code = reply_code;
  if (code == 301) {
    if (const rapidjson::Value* redirect = reply::ObjectMember(root, "data"))
      if (reply::HasString(redirect, "redirectPageUrl")) redirectPageUrl = reply::String(redirect, "redirectPageUrl");
    return false;
  }
  if (code != 0 || data == nullptr || !data->IsObject()) return false;

  // The service proves that it answers this request: DES of "<machine id>@<uuid>".
  const std::vector<std::string> pieces =
      SplitString(DesDecryptFromHex(reply::String(data, "checkCode")), "@", true);
  if (pieces.size() != 2 || pieces[0] != machineId || pieces[1] != uuid) return false;

  // Only an accepted reply changes the session.
  runner::SetSessionKey(reply::Int64(data, "sessionKey", 0));
  runner::SetLoginCredentials(userName, pwd, remember);
  if (const rapidjson::Value* info = reply::ObjectMember(data, "user_info")) {
    if (reply::HasString(info, "vbxAccessToken")) runner::SetVbxAccessToken(reply::String(info, "vbxAccessToken"));
    if (reply::HasString(info, "accessToken")) runner::SetAccessToken(reply::String(info, "accessToken"));
  }
  if (loginType == kByPassword || loginType == kByToken || token.empty()) {
    runner::SetLoginSign(sign);
    runner::SetLoginUuid(uuid);
  }
  verified = 1;
  return true;
}

bool httpclient_checkUserLogin::readUserList(std::string& userName_, std::string& pwd_, std::string& code_) {
  rapidjson::Document doc;
  if (!ParseJson(response, doc) || !doc.IsObject() || !reply::Bool(&doc, "result")) return false;
  const rapidjson::Value* list = reply::Member(&doc, "userList");
  if (list == nullptr || !list->IsArray() || list->Empty()) return false;
  const rapidjson::Value& first = (*list)[0];
  if (reply::HasString(&first, "username")) userName_ = reply::String(&first, "username");
  if (reply::HasString(&first, "pwd")) pwd_ = reply::String(&first, "pwd");
  if (reply::HasString(&first, "code")) code_ = reply::String(&first, "code");
  return true;
}

const rapidjson::Value* httpclient_checkUserLogin::userInfo() {
  if (!verifyReply() || isCarrierToken()) return nullptr;
  return reply::ObjectMember(reply::ObjectMember(reply.Object(response), "data"), "user_info");
}

std::string httpclient_checkUserLogin::userInfoText(const char* name) { return reply::String(userInfo(), name); }

int64_t httpclient_checkUserLogin::getSessionKey() {
  if (!verifyReply() || isCarrierToken()) return 0;
  return NonNegative(reply::ObjectMember(reply.Object(response), "data"), "sessionKey");
}

int httpclient_checkUserLogin::getUserId() {
  if (!verifyReply()) return 0;
  if (isCarrierToken()) {
    const rapidjson::Value& first = (*reply::Member(reply.Object(response), "data"))[0];
    return IntOrZero(ParseInt64(reply::String(&first, "userId")));
  }
  return IntOrZero(NonNegative(userInfo(), "userId"));
}

std::string httpclient_checkUserLogin::getUserName() {
  if (!verifyReply()) return "";
  return isCarrierToken() ? userName : userInfoText("username");
}

std::string httpclient_checkUserLogin::getPwd() {
  if (!verifyReply()) return "";
  return DesDecryptFromHex(isCarrierToken() ? pwd : userInfoText("pwd"));
}

std::string httpclient_checkUserLogin::getOssInfo() {
  if (!verifyReply() || isCarrierToken()) return "";
  return DesDecryptFromHex(reply::String(reply::ObjectMember(reply.Object(response), "data"), "oss_info"));
}

std::string httpclient_checkUserLogin::getGradeName() { return userInfoText("gradeName"); }
int httpclient_checkUserLogin::getGradeId() { return reply::Int(userInfo(), "gradeId"); }
std::string httpclient_checkUserLogin::getClassName() { return userInfoText("className"); }
std::string httpclient_checkUserLogin::getArea() { return userInfoText("area"); }
std::string httpclient_checkUserLogin::getCityId() { return userInfoText("cityId"); }
int httpclient_checkUserLogin::getOrderType() {
  return IntOrZero(ParseInt64(userInfoText("orderType")));
}
std::string httpclient_checkUserLogin::getUserMsg() { return DesDecryptFromHex(userInfoText("userMsg")); }
std::string httpclient_checkUserLogin::getModuleListText() { return userInfoText("moduleList"); }
std::vector<std::string> httpclient_checkUserLogin::getModuleList() {
  return SplitString(userInfoText("moduleList"), ",", false);
}

std::string httpclient_checkUserLogin::getMsg() {
  const rapidjson::Value* root = reply.Object(response);
  if (!reply::HasInt(root, "code") || reply::Int(root, "code") == 0) return "";
  return reply::String(root, "msg");
}

std::string httpclient_checkUserLogin::getRedirect(int& code_out) const {
  code_out = code;
  return redirectPageUrl;
}

bool httpclient_checkUserLogin::saveUser() {
  const rapidjson::Value* info = userInfo();
  if (info == nullptr) return false;
  const int64_t id = reply::Int64(info, "userId", -1);
  // An id past the int range would name another user's file.
  if (id < 0 || id > INT32_MAX) return false;
  static constexpr const char* kTexts[] = {"username", "userNames", "pwd", "picurl", "gradeName", "area", "className"};
  for (const char* name : kTexts)
    if (!reply::HasString(info, name)) return false;
  const int user_id = static_cast<int>(id);
  // The column never holds the password in clear.
  const std::string protected_pwd = secret::Protect(DesDecryptFromHex(reply::String(info, "pwd"))).value_or("");
  try {
    sql::Database* db = runner::SysDatabase();
    if (db == nullptr || !db->isOpen()) return false;
    const std::string where = "userId == " + std::to_string(user_id);
    auto fill = [&](sql::Record& row) {
      for (const char* name : kTexts) {
        std::string value = reply::String(info, name);
        if (std::string_view(name) == "pwd") value = protected_pwd;
        if (std::string_view(name) == "area") Trim(value);
        row.setString(name, value);
      }
      row.setBool("isRememberMe", remember);
    };
    sql::Table users(db->getHandle(), "vbx_user", vbx_user_fields);
    if (!users.open(where)) return false;
    if (sql::Record* row = users.getTopRecord()) {
      fill(*row);
      if (!users.updateRecord(row)) return false;
    } else {
      sql::Record fresh(users.fields());
      fresh.setInteger("userId", user_id);
      fill(fresh);
      fresh.setInteger("curBookId", 0);
      for (const char* stamp : {"taskListTimeStamp", "taskRemarkTimeStamp", "resultListTimeStamp",
                                "bookCatalogTimeStamp", "partAbcCatalogTimeStamp", "testCatalogTimeStamp",
                                "evaluationTimeStamp", "testHistoryTimeStamp"})
        fresh.setString(stamp, "");
      if (!users.addRecord(&fresh)) return false;
    }
    sql::Table ext(db->getHandle(), "vbx_user_ext", vbx_user_ext_fields);
    if (!ext.open(where)) return false;
    if (ext.getTopRecord() == nullptr) {
      sql::Record fresh(ext.fields());
      fresh.setInteger("userId", user_id);
      fresh.setInteger("curBookExtId", 0);
      fresh.setInteger("curBookPhonicsId", 0);
      fresh.setString("filmTrackCatalogTimeStamp", "");
      fresh.setString("filmSharedTrackTimeStamp", "");
      if (!ext.addRecord(&fresh)) return false;
    }
    return true;
  } catch (const sql::Exception&) {
    return false;
  }
}
