// The user's four current books: the textbook in vbx_user, the word-exercise, phonics and exercise
// books in vbx_user_ext ("sys.db"), and the rules that tie the textbook and the word-exercise book.
#include <initializer_list>
#include <string>

#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/db/schema/user_books_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"

namespace {

using runner_rows::Int32;
using runner_rows::IsNull;
using runner_rows::OpenFirst;
using runner_rows::UserWhere;

struct Selection {
  const char* table;
  const sql::Field* fields;
  const char* id_column;
};

const Selection kTextbook{"vbx_user", vbx_user_fields, "curBookId"};
const Selection kWordEx{"vbx_user_ext", vbx_user_ext_fields, "curBookExtId"};
const Selection kPhonics{"vbx_user_ext", vbx_user_ext_fields, "curBookPhonicsId"};
const Selection kExercise{"vbx_user_ext", vbx_user_ext_fields, "curBookExerciseId"};

struct TextOut {
  const char* column;
  std::string* out;
};

struct TextIn {
  const char* column;
  const std::string* value;
};

// The selected id of the user's row (0 without a row or when NULL); each text column that is not
// NULL is copied into its out text, the others keep what the caller passed.
int ReadSelection(VbxRunner& runner, const Selection& s, std::initializer_list<TextOut> texts = {}) {
  try {
    sql::Database* db = runner.GetSysDatabase();
    if (!db->isOpen()) return 0;
    sql::Table table(db->getHandle(), s.table, s.fields);
    sql::Record* row = OpenFirst(table, UserWhere(runner.GetUserId()));
    if (row == nullptr) return 0;
    for (const TextOut& t : texts) {
      if (!IsNull(row, t.column)) *t.out = runner_rows::Text(row, t.column);
    }
    return Int32(row, s.id_column);
  } catch (const sql::Exception&) {
    return 0;
  }
}

// Stores the id and texts in the user's row; false when there is no row. Throws sql::Exception.
bool WriteSelection(VbxRunner& runner, const Selection& s, int id, std::initializer_list<TextIn> texts) {
  sql::Database* db = runner.GetSysDatabase();
  if (!db->isOpen()) return false;
  sql::Table table(db->getHandle(), s.table, s.fields);
  sql::Record* row = OpenFirst(table, UserWhere(runner.GetUserId()));
  if (row == nullptr) return false;
  row->setInteger(s.id_column, id);
  for (const TextIn& t : texts) row->setString(t.column, *t.value);
  table.updateRecord(row);
  return true;
}

// Whether the word-exercise catalog lists the book. Throws sql::Exception.
bool IsWordExBook(VbxRunner& runner, int book_id) {
  sql::Database* db = runner.GetSysDatabase();
  if (!db->isOpen()) return false;
  sql::Table table(db->getHandle(), "vbx_wordExBookCatalog", vbx_wordExBookCatalog_fields);
  return OpenFirst(table, "bookId == " + sql::intToStr(book_id)) != nullptr;
}

// Stores the textbook; a book that the word-exercise catalog lists becomes the word-exercise book too.
bool SetTextbook(VbxRunner& runner, int book_id, std::initializer_list<TextIn> texts) {
  try {
    if (!WriteSelection(runner, kTextbook, book_id, texts)) return false;
    if (IsWordExBook(runner, book_id)) runner.SetUserCurBookExtId(book_id);
    return true;
  } catch (const sql::Exception&) {
    return false;
  }
}

// Stores the word-exercise book; while no textbook is chosen it becomes the textbook too.
bool SetWordExBook(VbxRunner& runner, int book_id, const std::string* book_name) {
  try {
    bool stored = book_name != nullptr ? WriteSelection(runner, kWordEx, book_id, {{"curBookNameExt", book_name}})
                                       : WriteSelection(runner, kWordEx, book_id, {});
    if (!stored) return false;
    sql::Database* db = runner.GetSysDatabase();
    sql::Table table(db->getHandle(), kTextbook.table, kTextbook.fields);
    sql::Record* row = OpenFirst(table, UserWhere(runner.GetUserId()));
    if (row != nullptr && (IsNull(row, "curBookId") || Int32(row, "curBookId") <= 0)) {
      row->setInteger("curBookId", book_id);
      if (book_name != nullptr) row->setString("curBookName", *book_name);
      table.updateRecord(row);
    }
    return true;
  } catch (const sql::Exception&) {
    return false;
  }
}

bool SetSelection(VbxRunner& runner, const Selection& s, int book_id, std::initializer_list<TextIn> texts) {
  try {
    return WriteSelection(runner, s, book_id, texts);
  } catch (const sql::Exception&) {
    return false;
  }
}

}  // namespace

