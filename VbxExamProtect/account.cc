/*
 * Restores the last login from the database and applies logins, logouts and client events to a
 * role and its uploader. At start, Initialize loads the stored row and hands over the account
 * before the uploader runs; later, ReadLogin replaces the user and ReadLogout clears it as
 * messages arrive. What differs between roles is reached through Uploader() and RestoreSession().
 * ProtectAccountValue makes the stored form of an account value and ReadAccountValue reads it, so
 * a change of format has to touch both.
 */
#include "VbxExamProtect/account.h"

#include <ctime>

#include "VbxExamProtect/companion_util.h"
#include "VbxExamProtect/exam_db.h"
#include "platform/codepage/codepage.h"
#include "platform/secret/secret.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/crypto_util.h"

std::string ProtectAccountValue(const std::string& value) {
  if (value.empty()) return {};
  // When protection is not available the value is stored as DES hex, which ReadAccountValue tells
  // apart with IsProtected.
  if (auto protected_value = secret::Protect(value)) return *protected_value;
  return DesEncryptToHex(value);
}

std::string ReadAccountValue(const std::string& stored) {
  // A protected value that cannot be opened reads as empty; it is not tried as DES hex.
  if (secret::IsProtected(stored)) return secret::Unprotect(stored).value_or(std::string());
  return CompanionDesDecryptFromHex(stored);
}

bool LoadLastLogin(sql::Database& db, StoredLogin& login) {
  if (!db.isOpen()) return false;
  try {
    sql::Table table(db.getHandle(), exam_db::kSystemTable, exam_db::kSystem);
    // getTopRecord depends on this descending order to give the newest row.
    table.open("", " _ID DESC");
    const sql::Record* row = table.getTopRecord();
    if (row == nullptr) return false;
    const int64_t user_id = exam_db::Integer(*row, "userId");
    // The column is read as 64 bits but the role keeps an int. An id that does not fit refuses the
    // whole row, before any other field is filled.
    if (!IntFrom(user_id, &login.user_id)) {
      EXAM_LOG("login row of user %lld refused: out of range", static_cast<long long>(user_id));
      return false;
    }
    login.user_name = exam_db::Text(*row, "userName");
    login.login_time = exam_db::Text(*row, "loginTime");
    login.timestamp = exam_db::Text(*row, "timestamp");
    login.uuid = exam_db::Text(*row, "uuid");
    login.account.accessId = ReadAccountValue(exam_db::Text(*row, "accessId"));
    login.account.accessKey = ReadAccountValue(exam_db::Text(*row, "accessKey"));
    login.account.host = ReadAccountValue(exam_db::Text(*row, "host"));
    login.account.bucketName = ReadAccountValue(exam_db::Text(*row, "bucketName"));
    return true;
  } catch (const sql::Exception& e) {
    EXAM_LOG("Failed : %s", e.msg().c_str());
    return false;
  }
}

bool CAccountRole::LoadOSSInfo() {
  StoredLogin login;
  // Read into a local first, so a database error halfway through leaves the role's user and
  // account as they were.
  if (!LoadLastLogin(db_, login)) return false;
  user_id_ = login.user_id;
  user_name_ = login.user_name;
  login_time_ = login.login_time;
  timestamp_ = login.timestamp;
  login_uuid_ = login.uuid;
  account_ = login.account;
  return true;
}

bool CAccountRole::Initialize() {
  work_folder_ = exe_folder();
  // Must come first, because LoadOSSInfo returns false on a database that is not open.
  InitDB();
  if (LoadOSSInfo()) {
    Uploader().SetOSSInfo(account_);
    RestoreSession();
  } else {
    user_id_ = 0;
    user_name_.clear();
    login_time_.clear();
  }
  // Called after the account and the session are handed over, so the uploader's thread starts with
  // both in place.
  Uploader().Init(work_folder_);
  EXAM_LOG("程序启动加载信息 %d, %s, %s", user_id_, user_name_.c_str(), login_time_.c_str());
  return CExamProtect::Initialize();
}

bool CAccountRole::Uninitialize() {
  CExamProtect::Uninitialize();
  Uploader().Stop();
  return true;
}

bool CAccountRole::ReadLogin(std::string_view text) {
  rapidjson::Document doc;
  if (!ParseJsonObject(text, doc)) {
    // The text carries the account and the access token: never written to the log.
    EXAM_LOG("JSON 解析失败, %s", "");
    return false;
  }
  int user_id = 0;
  // The one member whose absence refuses the message. It is checked before the first change of
  // state, so a bad message leaves the previous login in force.
  if (!JsonIntMember(doc, "userId", &user_id)) {
    EXAM_LOG("JSON 解析失败, %s", "userId");
    return false;
  }
  Uploader().SetSessionState(2);
  user_id_ = user_id;
  // The login message: userName is the service's UTF-8 text, workDir the client's GBK folder.
  user_name_ = codepage::Utf8ToAnsi(JsonString(doc, "userName"));
  login_time_ = JsonString(doc, "loginTime");
  timestamp_ = JsonString(doc, "timestamp");
  access_token_ = JsonString(doc, "vbxAccessToken");
  login_uuid_ = JsonString(doc, "uuid");
  const std::string work_dir = JsonString(doc, "workDir");
  account_ = {JsonString(doc, "accessId"), JsonString(doc, "accessKey"), JsonString(doc, "host"),
              JsonString(doc, "bucketName")};
  const path::FsPath work = RecordedFile(work_dir);
  if (DirectoryExists(work)) {
    work_folder_ = work;
    if (!(work == exe_folder())) Uploader().SetWorkDir(work);
  } else {
    // A login with an unusable folder still counts; only the work folder falls back to the
    // program's own.
    EXAM_LOG("用户登录 客户端目录异常 %s, 重置为 %s", work_dir.c_str(), path::FromFs(exe_folder()).c_str());
    work_folder_ = exe_folder();
  }
  EXAM_LOG("用户登录, ID %d, UserName %s, loginTime %s, workDir %s", user_id_, user_name_.c_str(), login_time_.c_str(),
           path::FromFs(work_folder_).c_str());
  Uploader().SetOSSInfo(account_);
  return true;
}

bool CAccountRole::ReadLogout(std::string_view text) {
  rapidjson::Document doc;
  if (!ParseJsonObject(text, doc)) {
    EXAM_LOG("JSON 解析失败, %s", std::string(text).c_str());
    return false;
  }
  Uploader().SetSessionState(1);
  const int user_id = JsonInt(doc, "userId");
  // A different id is only logged; the logout still takes effect for the current user.
  if (user_id != user_id_) EXAM_LOG("退出用户(%d)与当前用户(%d)不一致", user_id, user_id_);
  // Only the user is cleared; the account stays with the role and its uploader.
  user_id_ = 0;
  user_name_.clear();
  login_time_.clear();
  EXAM_LOG("用户退出, ID %d", user_id);
  return true;
}

int CAccountRole::OnClientClose(bool crashed) {
  Uploader().SetClientState(crashed ? 3 : 2);
  if (crashed) {
    EXAM_LOG("客户端崩溃, time %d", static_cast<int>(std::time(nullptr)));
  } else {
    EXAM_LOG("客户端关闭, time %d", static_cast<int>(std::time(nullptr)));
  }
  return 0;
}

int CAccountRole::OnProcessRestart() {
  // The uploader is told only when it does not already count the client as running and the
  // client's window exists; otherwise the restart is just logged.
  if (Uploader().GetClientState() != 1 && ClientWindowExists()) Uploader().SetClientState(1);
  EXAM_LOG("客户端重启, time %d", static_cast<int>(std::time(nullptr)));
  return 0;
}
