/*
 * Checks the parts of the sql layer that work without an open database: the text helpers, values,
 * times, field definitions, field sets and records. Most tests walk a table of cases and compare
 * the result with literal text, so the exact SQL wording, spacing and number format are part of
 * what is held fixed. Values carry their content as text, fields describe columns, a field set
 * numbers those fields, and a record joins the two into insert and update statements. The time
 * test changes the time zone of the whole process and sets it to UTC before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>

#include "vbxclient/voxbee/db/sql.h"

namespace {

// A null s gives a null value, which the cases below tell apart from an empty string: the first
// becomes the literal null, the second two quotes.
sql::Value Text(const char* s, int type = 0) {
  sql::Value v;
  v.setValue(s, type);
  return v;
}

TEST(SqlHelpers, IntToStrEscapeAndTrim) {
  EXPECT_EQ(sql::intToStr(0), "0");
  EXPECT_EQ(sql::intToStr(-5), "-5");
  // The smallest 64-bit integer has no positive counterpart, so a conversion that negates first
  // and then prints digits would overflow here.
  EXPECT_EQ(sql::intToStr(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(sql::escapeQuotes("it's"), "it''s");
  // Each quote is doubled on its own, so two quotes become four, and a pair that looks escaped
  // already is not left alone.
  EXPECT_EQ(sql::escapeQuotes("''"), "''''");
  EXPECT_EQ(sql::escapeQuotes("x'; DROP TABLE vbx_resultlist; --"), "x''; DROP TABLE vbx_resultlist; --");

  struct Case {
    std::string in, left, right, both;
  } cases[] = {
      {" \t\n\v\f\rab c\r\n ", "ab c\r\n ", " \t\n\v\f\rab c", "ab c"},
      {"", "", "", ""},
      {"   ", "", "", ""},
      // 0xA0 and other high bytes are never white space (GBK text keeps its bytes).
      {"\xA0\xA1x\xA0", "\xA0\xA1x\xA0", "\xA0\xA1x\xA0", "\xA0\xA1x\xA0"},
  };
  for (const Case& c : cases) {
    // The trim functions change their argument in place, so each one gets its own copy of the
    // input.
    std::string l = c.in, r = c.in, b = c.in;
    sql::trimLeft(l);
    sql::trimRight(r);
    sql::trim(b);
    EXPECT_EQ(l, c.left);
    EXPECT_EQ(r, c.right);
    EXPECT_EQ(b, c.both);
  }
}

TEST(SqlValue, NewValueIsNullAndSettersKeepType) {
  sql::Value v;
  EXPECT_TRUE(v.isNull());
  EXPECT_EQ(v.asString(), "");
  EXPECT_EQ(v.getType(), 0);
  v.setString("x");
  EXPECT_FALSE(v.isNull());
  v.setNull();
  EXPECT_TRUE(v.isNull());
  EXPECT_EQ(v.asString(), "");

  sql::Value t = Text("0", sql::type_time);
  // setString replaces the text and keeps the type given at construction, so the value still
  // formats as a time afterwards.
  t.setString("3600");
  EXPECT_EQ(t.getType(), sql::type_time);
  // The literal follows the column type passed in and not the value's own type, so a time goes
  // into SQL as its raw seconds.
  EXPECT_EQ(t.toSql(sql::type_int), "3600");
  EXPECT_NE(t.asString(), "3600");  // the formatted time text
}

TEST(SqlValue, Setters) {
  // One value is reused for all cases, so each setter must replace whatever the one before it left
  // behind.
  sql::Value v;
  struct Case {
    // Lambdas without captures convert to plain function pointers, which lets the table hold
    // setter calls as data. Doubles are written with eight decimals and rounded: -85.123456789
    // ends in 12345679.
    void (*set)(sql::Value&);
    const char* text;
  } cases[] = {
      {[](sql::Value& x) { x.setDouble(2); }, "2.00000000"},
      {[](sql::Value& x) { x.setDouble(0.5); }, "0.50000000"},
      {[](sql::Value& x) { x.setDouble(-85.123456789); }, "-85.12345679"},
      {[](sql::Value& x) { x.setDouble(1e20); }, "100000000000000000000.00000000"},
      {[](sql::Value& x) { x.setInteger(-5); }, "-5"},
      {[](sql::Value& x) { x.setBool(true); }, "1"},
      {[](sql::Value& x) { x.setBool(false); }, "0"},
  };
  for (const Case& c : cases) {
    c.set(v);
    EXPECT_EQ(v.asString(), c.text);
    EXPECT_FALSE(v.isNull());
  }
}

// Number readers take the longest numeric start of the text and ignore the rest: "2.5x" reads as 2
// and as 2.5, and "- 7" as 0 because the space ends the number. Integers out of range stop at the
// nearest 64-bit limit and do not wrap.
TEST(SqlValue, Readers) {
  struct Case {
    const char* text;  // null for a null value
    int64_t asInt;
    double asDouble;
    // Only the text "1" reads as true here; "true" and "2" do not, so a flag has to be stored the
    // way setBool writes it.
    bool asBool;
  } cases[] = {
      {"1", 1, 1.0, true},
      {"0", 0, 0.0, false},
      {"true", 0, 0.0, false},
      {"2", 2, 2.0, false},
      {"", 0, 0.0, false},
      {nullptr, 0, 0.0, false},
      {"12abc", 12, 12.0, false},
      {"2.5x", 2, 2.5, false},
      {"  -42", -42, -42.0, false},
      {"+7", 7, 7.0, false},
      {"- 7", 0, 0.0, false},
      {"99999999999999999999", std::numeric_limits<int64_t>::max(), 1e20, false},
      {"-99999999999999999999", std::numeric_limits<int64_t>::min(), -1e20, false},
  };
  for (const Case& c : cases) {
    sql::Value v = Text(c.text);
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(v.asInteger(), c.asInt);
    // Compares within a few units of the last place, since 1e20 and the like come from parsed
    // text.
    EXPECT_DOUBLE_EQ(v.asDouble(), c.asDouble);
    EXPECT_EQ(v.asBool(), c.asBool);
  }
}

// A numeric column gets a bare literal only when the entire text is a plain number. Anything else,
// such as "1e5", "1." or "0 OR 1=1", is quoted with its inner quotes doubled, so it stays one
// string and cannot become part of the statement.
TEST(SqlValue, ToSqlLiterals) {
  struct Case {
    const char* text;
    int columnType;
    const char* literal;
  } cases[] = {
      {nullptr, sql::type_text, "null"},
      {nullptr, sql::type_int, "null"},
      {"", sql::type_text, "''"},
      {"", sql::type_int, "''"},
      {"it's", sql::type_text, "'it''s'"},
      {"12", sql::type_text, "'12'"},
      {"12", sql::type_int, "12"},
      {"-5", sql::type_int, "-5"},
      {"0.50000000", sql::type_float, "0.50000000"},
      {"1.", sql::type_float, "'1.'"},
      {"1e5", sql::type_float, "'1e5'"},
      {"12abc", sql::type_int, "'12abc'"},
      {"0 OR 1=1", sql::type_int, "'0 OR 1=1'"},
      {"x'; DROP TABLE t; --", sql::type_int, "'x''; DROP TABLE t; --'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    EXPECT_EQ(Text(c.text).toSql(c.columnType), c.literal);
  }
}

TEST(SqlTime, FormatsLocalTimeInCLocale) {
  setenv("TZ", "UTC", 1);
  // The C library reads TZ again only on tzset, so each change of the variable needs this call
  // after it.
  tzset();
  // 14:07 on Tuesday 5 March 2019 UTC.
  EXPECT_EQ(sql::Time(1551794820).asString(), "05-03-2019 14:07, Tue");
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  // Shanghai is eight hours ahead of UTC, so the moment printed as 14:07 above reads 22:07.
  EXPECT_EQ(sql::Time(1551794820).format("%H:%M"), "22:07");
  // A format whose result is this long gives an empty string, not a cut-off one.
  EXPECT_EQ(sql::Time(0).format(std::string(200, 'x').c_str()), "");
  EXPECT_EQ(Text("1551794820", sql::type_time).asString(), "05-03-2019 22:07, Tue");
  // The zone belongs to the process, so without this later tests would run in Shanghai time.
  setenv("TZ", "UTC", 1);
  tzset();
}

// The array is handed over without a length, so the end marker is what stops the reading: five
// entries make four columns.
const sql::Field kTaskRemark[] = {
    sql::Field(sql::FIELD_KEY),
    sql::Field("taskId", sql::type_int, sql::flag_not_null),
    sql::Field("content", sql::type_text),
    sql::Field("createTime", sql::type_text),
    sql::Field(sql::DEFINITION_END),
};

// Bool and time columns are stored as INTEGER. An unknown type number such as 9 leaves the bare
// name, and PRIMARY KEY comes before NOT NULL when both flags are set.
TEST(SqlField, DefinitionsAndTypeWords) {
  struct Case {
    sql::Field field;
    const char* definition;
  } cases[] = {
      {sql::Field(sql::FIELD_KEY), "_ID INTEGER PRIMARY KEY"},
      {sql::Field("username", sql::type_text, sql::flag_not_null), "username TEXT NOT NULL"},
      {sql::Field("a", sql::type_bool), "a INTEGER"},
      {sql::Field("t", sql::type_time), "t INTEGER"},
      {sql::Field("f", sql::type_float), "f REAL"},
      {sql::Field("bare", 9), "bare"},
      {sql::Field("both", sql::type_int, sql::flag_not_null | sql::flag_primary_key), "both INTEGER PRIMARY KEY NOT NULL"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.field.getDefinition(), c.definition);
  sql::Field end(sql::DEFINITION_END);
  EXPECT_TRUE(end.isEndingField());
  EXPECT_EQ(end.getName(), "");
  EXPECT_EQ(end.getIndex(), -1);
  EXPECT_TRUE(sql::Field(sql::FIELD_KEY).isKeyIdField());
}

TEST(SqlFieldSet, NumbersFieldsAndListsThem) {
  sql::FieldSet fs(kTaskRemark);
  ASSERT_EQ(fs.count(), 4);
  EXPECT_EQ(fs.getByName("_ID")->getIndex(), 0);
  EXPECT_EQ(fs.getByName("createTime")->getIndex(), 3);
  EXPECT_EQ(fs.getByName("createtime"), nullptr);  // exact letter case
  // Valid numbers run from 0 to count() - 1, here 0 to 3; the values on either side give null.
  EXPECT_EQ(fs.getByIndex(-1), nullptr);
  EXPECT_EQ(fs.getByIndex(4), nullptr);
  EXPECT_EQ(fs.nameList(), "_ID, taskId, content, createTime");
  EXPECT_EQ(fs.definitionList(), "_ID INTEGER PRIMARY KEY, taskId INTEGER NOT NULL, content TEXT, createTime TEXT");
  // A copy needs fields of its own: if it shared them with its source, the lookups after the
  // source is replaced would read freed or emptied data.
  auto copy = std::make_unique<sql::FieldSet>(fs);
  fs = sql::FieldSet();  // the copy outlives its original
  EXPECT_EQ(fs.count(), 0);
  EXPECT_EQ(copy->getByName("content")->getIndex(), 2);
  EXPECT_EQ(copy->nameList(), "_ID, taskId, content, createTime");
  EXPECT_EQ(sql::FieldSet().count(), 0);
}

TEST(SqlRecord, StatementsAndLookups) {
  sql::FieldSet fs(kTaskRemark);
  sql::Record r(&fs);
  ASSERT_EQ(r.count(), 4);
  r.setInteger("taskId", 7);
  r.setString("content", "a'b");
  // Columns never set stay null. A null _ID in the insert makes SQLite assign the key, because the
  // column is an INTEGER PRIMARY KEY.
  EXPECT_EQ(r.toSqlInsert("vbx_taskremark"),
            "insert into vbx_taskremark (_ID, taskId, content, createTime) values (null, 7, 'a''b', null)");
  // In SQL nothing equals null, so updating a record that has no key yet matches no row.
  EXPECT_EQ(r.toSqlUpdate("vbx_taskremark"),
            "update vbx_taskremark set taskId=7, content='a''b', createTime=null where _ID = null");
  // Column 0 is _ID; setting it changes only the where clause, as the key is not in the set list.
  r.setInteger(0, 12);
  EXPECT_EQ(r.toSqlUpdate("vbx_taskremark"),
            "update vbx_taskremark set taskId=7, content='a''b', createTime=null where _ID = 12");
  EXPECT_EQ(r.getKeyIdValue()->asInteger(), 12);

  EXPECT_EQ(r.getValue("missing"), nullptr);
  EXPECT_EQ(r.getValue(4), nullptr);
  EXPECT_EQ(r.getValue(-1), nullptr);
  // Reading an unknown name gives null, but writing to one throws, so a misspelt column cannot
  // lose data silently.
  try {
    r.setString("missing", "x");
    FAIL() << "no exception";
  } catch (sql::Exception e) {
    EXPECT_EQ(e.msg(), "Record::fieldByName: field 'missing' not found");
  }
  // By number it is different: a write outside the range is dropped without an exception.
  r.setString(9, "ignored");
  EXPECT_EQ(r.getValue("content")->asString(), "a'b");

  // A field set without a key column updates every row.
  const sql::Field noKey[] = {sql::Field("a", sql::type_int), sql::Field(sql::DEFINITION_END)};
  sql::FieldSet fsNoKey(noKey);
  sql::Record r2(&fsNoKey);
  r2.setInteger("a", 1);
  EXPECT_EQ(r2.toSqlUpdate("t"), "update t set a=1");
  // With no key column there is no key value either, so a caller has to test this pointer before
  // using it.
  EXPECT_EQ(r2.getKeyIdValue(), nullptr);
}

}  // namespace