int VbxRunner::GetUserCurBook() { return ReadSelection(*this, kTextbook); }

std::string VbxRunner::GetUserCurBookName() {
  std::string name;
  ReadSelection(*this, kTextbook, {{"curBookName", &name}});
  return name;
}

bool VbxRunner::SetUserCurBook(int book_id, const std::string& book_name) {
  return SetTextbook(*this, book_id, {{"curBookName", &book_name}});
}

bool VbxRunner::SetUserCurBookId(int book_id) { return SetTextbook(*this, book_id, {}); }

// The stored word-exercise book while the user's textbook catalog lists it undeleted; otherwise the
// textbook when the word-exercise catalog lists it; otherwise 0.
int VbxRunner::GetUserCurBookExt() {
  int textbook = GetUserCurBook();
  int word_ex = ReadSelection(*this, kWordEx);
  try {
    sql::Database* db = GetUserDatabase();
    bool listed = false;
    if (db->isOpen()) {
      sql::Table table(db->getHandle(), "vbx_bookcatalog", vbx_bookcatalog_fields);
      listed = OpenFirst(table, "bookId == " + sql::intToStr(word_ex) + " AND isDel <> 1") != nullptr;
    }
    if (!listed) word_ex = 0;
  } catch (const sql::Exception&) {
    word_ex = 0;
  }
  if (word_ex == 0 && textbook > 0) {
    try {
      if (IsWordExBook(*this, textbook)) return textbook;
    } catch (const sql::Exception&) {
    }
  }
  return word_ex;
}

int VbxRunner::GetUserCurBookNameExt(std::string& book_name) {
  return ReadSelection(*this, kWordEx, {{"curBookNameExt", &book_name}});
}

bool VbxRunner::SetUserCurBookExt(int book_id, const std::string& book_name) {
  return SetWordExBook(*this, book_id, &book_name);
}

bool VbxRunner::SetUserCurBookExtId(int book_id) { return SetWordExBook(*this, book_id, nullptr); }

int VbxRunner::GetUserCurBookPhonics() { return ReadSelection(*this, kPhonics); }

int VbxRunner::GetUserCurBookPhonicsInfo(std::string& book_name, std::string& pic_url) {
  return ReadSelection(*this, kPhonics, {{"curBookPhonicsName", &book_name}, {"curBookPhonicsPicUrl", &pic_url}});
}

bool VbxRunner::SetUserCurBookPhonics(int book_id, const std::string& book_name, const std::string& pic_url) {
  return SetSelection(*this, kPhonics, book_id,
                      {{"curBookPhonicsName", &book_name}, {"curBookPhonicsPicUrl", &pic_url}});
}

bool VbxRunner::SetUserCurBookPhonicsId(int book_id) { return SetSelection(*this, kPhonics, book_id, {}); }

int VbxRunner::GetUserCurBookExercise() { return ReadSelection(*this, kExercise); }

int VbxRunner::GetUserCurBookExerciseName(std::string& book_name) {
  return ReadSelection(*this, kExercise, {{"curBookExerciseName", &book_name}});
}

bool VbxRunner::SetUserCurBookExercise(int book_id, const std::string& book_name) {
  return SetSelection(*this, kExercise, book_id, {{"curBookExerciseName", &book_name}});
}

bool VbxRunner::SetUserCurBookExerciseId(int book_id) { return SetSelection(*this, kExercise, book_id, {}); }
