// A table or view name bound to a connection and a column definition, with every statement
// the program runs on tables. Statements are texts; a text value enters them only through
// escapeQuotes, or as a bound parameter in the forms that bind.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "vbxclient/voxbee/db/sql_recordset.h"

namespace sql {

class Statement;

// The current row of a table being read row by row: its values are read on demand, as a result
// set would read them into a record.
class Row {
 public:
  // A row of "select *" (the table's fields in order), or of the selected fields in that order.
  Row(const Statement& statement, const FieldSet& fields, std::span<const Field* const> selected = {})
      : statement_(statement), fields_(fields), selected_(selected) {}
  // Null when the table's fields or the row have no such column.
  Value getValue(std::string_view name) const;
  // getValue(name).asInteger() and .asDouble(), taken from the stored number where its text would
  // give the same one.
  int64_t asInteger(std::string_view name) const;
  double asDouble(std::string_view name) const;
  // The same by position in the row (0 for a position it does not have), for reads of many rows.
  int64_t asInteger(int column) const;
  double asDouble(int column) const;

 private:
  // The column of a field, or -1.
  int Column(std::string_view name) const;
  // The field of a column of the row.
  const Field* FieldOf(int column) const;
  Value ValueOf(int column) const;

  const Statement& statement_;
  const FieldSet& fields_;
  std::span<const Field* const> selected_;
};

class Table {
 public:
  Table(Handle db, std::string name, const Field* definition);
  Table(Handle db, std::string name, const FieldSet& fields);

  const std::string& name() const { return name_; }
  // The table's columns, to make new records for addRecord.
  const FieldSet* fields() const { return &rows_.fields(); }

  // The answer is kept by the connection until the file's schema version changes.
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

  // The same statements with their values bound, prepared once per connection; for tables made
  // from their definition (each column's affinity is that of its field's type). W is a condition
  // with a "?" for each parameter.
  bool openBound(std::string_view where, std::span<const Param> params);
  // As openBound, keeping only the first matching row (in table order) and reading no further.
  bool openFirstBound(std::string_view where, std::span<const Param> params);
  bool addRecordBound(const Record* record);
  bool updateRecordBound(const Record* record);
  // "select * from N where W" without keeping the rows: each row is given to `row` while it is
  // current. False when the statement failed (also after some rows) or `row` threw.
  bool scanBound(std::string_view where, std::span<const Param> params, const std::function<void(const Row&)>& row);
  // As scanBound, selecting only `columns` (fields of the table, each a column of the file's table):
  // the row's positions are theirs in that order. False for a name that is no field.
  bool scanColumnsBound(std::span<const std::string_view> columns, std::string_view where,
                        std::span<const Param> params, const std::function<void(const Row&)>& row);

  // Whether SQLite's stored CREATE text of the table holds the text (LIKE, so "_" matches any one character).
  bool hasColumn(const std::string& text);
  // ALTER TABLE ... ADD; false when it failed (never throws).
  bool addColumn(const Field& field);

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
  // The bound insert or update of a record in a temporary result set; the text form where it has none.
  bool RunBound(const Record* record, bool update);
  // Gives each row of a select to `row` (see scanBound); `selected` as Row takes it.
  bool Scan(const std::string& sql, std::span<const Param> params, std::span<const Field* const> selected,
            const std::function<void(const Row&)>& row);

  Handle db_;
  std::string name_;
  RecordSet rows_;
};

}  // namespace sql
