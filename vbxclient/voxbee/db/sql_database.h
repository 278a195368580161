// Connections of the SQL wrapper. One Database is shared by every thread of the process:
// each statement runs under its connection's lock, and a transaction holds that lock from its
// begin to its commit on the thread that began it, so no other thread's statement falls inside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/path/path.h"

struct sqlite3;
struct sqlite3_stmt;

namespace sql {

// How long a statement waits for another process (the exam companion) to release the file.
inline constexpr int kBusyTimeoutMs = 5000;

// One open SQLite connection and the lock that serialises its use. Shared by the Database that
// opened it and by the tables and result sets bound to it: the file is closed when the last of
// them lets go, so a close never pulls a connection from under a running statement.
//
// The connection also keeps the statements prepared on it, by text, and the answers of
// Table::exists at the schema version they were read at. Both belong to the lock: only the
// thread that holds it reaches them.
class Connection {
 public:
  explicit Connection(sqlite3* db);
  // Finalizes the cached statements, then closes the file.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The SQLite handle: open without SQLite's own locking, so used only with lock() held.
  sqlite3* raw() const { return db_; }
  // Recursive: the thread that holds it (in a transaction, or across a read-then-write) may run
  // further statements.
  std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock<std::recursive_mutex>(mutex_); }
  std::recursive_mutex& mutex() { return mutex_; }

  // The statements of one text: those idle, and how many are in use.
  struct StatementSlot {
    std::vector<sqlite3_stmt*> idle;
    int in_use = 0;
  };
  // With the lock held: an idle statement of this text, else one prepared now; it is out of the
  // cache until given back, so a nested use of the same text gets another. Null (with SQLite's
  // code in rc) when the text does not prepare.
  sqlite3_stmt* takeStatement(std::string_view sql, StatementSlot*& slot, int& rc);
  // With the lock held: resets the statement, clears its parameters and keeps it for its text.
  void giveBack(StatementSlot* slot, sqlite3_stmt* stmt);

  // With the lock held: the remembered answer of Table::exists for a table at this schema version;
  // remembering at another version forgets every answer of the old one. A rollback on this
  // connection forgets them all (it takes the version back to one that may recur).
  const bool* knownTable(std::string_view name, int64_t schema_version) const;
  void rememberTable(std::string_view name, int64_t schema_version, bool exists);

  // In throwing mode a failed statement of a result set throws Exception("RecordSet::query: " +
  // SQLite's message) instead of only returning false.
  void setThrowing(bool on) { throwing_.store(on); }
  bool throwing() const { return throwing_.load(); }

  // The error text of the last statement that failed on this connection ("" before any).
  void noteError(std::string text);
  // With the lock held, after a call on the handle failed with rc: a write that found no room (a
  // full disk, a file-size limit) is noted as this thread's write failure of the file
  // (NoteWriteFailure).
  void noteNoRoom(int rc) const;
  std::string lastError() const;

 private:
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  static void OnRollback(void* self);

  template <typename T>
  using ByText = std::unordered_map<std::string, T, TextHash, std::equal_to<>>;

  sqlite3* db_;
  std::recursive_mutex mutex_;
  ByText<StatementSlot> statements_;
  int64_t tables_version_ = -1;
  ByText<bool> tables_;
  std::atomic<bool> throwing_{false};
  mutable std::mutex error_mutex_;
  std::string last_error_;
};

// The connection handle that tables and result sets are bound to; null when there is none.
using Handle = std::shared_ptr<Connection>;

class Database {
 public:
  // Closed; initialises the C run time's time zone for local times.
  Database();
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Closes first, then opens (and creates) the file (a GBK path, as every path) with a busy
  // timeout. Throws Exception("Database::open: " + SQLite's message) when SQLite cannot open it.
  bool open(const std::string& file);
  // The same for a file that exists already: a missing file is not created (Exception).
  bool openExisting(const std::string& file);
  // The same for a path the file system takes as it is.
  bool open(const path::FsPath& file);
  bool openExisting(const path::FsPath& file);
  void close();
  bool isOpen() const { return result_code_.load() == 0; }
  Handle getHandle() const;
  // Why the last open failed, else the text of the connection's last failed statement (a write
  // that found the file busy after the busy timeout, for example).
  std::string getLastError() const;
  int getResultCode() const { return result_code_.load(); }

  // Takes over other's connection and state (this one is closed first); other is left closed.
  // Lets a caller prepare a connection fully before others can reach it.
  void adopt(Database& other);

  // Throwing mode (see Connection::setThrowing) for this connection and every later open.
  void setThrowing(bool on);

  // "BEGIN TRANSACTION" ("BEGIN IMMEDIATE TRANSACTION", which takes the file's write lock at
  // once, when immediate): on success the calling thread holds the connection's lock until its
  // commitTransaction.
  bool beginTransaction(bool immediate = false);
  // "COMMIT TRANSACTION" of the calling thread's transaction, then releases the lock. A commit
  // that fails is rolled back so that the connection is never left inside a transaction.
  bool commitTransaction();
  // "ROLLBACK TRANSACTION" of the calling thread's transaction, then releases the lock.
  bool rollbackTransaction();

 private:
  mutable std::mutex mutex_;
  Handle handle_;
  std::string last_error_;
  std::atomic<int> result_code_{1};
  bool throwing_ = false;
  Handle TakeTransaction();
  // Connections whose lock a thread holds through beginTransaction, innermost last.
  std::unordered_map<std::thread::id, std::vector<Handle>> transactions_;

  bool openWithFlags(const path::FsPath& file, int flags);
};

// Holds the connection's lock and the file's write lock ("BEGIN IMMEDIATE") from its making to its
// commit, so that a find and the write that depends on it see no other process's write between
// them. Inside a transaction already open on the connection it only holds the lock. A write lock
// not had within the busy timeout leaves it inactive, with SQLite's text as the last error.
//
// The writes are kept only by an explicit commit, whose result is the call's outcome: a COMMIT
// can fail after every statement succeeded (the file must grow on a full disk, a reader holds the
// file past the busy timeout). Leaving the scope without a commit rolls back what it began.
class WriteTransaction {
 public:
  explicit WriteTransaction(Handle db);
  ~WriteTransaction() { rollback(); }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  bool active() const { return active_; }
  // Commits what this object began and releases the lock. A failed commit is rolled back and
  // leaves SQLite's text as the connection's last error.
  bool commit();
  // Drops what this object began and releases the lock; inside an outer transaction it only
  // releases the lock (the outer one decides).
  void rollback();

 private:
  Handle db_;
  std::unique_lock<std::recursive_mutex> lock_;
  bool active_ = false;
  bool began_ = false;
};

// Begins a transaction whose writes are kept only by an explicit commit; leaving the scope
// without one (an early return, an exception) rolls it back, so the connection's lock is never
// left held.
class Transaction {
 public:
  explicit Transaction(Database* db) : db_(db), active_(db != nullptr && db->beginTransaction()) {}
  ~Transaction() { rollback(); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  bool active() const { return active_; }
  bool commit() {
    if (!active_) return false;
    active_ = false;
    return db_->commitTransaction();
  }
  bool rollback() {
    if (!active_) return false;
    active_ = false;
    return db_->rollbackTransaction();
  }

 private:
  Database* db_;
  bool active_;
};

}  // namespace sql
