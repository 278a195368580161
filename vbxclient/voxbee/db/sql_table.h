// A table or view name bound to a connection and a column definition, with every statement
// the program runs on tables. Statements are texts; a text value enters them only through
// escapeQuotes.
#pragma once

#include <string>

#include "vbxclient/voxbee/db/sql_recordset.h"

namespace sql {

class Table {
 public:
  Table(Handle db, std::string name, const Field* definition);

  const std::string& name() const { return name_; }
  // The table's columns, to make new records for addRecord.
  const FieldSet* fields() const { return &rows_.fields(); }

  bool exists();
  // True when the table exists already or was created now.
  bool create();

  // Reads the matching rows into the table's rows; an empty condition or order is left out.
  bool open();
  bool open(const std::string& where);
  bool open(const std::string& where, const std::string& order);
  // Runs a whole statement with the table's rows as its result.
  bool query(const std::string& sql);
  int recordCount() const { return rows_.count(); }
  Record* getRecord(int index) { return rows_.getRecord(index); }
  Record* getTopRecord() { return getRecord(0); }
  // Error text and code of the last statement run in the table's rows.
  const std::string& getError() const { return rows_.getError(); }

  bool truncate();
  // Deletes the matching rows, every row for an empty condition; keeps the rows of the last open.
  bool deleteRecords(const std::string& where);
  bool addRecord(const Record* record);
  bool updateRecord(const Record* record);

  // Whether SQLite's stored CREATE text of the table holds the text (LIKE, so "_" matches any one character).
  bool hasColumn(const std::string& text);
  // ALTER TABLE ... ADD; failures are swallowed.
  void addColumn(const Field& field);

  bool createView(const std::string& select);
  bool viewExists();
  bool dropView();
  bool viewHasText(const std::string& text);
  // Drop, and only when that succeeded, create.
  bool recreateView(const std::string& select);

 private:
  // Runs a statement in a temporary result set, leaving the rows alone.
  bool Run(const std::string& sql);
  // A count statement in a temporary result set: true when it gave a count above 0.
  bool Count(const std::string& sql);

  Handle db_;
  std::string name_;
  RecordSet rows_;
};

}  // namespace sql
