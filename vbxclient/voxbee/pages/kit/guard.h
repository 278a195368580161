// The guard forms of the page handlers around their database work. Only the database wrapper's
// exception is caught; template errors always pass to the page server.
#pragma once

#include <utility>

#include "vbxclient/voxbee/db/sql.h"

namespace kit {

// Runs the work; a sql::Exception ends it and gives false ("go on" pages render with what they
// gathered, "blank page" pages return the empty text). Pages without a guard call the work bare.
template <class Work>
bool Guarded(Work&& work) {
  try {
    std::forward<Work>(work)();
    return true;
  } catch (const sql::Exception&) {
    return false;
  }
}

// The user database when it is open and holds the table; null otherwise.
sql::Database* OpenUserDatabase();
bool HasTable(sql::Database* db, const char* table, const sql::Field* fields);

}  // namespace kit
