#include "VbxExamProtect/account.h"

#include "VbxExamProtect/companion_util.h"
#include "VbxExamProtect/exam_db.h"
#include "platform/secret/secret.h"
#include "vbxclient/voxbee/util/crypto_util.h"

std::string ProtectAccountValue(const std::string& value) {
  if (value.empty()) return {};
  if (auto protected_value = secret::Protect(value)) return *protected_value;
  return DesEncryptToHex(value);
}

std::string ReadAccountValue(const std::string& stored) {
  if (secret::IsProtected(stored)) return secret::Unprotect(stored).value_or(std::string());
  return CompanionDesDecryptFromHex(stored);
}

bool LoadLastLogin(sql::Database& db, StoredLogin& login) {
  if (!db.isOpen()) return false;
  try {
    sql::Table table(db.getHandle(), exam_db::kSystemTable, exam_db::kSystem);
    table.open("", " _ID DESC");
    const sql::Record* row = table.getTopRecord();
    if (row == nullptr) return false;
    login.user_id = static_cast<int>(exam_db::Integer(*row, "userId"));
    login.user_name = exam_db::Text(*row, "userName");
    login.login_time = exam_db::Text(*row, "loginTime");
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
