// The two database files: "sys.db" and the current user's "<id>.db" in the application folder. The
// browser process opens each on first use, creating it when missing and bringing it up to the
// current schema; a renderer (the page's process) opens only the user's file when it exists, as it
// is, and never the system file (its logins and shared catalogs stay with the browser process).
// SQLite's file locking keeps the two processes apart; the busy timeout waits for the other one.
#include <mutex>
#include <string>

#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/db/schema_upgrade.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

// Opens target on first use: the file is opened into a fresh connection, prepared in one
// transaction (one write to the disk instead of one per statement) and only then published in
// target, so no other thread sees a connection whose tables are still being made. lock (held on
// entry and on return) guards target alone: a caller inside a transaction of target's connection
// takes it, so the preparation runs without it, under opening (one preparation at a time). wanted
// tells, under lock, whether the file is still the one to open.
template <typename Wanted, typename Prepare>
void OpenPrepared(std::unique_lock<std::mutex>& lock, std::mutex& opening, sql::Database& target,
                  const std::string& file, Wanted wanted, Prepare prepare) {
  lock.unlock();
  std::lock_guard<std::mutex> one(opening);
  lock.lock();
  if (target.isOpen() || !wanted()) return;
  lock.unlock();
  sql::Database fresh;
  try {
    fresh.open(file);
  } catch (sql::Exception) {
    lock.lock();
    return;
  }
  {
    sql::Transaction transaction(&fresh);
    prepare(fresh.getHandle());
    transaction.commit();
  }
  lock.lock();
  if (!target.isOpen() && wanted()) target.adopt(fresh);
}

// Opens a file that exists, as it is; target stays closed when there is none.
void OpenExisting(sql::Database& target, const std::string& file) {
  try {
    target.openExisting(file);
  } catch (sql::Exception) {
  }
}

}  // namespace

sql::Database* VbxRunner::GetSysDatabase() {
  std::unique_lock<std::mutex> lock(sys_db_mutex_);
  if (sys_db_.isOpen() || IsRenderer()) return &sys_db_;
  OpenPrepared(lock, sys_db_opening_, sys_db_, path::Join(app_dir_, "sys.db"), [] { return true; },
               [](const sql::Handle& db) { dbfile::PrepareTables(db, schema::SysTables()); });
  return &sys_db_;
}

sql::Database* VbxRunner::GetUserDatabase() {
  std::unique_lock<std::mutex> lock(user_db_mutex_);
  int user_id = cur_user_id_.load();
  if (user_id <= 0 || user_db_.isOpen()) return &user_db_;
  const std::string file = path::Join(app_dir_, std::to_string(user_id) + ".db");
  if (IsRenderer()) {
    if (IsLoggedIn()) OpenExisting(user_db_, file);
    return &user_db_;
  }
  OpenPrepared(
      lock, user_db_opening_, user_db_, file, [&] { return cur_user_id_.load() == user_id; },
      [](const sql::Handle& db) {
        dbfile::PrepareObjects(db, schema::UserObjects());
        dbfile::PrepareIndexes(db, schema::UserIndexes());
      });
  return &user_db_;
}

void VbxRunner::CloseUserDatabase() {
  std::lock_guard<std::mutex> lock(user_db_mutex_);
  user_db_.close();
}
