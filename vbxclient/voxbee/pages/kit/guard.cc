#include "vbxclient/voxbee/pages/kit/guard.h"

#include "vbxclient/voxbee/runner/databases.h"

namespace kit {

sql::Database* OpenUserDatabase() {
  sql::Database* db = runner::UserDatabase();
  return db != nullptr && db->isOpen() ? db : nullptr;
}

bool HasTable(sql::Database* db, const char* table, const sql::Field* fields) {
  if (db == nullptr) return false;
  sql::Table t(db->getHandle(), table, fields);
  return t.exists();
}

}  // namespace kit
