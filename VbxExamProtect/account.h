// The object-storage account as exam_system keeps it: each value protected for this user; rows
// of older versions (DES hex) are still read.
#pragma once

#include <string>

#include "VbxExamProtect/oss_manager.h"

std::string ProtectAccountValue(const std::string& value);
std::string ReadAccountValue(const std::string& stored);

// The newest exam_system row: user id, name, login time and account. False when there is none
// or the database is closed; a database error is logged "Failed : " + its text.
struct StoredLogin {
  int user_id = 0;
  std::string user_name;
  std::string login_time;
  OSSInfo account;
};
bool LoadLastLogin(sql::Database& db, StoredLogin& login);
