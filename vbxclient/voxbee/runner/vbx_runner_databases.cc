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
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace {

// "无法打开 " (ANSI): a file that cannot be opened or made a database, for a reason other than room.
constexpr char kCannotOpenText[] = "\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA ";

// Opens target on first use: the file is opened into a fresh connection, prepared in one write
// transaction (one write to the disk instead of one per statement) and only then published in
// target, so no other thread sees a connection whose tables are still being made. lock (held on
// entry and on return) guards target alone: a caller inside a transaction of target's connection
// takes it, so the preparation runs without it, under opening (one preparation at a time). wanted
// tells, under lock, whether the file is still the one to open.
//
// A file whose schema is current already (current tells, reading only) is published as it is,
// without the write lock: it opens also where nothing can be written (a full disk).
//
// A preparation that fails or whose commit fails (a full disk) is rolled back and nothing is
// published: the file stays as it was, and the next call tries again. failure (under lock) gets
// why, "" after an opening that succeeded.
template <typename Wanted, typename Current, typename Prepare>
void OpenPrepared(std::unique_lock<std::mutex>& lock, std::mutex& opening, sql::Database& target, std::string& failure,
                  const path::FsPath& file, Wanted wanted, Current current, Prepare prepare) {
  lock.unlock();
  std::lock_guard<std::mutex> one(opening);
  lock.lock();
  if (target.isOpen() || !wanted()) return;
  lock.unlock();
  NoRoomWatch watch;
  sql::Database fresh;
  bool opened = false;
  try {
    opened = fresh.open(file);
  } catch (sql::Exception) {
  }
  if (opened && !current(fresh.getHandle())) {
    // Under the file's write lock from the start: another process opening the file at the same
    // time waits for this preparation instead of failing its own.
    sql::WriteTransaction transaction(fresh.getHandle());
    opened = transaction.active() && prepare(fresh.getHandle()) && transaction.commit();
  }
  std::string why;
  if (!opened) {
    why = watch.failure();
    if (why.empty()) why = kCannotOpenText + path::FromFs(file) + ": " + fresh.getLastError();
    VBX_LOG("database not opened: %s", why.c_str());
    fresh.close();
  }
  lock.lock();
  failure = why;
  if (opened && !target.isOpen() && wanted()) target.adopt(fresh);
}

// Opens a file that exists, as it is; target stays closed when there is none.
void OpenExisting(sql::Database& target, const path::FsPath& file) {
  try {
    target.openExisting(file);
  } catch (sql::Exception) {
  }
}

}  // namespace

sql::Database* VbxRunner::GetSysDatabase() {
  std::unique_lock<std::mutex> lock(sys_db_mutex_);
  if (sys_db_.isOpen() || IsRenderer()) return &sys_db_;
  OpenPrepared(
      lock, sys_db_opening_, sys_db_, sys_db_failure_, path::Join(app_folder_, "sys.db"), [] { return true; },
      [](const sql::Handle& db) { return dbfile::TablesAreCurrent(db, schema::SysTables()); },
      [](const sql::Handle& db) { return dbfile::PrepareTables(db, schema::SysTables()); });
  return &sys_db_;
}

sql::Database* VbxRunner::GetUserDatabase() {
  std::unique_lock<std::mutex> lock(user_db_mutex_);
  int user_id = cur_user_id_.load();
  if (user_id <= 0 || user_db_.isOpen()) return &user_db_;
  const path::FsPath file = path::Join(app_folder_, std::to_string(user_id) + ".db");
  if (IsRenderer()) {
    if (IsLoggedIn()) OpenExisting(user_db_, file);
    return &user_db_;
  }
  OpenPrepared(
      lock, user_db_opening_, user_db_, user_db_failure_, file, [&] { return cur_user_id_.load() == user_id; },
      [](const sql::Handle& db) {
        return dbfile::ObjectsAreCurrent(db, schema::UserObjects()) &&
               dbfile::IndexesAreCurrent(db, schema::UserIndexes());
      },
      [](const sql::Handle& db) {
        return dbfile::PrepareObjects(db, schema::UserObjects()) && dbfile::PrepareIndexes(db, schema::UserIndexes());
      });
  return &user_db_;
}

void VbxRunner::CloseUserDatabase() {
  std::lock_guard<std::mutex> lock(user_db_mutex_);
  user_db_.close();
}

std::string VbxRunner::GetSysDatabaseFailure() {
  std::lock_guard<std::mutex> lock(sys_db_mutex_);
  return sys_db_.isOpen() ? std::string() : sys_db_failure_;
}

std::string VbxRunner::GetUserDatabaseFailure() {
  std::lock_guard<std::mutex> lock(user_db_mutex_);
  return user_db_.isOpen() ? std::string() : user_db_failure_;
}
