// The two database files of the browser process: "sys.db" and the current user's "<id>.db" in the
// application folder, each opened on first use, created when missing and brought up to the current schema.
#include <string>

#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/db/schema_upgrade.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

// Opens the file into a fresh connection, prepares it in one transaction (one write to the disk
// instead of one per statement) and only then publishes it in target, so no other thread sees a
// connection whose tables are still being made.
template <typename Prepare>
void OpenPrepared(sql::Database& target, const std::string& file, Prepare prepare) {
  sql::Database fresh;
  try {
    fresh.open(file);
  } catch (sql::Exception) {
    return;
  }
  {
    sql::Transaction transaction(&fresh);
    prepare(fresh.getHandle());
  }
  target.adopt(fresh);
}

}  // namespace

sql::Database* VbxRunner::GetSysDatabase() {
  std::lock_guard<std::mutex> lock(sys_db_mutex_);
  if (sys_db_.isOpen() || IsRenderer()) return &sys_db_;
  OpenPrepared(sys_db_, path::Join(app_dir_, "sys.db"),
               [](const sql::Handle& db) { dbfile::PrepareTables(db, schema::SysTables()); });
  return &sys_db_;
}

sql::Database* VbxRunner::GetUserDatabase() {
  std::lock_guard<std::mutex> lock(user_db_mutex_);
  int user_id = cur_user_id_.load();
  if (user_id <= 0 || user_db_.isOpen() || IsRenderer()) return &user_db_;
  OpenPrepared(user_db_, path::Join(app_dir_, std::to_string(user_id) + ".db"),
               [](const sql::Handle& db) { dbfile::PrepareObjects(db, schema::UserObjects()); });
  return &user_db_;
}
