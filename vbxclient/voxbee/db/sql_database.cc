#include "vbxclient/voxbee/db/sql_database.h"

#include <sqlite3.h>

#include <ctime>

#include "platform/path/path.h"
#include "vbxclient/voxbee/db/sql_recordset.h"
#include "vbxclient/voxbee/db/sql_value.h"

namespace sql {

Connection::~Connection() { sqlite3_close(db_); }

Database::Database() { tzset(); }

Database::~Database() { close(); }

bool Database::open(const std::string& file) { return openWithFlags(file, SQLITE_OPEN_CREATE); }

bool Database::openExisting(const std::string& file) { return openWithFlags(file, 0); }

bool Database::openWithFlags(const std::string& file, int flags) {
  close();
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path::ToFs(file).c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | flags,
                           nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    sqlite3_close(raw);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_error_ = msg;
      result_code_ = rc;
    }
    throw Exception("Database::open: " + msg);
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  std::lock_guard<std::mutex> lock(mutex_);
  handle_ = std::make_shared<Connection>(raw);
  last_error_.clear();
  result_code_ = 0;
  return true;
}

void Database::close() {
  Handle old;
  std::lock_guard<std::mutex> lock(mutex_);
  old.swap(handle_);
  last_error_.clear();
  result_code_ = 1;
  // `old` goes last: statements still running elsewhere keep the connection until they finish.
}

Handle Database::getHandle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return handle_;
}

std::string Database::getLastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_error_;
}

void Database::adopt(Database& other) {
  if (&other == this) return;
  Handle handle;
  std::string error;
  int code;
  {
    std::lock_guard<std::mutex> lock(other.mutex_);
    handle.swap(other.handle_);
    error.swap(other.last_error_);
    code = other.result_code_.exchange(1);
  }
  Handle old;
  std::lock_guard<std::mutex> lock(mutex_);
  old.swap(handle_);
  handle_ = std::move(handle);
  last_error_ = std::move(error);
  result_code_ = code;
}

bool Database::beginTransaction() {
  Handle h = getHandle();
  if (!h) return RecordSet(h).query("BEGIN TRANSACTION");
  h->mutex().lock();
  if (!RecordSet(h).query("BEGIN TRANSACTION")) {
    h->mutex().unlock();
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  transactions_[std::this_thread::get_id()].push_back(std::move(h));
  return true;
}

// The calling thread's innermost transaction handle, taken off its list; null when none.
Handle Database::TakeTransaction() {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = transactions_.find(std::this_thread::get_id());
  if (it == transactions_.end()) return nullptr;
  Handle h = std::move(it->second.back());
  it->second.pop_back();
  if (it->second.empty()) transactions_.erase(it);
  return h;
}

bool Database::rollbackTransaction() {
  Handle h = TakeTransaction();
  if (!h) return RecordSet(getHandle()).query("ROLLBACK TRANSACTION");
  bool ok = RecordSet(h).query("ROLLBACK TRANSACTION");
  h->mutex().unlock();
  return ok;
}

bool Database::commitTransaction() {
  Handle h;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = transactions_.find(std::this_thread::get_id());
    if (it != transactions_.end()) {
      h = std::move(it->second.back());
      it->second.pop_back();
      if (it->second.empty()) transactions_.erase(it);
    }
  }
  // No transaction of this thread: the statement runs (and fails) as SQLite decides.
  if (!h) return RecordSet(getHandle()).query("COMMIT TRANSACTION");
  bool ok = RecordSet(h).query("COMMIT TRANSACTION");
  if (!ok && sqlite3_get_autocommit(h->raw()) == 0) RecordSet(h).query("ROLLBACK TRANSACTION");
  h->mutex().unlock();
  return ok;
}

}  // namespace sql
