#include "vbxclient/voxbee/pages/kit/guard.h"

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace kit {

sql::Database* OpenUserDatabase() {
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr) return nullptr;
  sql::Database* db = runner->GetUserDatabase();
  return db != nullptr && db->isOpen() ? db : nullptr;
}

bool HasTable(sql::Database* db, const char* table, const sql::Field* fields) {
  if (db == nullptr) return false;
  sql::Table t(db->getHandle(), table, fields);
  return t.exists();
}

}  // namespace kit
