// The object-storage account and user that the storage and evaluation-log roles keep: stored in
// exam_system with each account value protected for this user (rows of older versions in DES hex
// are still read), and the handling of logins, logouts and the client that both roles share.
#pragma once

#include <string>

#include "VbxExamProtect/exam_protect.h"
#include "VbxExamProtect/oss_manager.h"

std::string ProtectAccountValue(const std::string& value);
std::string ReadAccountValue(const std::string& stored);

// The newest exam_system row: user id, name, login time and account. False when there is none
// or the database is closed; a database error is logged "Failed : " + its text.
struct StoredLogin {
  int user_id = 0;
  std::string user_name;
  std::string login_time;
  std::string timestamp;
  std::string uuid;  // of the client's login
  OSSInfo account;
};
bool LoadLastLogin(sql::Database& db, StoredLogin& login);

// What a role's uploader learns of logins, the work folder, the account and the client.
class IRoleUploader {
 public:
  virtual ~IRoleUploader() = default;
  // Starts the uploader's thread on the work folder; Stop ends it.
  virtual bool Init(const path::FsPath& work_folder) = 0;
  virtual void Stop() = 0;
  virtual void SetSessionState(int state) = 0;  // 2 at a login, 1 at a logout
  virtual void SetWorkDir(const path::FsPath& folder) = 0;
  virtual void SetOSSInfo(const OSSInfo& info) = 0;
  virtual void SetClientState(int state) = 0;   // 1 running, 2 closed, 3 crashed
  virtual int GetClientState() = 0;
};

// A role that keeps the user and the account of the last login for its uploader.
class CAccountRole : public CExamProtect {
 public:
  using CExamProtect::CExamProtect;

  // The database, the last login restored (and with it what the role kept of that login's
  // session), the uploader started, then the frame's start.
  bool Initialize() override;
  bool Uninitialize() override;

  // The newest exam_system row into the role's user and account.
  bool LoadOSSInfo();
  // Messages 1 and 2 as ReadLogin and ReadLogout; a role adds its own work.
  virtual int OnLogin(std::string_view text) { return ReadLogin(text), 0; }
  virtual int OnLogout(std::string_view text) { return ReadLogout(text), 0; }
  int OnClientClose(bool crashed);
  int OnProcessRestart();

 protected:
  virtual IRoleUploader& Uploader() = 0;
  // What the role keeps of the restored login's session, restored before the uploader starts.
  virtual void RestoreSession() {}
  // Message 1: the session state, the user, the account and the work folder (an existing folder
  // other than the exe folder goes to the uploader), logged; false for a text that is no object.
  bool ReadLogin(std::string_view text);
  // Message 2: the session state, the user cleared; false for a text that is no object.
  bool ReadLogout(std::string_view text);

  int user_id_ = 0;
  std::string user_name_, login_time_, timestamp_, access_token_;
  std::string login_uuid_;  // the uuid the client's login was signed with
  path::FsPath work_folder_;
  OSSInfo account_;
};
