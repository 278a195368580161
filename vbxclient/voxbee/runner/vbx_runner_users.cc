// The users who logged in on this computer (rows of vbx_user in "sys.db"), the last login, the
// current user's profile and the changed-unit timestamp of vbx_system.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>

#include "platform/path/path.h"
#include "platform/secret/secret.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void Key(JsonWriter& w, const char* key) { w.Key(key); }
void Text(JsonWriter& w, const std::string& text) { w.String(text.data(), static_cast<rapidjson::SizeType>(text.size())); }

// The stored password made readable: a protected value is unprotected ("" when that fails, for
// example with another user's key); a value stored before protection is the password itself.
std::string ReadablePassword(const std::string& stored) {
  if (!secret::IsProtected(stored)) return stored;
  return secret::Unprotect(stored).value_or("");
}

// Sets one column of the single vbx_system row, inserting the row when the table is empty; the
// find and the write under the file's write lock.
template <typename Set>
void SetSystemColumn(VbxRunner& runner, Set set) {
  try {
    sql::Database* db = runner.GetSysDatabase();
    if (!db->isOpen()) return;
    sql::WriteTransaction write(db->getHandle());
    if (!write.active()) return;
    sql::Table table(db->getHandle(), "vbx_system", vbx_system_fields);
    if (!table.exists() || !table.open()) return;
    if (sql::Record* row = table.getTopRecord()) {
      set(*row);
      if (table.updateRecord(row)) write.commit();
      return;
    }
    sql::Record fresh(table.fields());
    set(fresh);
    if (table.addRecord(&fresh)) write.commit();
  } catch (const sql::Exception&) {
  }
}

}  // namespace

std::string VbxRunner::GetLoginInfo() {
  try {
    sql::Database* db = GetSysDatabase();
    if (!db->isOpen()) return "";
    int last_id = 0;
    sql::Table system(db->getHandle(), "vbx_system", vbx_system_fields);
    if (sql::Record* row = runner_rows::OpenFirst(system, "")) last_id = runner_rows::Int32(row, "lastLoginUserId");

    rapidjson::StringBuffer users_buffer, pwds_buffer;
    JsonWriter users(users_buffer), pwds(pwds_buffer);
    users.StartArray();
    pwds.StartArray();
    int count = 0;
    std::string last_name;
    sql::Table table(db->getHandle(), "vbx_user", vbx_user_fields);
    if (table.exists()) {
      if (!table.open()) return "";
      for (int i = 0; i < table.recordCount(); ++i) {
        const sql::Record* row = table.getRecord(i);
        int id = runner_rows::Int32(row, "userId");
        std::string name = runner_rows::Text(row, "username");
        bool remember = runner_rows::Int64(row, "isRememberMe") != 0;
        users.StartObject();
        Key(users, "id");
        Text(users, std::to_string(id));
        Key(users, "name");
        Text(users, name);
        users.EndObject();
        // Only a password the user asked to remember goes to the page.
        pwds.StartObject();
        Key(pwds, "name");
        Text(pwds, name);
        Key(pwds, "pwd");
        Text(pwds, remember ? ReadablePassword(runner_rows::Text(row, "pwd")) : std::string());
        Key(pwds, "isRememberMe");
        pwds.Bool(remember);
        pwds.EndObject();
        if (id == last_id) last_name = name;
        ++count;
      }
    }
    users.EndArray();
    pwds.EndArray();

    rapidjson::StringBuffer out;
    JsonWriter w(out);
    w.StartObject();
    for (auto [key, list] : {std::pair{"userList", &users_buffer}, std::pair{"pwdList", &pwds_buffer}}) {
      Key(w, key);
      w.StartObject();
      Key(w, "results");
      w.RawValue(list->GetString(), list->GetSize(), rapidjson::kArrayType);
      Key(w, "total");
      w.Int(count);
      w.EndObject();
    }
    Key(w, "lastLoginUserName");
    Text(w, last_name);
    w.EndObject();
    return out.GetString();
  } catch (const sql::Exception&) {
    return "";
  }
}

void VbxRunner::SetLastLoginUserId(int user_id) {
  SetSystemColumn(*this, [user_id](sql::Record& row) { row.setInteger("lastLoginUserId", user_id); });
}

void VbxRunner::SetZipLogTimeStamp(const std::string& stamp) {
  SetSystemColumn(*this, [&stamp](sql::Record& row) { row.setString("zipLogTimeStamp", stamp); });
}

std::string VbxRunner::GetZipLogTimeStamp() {
  try {
    sql::Database* db = GetSysDatabase();
    if (!db->isOpen()) return "";
    sql::Table table(db->getHandle(), "vbx_system", vbx_system_fields);
    sql::Record* row = runner_rows::OpenFirst(table, "");
    return row == nullptr ? "" : runner_rows::Text(row, "zipLogTimeStamp");
  } catch (const sql::Exception&) {
    return "";
  }
}

std::string VbxRunner::GetCurUserInfo() {
  std::string json;
  try {
    sql::Database* db = GetSysDatabase();
    if (!db->isOpen()) return "";
    const int user_id = GetUserId();
    rapidjson::StringBuffer out;
    JsonWriter w(out);
    w.StartObject();
    sql::Table users(db->getHandle(), "vbx_user", vbx_user_fields);
    if (const sql::Record* row = runner_rows::OpenFirst(users, runner_rows::UserWhere(user_id))) {
      Key(w, "userId");
      w.Int(user_id);
      for (const char* column : {"userNames", "picurl", "gradeName", "area", "className"}) {
        Key(w, column);
        Text(w, runner_rows::Text(row, column));
      }
    }
    w.EndObject();
    json = out.GetString();

    // Once per client version whose version folder is present: a fresh book and fresh catalog stamps.
    const path::FsPath version_folder = path::Join(AppFolder(), "version" + GetClientVersion());
    const std::string where = " " + runner_rows::UserWhere(user_id);
    const path::FsPath marker = path::Join(version_folder, where);
    if (DirectoryExists(version_folder) && !DirectoryExists(marker)) {
      if (sql::Record* row = runner_rows::OpenFirst(users, where)) {
        row->setInteger("curBookId", 0);
        for (const char* column : {"bookCatalogTimeStamp", "partAbcCatalogTimeStamp", "testCatalogTimeStamp",
                                   "taskListTimeStamp", "taskRemarkTimeStamp", "resultListTimeStamp",
                                   "evaluationTimeStamp", "testHistoryTimeStamp"}) {
          row->setString(column, "");
        }
        users.updateRecord(row);
      }
      sql::Table ext(db->getHandle(), "vbx_user_ext", vbx_user_ext_fields);
      if (sql::Record* row = runner_rows::OpenFirst(ext, where)) {
        row->setString("filmSharedTrackTimeStamp", "");
        ext.updateRecord(row);
      }
      mkdir(marker.c_str(), 0777);
    }
    return json;
  } catch (const sql::Exception&) {
    return "";
  }
}

void VbxRunner::ClearCurUserPwd() {
  try {
    sql::Database* db = GetSysDatabase();
    if (!db->isOpen()) return;
    sql::Table table(db->getHandle(), "vbx_user", vbx_user_fields);
    if (sql::Record* row = runner_rows::OpenFirst(table, runner_rows::UserWhere(GetUserId()))) {
      row->setString("pwd", "");
      table.updateRecord(row);
    }
  } catch (const sql::Exception&) {
  }
}
