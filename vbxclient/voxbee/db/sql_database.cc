#include "vbxclient/voxbee/db/sql_database.h"

#include <sqlite3.h>

#include <cerrno>
#include <ctime>
#include <iterator>

#include "platform/path/path.h"
#include "vbxclient/voxbee/db/sql_recordset.h"
#include "vbxclient/voxbee/db/sql_value.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace sql {

namespace {

// Idle statements kept per text (more run at once only when nested), and the texts kept before
// the cache is emptied: callers bind their values, so the texts are few fixed shapes.
constexpr size_t kIdlePerText = 4;
constexpr size_t kCachedTexts = 256;

}  // namespace

Connection::Connection(sqlite3* db) : db_(db) {
  sqlite3_rollback_hook(db_, &Connection::OnRollback, this);
  // Plans that do not depend on bound values: otherwise binding a LIKE pattern expires the cached
  // statement, which is then prepared again at every use.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
}

void Connection::OnRollback(void* self) {
  auto* c = static_cast<Connection*>(self);
  c->tables_.clear();
  c->tables_version_ = -1;
}

Connection::~Connection() {
  for (auto& [text, slot] : statements_) {
    for (sqlite3_stmt* stmt : slot.idle) sqlite3_finalize(stmt);
  }
  sqlite3_close(db_);
}

sqlite3_stmt* Connection::takeStatement(std::string_view sql, StatementSlot*& slot, int& rc) {
  auto it = statements_.find(sql);
  if (it != statements_.end() && !it->second.idle.empty()) {
    sqlite3_stmt* stmt = it->second.idle.back();
    it->second.idle.pop_back();
    slot = &it->second;
    ++slot->in_use;
    rc = SQLITE_OK;
    return stmt;
  }
  sqlite3_stmt* stmt = nullptr;
  rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK || stmt == nullptr) {
    sqlite3_finalize(stmt);
    if (rc == SQLITE_OK) rc = SQLITE_MISUSE;  // an empty text or only a comment
    return nullptr;
  }
  if (it == statements_.end()) {
    // Full: drop the idle statements and every text with none in use (statements in use point
    // at their text's slot, which stays).
    if (statements_.size() >= kCachedTexts) {
      for (auto i = statements_.begin(); i != statements_.end();) {
        for (sqlite3_stmt* s : i->second.idle) sqlite3_finalize(s);
        i->second.idle.clear();
        i = i->second.in_use == 0 ? statements_.erase(i) : std::next(i);
      }
    }
    it = statements_.emplace(std::string(sql), StatementSlot()).first;
  }
  slot = &it->second;
  ++slot->in_use;
  return stmt;
}

void Connection::giveBack(StatementSlot* slot, sqlite3_stmt* stmt) {
  --slot->in_use;
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (slot->idle.size() < kIdlePerText) {
    slot->idle.push_back(stmt);
  } else {
    sqlite3_finalize(stmt);
  }
}

const bool* Connection::knownTable(std::string_view name, int64_t schema_version) const {
  if (schema_version != tables_version_) return nullptr;
  auto it = tables_.find(name);
  return it == tables_.end() ? nullptr : &it->second;
}

void Connection::rememberTable(std::string_view name, int64_t schema_version, bool exists) {
  if (schema_version != tables_version_) {
    tables_.clear();
    tables_version_ = schema_version;
  }
  tables_.insert_or_assign(std::string(name), exists);
}

void Connection::noteError(std::string text) {
  std::lock_guard<std::mutex> lock(error_mutex_);
  last_error_ = std::move(text);
}

void Connection::noteNoRoom(int rc) const {
  // SQLite answers SQLITE_FULL for a short write or ENOSPC (the system error then not kept), and a
  // plain I/O error for other write errors such as EFBIG, whose errno it keeps.
  int error = 0;
  if ((rc & 0xFF) == SQLITE_FULL) {
    error = ENOSPC;
  } else if ((rc & 0xFF) == SQLITE_IOERR) {
    // The system error is the errno of SQLite's last look, which later calls may have changed;
    // the main file keeps the errno of its own failed write.
    error = sqlite3_system_errno(db_);
    int last = 0;
    if (!IsNoRoomError(error) && sqlite3_file_control(db_, "main", SQLITE_FCNTL_LAST_ERRNO, &last) == SQLITE_OK)
      error = last;
  } else {
    return;
  }
  const char* file = sqlite3_db_filename(db_, "main");
  NoteWriteFailure(file != nullptr ? path::FromFs(file) : std::string(), error);
}

std::string Connection::lastError() const {
  std::lock_guard<std::mutex> lock(error_mutex_);
  return last_error_;
}

WriteTransaction::WriteTransaction(Handle db) : db_(std::move(db)) {
  if (!db_) return;
  lock_ = db_->lock();
  if (sqlite3_get_autocommit(db_->raw()) == 0) {
    active_ = true;
    return;
  }
  char* err = nullptr;
  const int rc = sqlite3_exec(db_->raw(), "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, &err);
  if (rc == SQLITE_OK) {
    active_ = began_ = true;
    return;
  }
  db_->noteNoRoom(rc);
  db_->noteError(err != nullptr ? err : sqlite3_errmsg(db_->raw()));
  sqlite3_free(err);
  lock_.unlock();
}

bool WriteTransaction::commit() {
  if (!active_) return false;
  active_ = false;
  bool ok = true;
  if (began_) {
    began_ = false;
    char* err = nullptr;
    const int rc = sqlite3_exec(db_->raw(), "COMMIT TRANSACTION", nullptr, nullptr, &err);
    ok = rc == SQLITE_OK;
    if (!ok) {
      db_->noteNoRoom(rc);
      db_->noteError(err != nullptr ? err : sqlite3_errmsg(db_->raw()));
      if (sqlite3_get_autocommit(db_->raw()) == 0)
        sqlite3_exec(db_->raw(), "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
    }
    sqlite3_free(err);
  }
  lock_.unlock();
  return ok;
}

void WriteTransaction::rollback() {
  if (!active_) return;
  active_ = false;
  if (began_) {
    began_ = false;
    if (sqlite3_get_autocommit(db_->raw()) == 0)
      sqlite3_exec(db_->raw(), "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
  }
  lock_.unlock();
}

Database::Database() { tzset(); }

Database::~Database() { close(); }

bool Database::open(const std::string& file) { return openWithFlags(path::ToFs(file), SQLITE_OPEN_CREATE); }

bool Database::openExisting(const std::string& file) { return openWithFlags(path::ToFs(file), 0); }

bool Database::open(const path::FsPath& file) { return openWithFlags(file, SQLITE_OPEN_CREATE); }

bool Database::openExisting(const path::FsPath& file) { return openWithFlags(file, 0); }

bool Database::openWithFlags(const path::FsPath& file, int flags) {
  close();
  sqlite3* raw = nullptr;
  // Every call on the connection runs under its Connection's lock, so SQLite's own lock per call
  // would only be taken again.
  int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | flags, nullptr);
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
  handle_->setThrowing(throwing_);
  last_error_.clear();
  result_code_ = 0;
  return true;
}

void Database::setThrowing(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  throwing_ = on;
  if (handle_) handle_->setThrowing(on);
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
  if (!last_error_.empty() || !handle_) return last_error_;
  return handle_->lastError();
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

bool Database::beginTransaction(bool immediate) {
  const char* begin = immediate ? "BEGIN IMMEDIATE TRANSACTION" : "BEGIN TRANSACTION";
  Handle h = getHandle();
  if (!h) return RecordSet(h).query(begin);
  h->mutex().lock();
  if (!RecordSet(h).query(begin)) {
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
