// Brings an open database file to the current schema: creates the tables and views it lacks,
// appends the late columns that files of earlier versions lack, renews stale views and adds the
// indexes it lacks.
// Each answers false when a statement failed; the caller runs them in one transaction and keeps
// nothing of a preparation that failed.
#pragma once

#include <span>

#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/db/sql.h"

namespace dbfile {

// Creates the table when it is missing; an existing table gets each late column it lacks.
bool PrepareTable(const sql::Handle& db, const schema::TableSpec& spec);
// Creates the view when it is missing; otherwise re-creates it once for each marker text its
// stored definition lacks (each marker tested against the definition of that moment).
bool PrepareView(const sql::Handle& db, const schema::ViewSpec& spec);

// CREATE INDEX IF NOT EXISTS for each: a file that has them already is left as it is.
bool PrepareIndexes(const sql::Handle& db, std::span<const schema::IndexSpec> indexes);

bool PrepareTables(const sql::Handle& db, std::span<const schema::TableSpec> tables);
bool PrepareObjects(const sql::Handle& db, std::span<const schema::SchemaObject> objects);

// Whether the file holds the current schema already, so that the preparations above would change
// nothing: every table with each late column, every view with its current text, every index.
// They only read, so a whole file opens without a write (also on a full disk).
bool TablesAreCurrent(const sql::Handle& db, std::span<const schema::TableSpec> tables);
bool ObjectsAreCurrent(const sql::Handle& db, std::span<const schema::SchemaObject> objects);
bool IndexesAreCurrent(const sql::Handle& db, std::span<const schema::IndexSpec> indexes);

}  // namespace dbfile
