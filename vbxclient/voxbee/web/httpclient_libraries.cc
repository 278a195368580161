#include "vbxclient/voxbee/web/httpclient_libraries.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/table_writer.h"

const LibraryKind kGrammarLibrary{"GrammarLib", "vbx_grammarLibCatalog", vbx_grammarLibCatalog_fields,
                                  "vbx_grammarLibItem", vbx_grammarLibItem_fields};
const LibraryKind kLexiconLibrary{"LexiconLib", "vbx_lexiconLibCatalog", vbx_lexiconLibCatalog_fields,
                                  "vbx_lexiconLibItem", vbx_lexiconLibItem_fields};
const LibraryKind kListenLibrary{"ListenLib", "vbx_listenLibCatalog", vbx_listenLibCatalog_fields,
                                 "vbx_listenLibItem", vbx_listenLibItem_fields};

namespace {

using Alloc = rapidjson::Document::AllocatorType;

std::string Text(pugi::xml_node node, const char* name) { return node.child(name).child_value(); }
int Int(pugi::xml_node node, const char* name) { return table_writer::DigitsToInt32(Text(node, name)); }

rapidjson::Value JsonText(const std::string& text, Alloc& a) {
  return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), a);
}

sql::Database* SysDatabase() {
  sql::Database* db = runner::SysDatabase();
  return db != nullptr && db->isOpen() ? db : nullptr;
}

// "in(1,2,3)" of the ids.
template <typename Ids>
std::string InList(const Ids& ids) {
  std::string list;
  for (auto id : ids) list += (list.empty() ? "" : ",") + std::to_string(id);
  return "in(" + list + ")";
}

// Runs the writes in one transaction: true when they and the commit succeeded; a failed write
// or a database exception rolls everything back.
template <typename F>
bool InTransaction(sql::Database* db, F&& writes) {
  sql::Transaction transaction(db);
  if (!transaction.active()) return false;
  try {
    if (!writes()) {
      transaction.rollback();
      return false;
    }
  } catch (const sql::Exception&) {
    transaction.rollback();
    return false;
  }
  return transaction.commit();
}

struct CatalogEntry {
  int libId = 0;
  std::string libName, gradRange;
  int schemeId = 0;
  std::string libXml, libZip;
};

void FillCatalogRow(sql::Record& row, const CatalogEntry& e, const std::string& scheme) {
  row.setString("libName", e.libName);
  row.setString("gradRange", e.gradRange);
  row.setInteger("schemeId", e.schemeId);
  row.setString("libXml", e.libXml);
  row.setString("libZip", e.libZip);
  row.setString("tagScheme", scheme);
}

struct ItemEntry {
  std::string itemCnt, itemMp3, itemTags;
  bool stored = false;
};

struct BookEntry {
  std::string bookName;
  std::map<std::string, ItemEntry> items;
};

void FillItemRow(sql::Record& row, const BookEntry& book, const ItemEntry& item) {
  row.setString("bookName", book.bookName);
  row.setString("itemCnt", item.itemCnt);
  row.setString("itemMp3", item.itemMp3);
  row.setString("itemTags", item.itemTags);
}

}  // namespace

bool xml_service_request::parseResponse() {
  document.reset();
  const std::string& text = getResponse();
  parsed = static_cast<bool>(document.load_buffer(text.data(), text.size()));
  return parsed && root();
}

bool xml_service_request::isSuccess() { return (parsed || parseResponse()) && root(); }

void library_catalog_request::TagNodeToJson(pugi::xml_node tag, rapidjson::Value& object, Alloc& a) {
  object.AddMember("name", JsonText(Text(tag, "name"), a), a);
  pugi::xml_node alias = tag.child("alias");
  if (!alias) return;
  rapidjson::Value list(rapidjson::kArrayType);
  for (pugi::xml_node alia : alias.children("alia")) {
    rapidjson::Value entry(rapidjson::kObjectType);
    entry.AddMember("alia", JsonText(alia.child_value(), a), a);
    list.PushBack(entry, a);
  }
  object.AddMember("alias", list, a);
}

bool library_catalog_request::saveData(bool clearFirst) {
  if (!parsed) return false;
  pugi::xml_node xml = root();
  if (!xml) return true;
  std::map<int, std::string> schemes;
  for (pugi::xml_node scheme : xml.children("tagsScheme")) {
    rapidjson::Document tags;
    tags.SetArray();
    for (pugi::xml_node tag : scheme.children("tag")) {
      rapidjson::Value object(rapidjson::kObjectType);
      TagNodeToJson(tag, object, tags.GetAllocator());
      tags.PushBack(object, tags.GetAllocator());
    }
    schemes[Int(scheme, "schemeId")] = CompactJson(tags);
  }
  std::map<int, CatalogEntry> libraries;
  for (pugi::xml_node lib : xml.children("library")) {
    CatalogEntry e{Int(lib, "libId"), Text(lib, "libName"), Text(lib, "gradRange"), Int(lib, "schemeId"),
                   Text(lib, "libXml"), Text(lib, "libZip")};
    libraries[e.libId] = e;
  }
  // A catalog without libraries is a broken file, not the end of every library.
  if (libraries.empty()) return false;
  sql::Database* db = SysDatabase();
  if (db == nullptr) return true;
  auto schemeOf = [&](int schemeId) {
    auto it = schemes.find(schemeId);
    return it == schemes.end() ? std::string() : it->second;
  };
  std::vector<int> vanished;
  const bool saved = InTransaction(db, [&] {
    sql::Table catalog(db->getHandle(), kind.catalogTable, kind.catalogFields);
    if (clearFirst && !catalog.truncate()) return false;
    if (!catalog.open()) return false;
    std::set<int> updated;
    for (int i = 0; i < catalog.recordCount(); ++i) {
      sql::Record* row = catalog.getRecord(i);
      const int libId = runner_rows::Int32(row, "libId");
      auto it = libraries.find(libId);
      if (it == libraries.end()) {
        vanished.push_back(libId);
        continue;
      }
      FillCatalogRow(*row, it->second, schemeOf(it->second.schemeId));
      if (!catalog.updateRecord(row)) return false;
      updated.insert(libId);
    }
    for (const auto& [libId, entry] : libraries) {
      if (updated.count(libId)) continue;
      sql::Record row(catalog.fields());
      row.setInteger("libId", libId);
      FillCatalogRow(row, entry, schemeOf(entry.schemeId));
      row.setString("libXml_old", "");
      if (!catalog.addRecord(&row)) return false;
    }
    if (vanished.empty()) return true;
    const std::string where = "libId " + InList(vanished);
    sql::Table items(db->getHandle(), kind.itemTable, kind.itemFields);
    return catalog.deleteRecords(where) && items.deleteRecords(where);
  });
  if (!saved) return false;
  for (int libId : vanished) {
    const path::FsPath folder = path::Join(runner::AppFolder(), {"unit_zip_dl", kind.folder, std::to_string(libId)});
    if (DirectoryExists(folder)) DeleteFolder(folder);
  }
  return true;
}

void httpclient_libBookXml::setParams(int libId, const std::string& libXml) {
  this->libId = libId;
  this->libXml = libXml;
}

std::string httpclient_libBookXml::getUrl() { return JoinUrl(baseUrl, libXml); }

bool httpclient_libBookXml::saveItems(const LibraryKind& kind, bool clearFirst) {
  if (!parsed) return false;
  pugi::xml_node xml = root();
  if (!xml) return true;
  const int fileLibId = Int(xml, "libId");
  std::map<int, BookEntry> books;
  for (pugi::xml_node node : xml.children("book")) {
    BookEntry book;
    book.bookName = Text(node, "bookName");
    for (pugi::xml_node item : node.child("list").children("item")) {
      // Tags without empty pieces: no leading, trailing or doubled "@".
      std::string tags;
      for (const std::string& tag : SplitString(Text(item, "itemTags"), "@", false))
        tags += (tags.empty() ? "" : "@") + tag;
      book.items[Text(item, "itemId")] = ItemEntry{Text(item, "itemCnt"), Text(item, "itemMp3"), tags};
    }
    books[Int(node, "bookId")] = std::move(book);
  }
  sql::Database* db = SysDatabase();
  if (db == nullptr) return true;
  return InTransaction(db, [&] {
    sql::Table table(db->getHandle(), kind.itemTable, sql::StaticFields(kind.itemFields));
    if (clearFirst && !table.truncate()) return false;
    const sql::Param selected[] = {static_cast<int64_t>(fileLibId)};
    if (!table.openBound("libId == ?", selected)) return false;
    std::vector<int64_t> stale;
    for (int i = 0; i < table.recordCount(); ++i) {
      sql::Record* row = table.getRecord(i);
      auto book = books.find(runner_rows::Int32(row, "bookId"));
      ItemEntry* item = nullptr;
      if (book != books.end()) {
        auto found = book->second.items.find(runner_rows::Text(row, "itemId"));
        if (found != book->second.items.end()) item = &found->second;
      }
      if (item == nullptr) {
        stale.push_back(runner_rows::Int64(row, "_ID"));
        continue;
      }
      FillItemRow(*row, book->second, *item);
      if (!table.updateRecordBound(row)) return false;
      item->stored = true;
    }
    for (auto& [bookId, book] : books) {
      for (auto& [itemId, item] : book.items) {
        if (item.stored) continue;
        sql::Record row(table.fields());
        row.setInteger("libId", libId);
        row.setInteger("bookId", bookId);
        row.setString("itemId", itemId);
        FillItemRow(row, book, item);
        row.setString("itemCnt_old", "");
        row.setString("itemMp3_old", "");
        row.setInteger("hitCount", 0);
        if (!table.addRecordBound(&row)) return false;
        item.stored = true;
      }
    }
    return stale.empty() || table.deleteRecords("_ID " + InList(stale));
  });
}

bool httpclient_wordExVersion::parseResponse() {
  return xml_service_request::parseResponse() && root().child("version");
}

std::string httpclient_wordExBookCatalog::getUrl() {
  return JoinUrl(baseUrl, "/WordExLib/bookCatalog@" + version + ".xml");
}

bool httpclient_wordExBookCatalog::saveData(bool clearFirst) {
  if (!parsed) return false;
  pugi::xml_node xml = root();
  if (!xml) return true;
  sql::Database* db = SysDatabase();
  if (db == nullptr) return true;
  const bool saved = InTransaction(db, [&] {
    sql::Table books(db->getHandle(), "vbx_wordExBookCatalog", vbx_wordExBookCatalog_fields);
    if (clearFirst && !books.truncate()) return false;
    for (pugi::xml_node book : xml.children("book")) {
      rapidjson::Document lessons;
      lessons.SetArray();
      Alloc& a = lessons.GetAllocator();
      for (pugi::xml_node lesson : book.child("lessonList").children("lesson")) {
        rapidjson::Value l(rapidjson::kObjectType);
        l.AddMember("lessonNo", Int(lesson, "lessonNo"), a);
        l.AddMember("lessonName", JsonText(Text(lesson, "lessonName"), a), a);
        rapidjson::Value units(rapidjson::kArrayType);
        for (pugi::xml_node unit : lesson.child("unitList").children("unit")) {
          rapidjson::Value u(rapidjson::kObjectType);
          u.AddMember("unitNo", Int(unit, "unitNo"), a);
          u.AddMember("unitName", JsonText(Text(unit, "unitName"), a), a);
          u.AddMember("zipFile", JsonText(Text(unit, "zipFile"), a), a);
          units.PushBack(u, a);
        }
        l.AddMember("unitList", units, a);
        lessons.PushBack(l, a);
      }
      const int bookId = Int(book, "bookId");
      if (!books.open("bookId == " + std::to_string(bookId))) return false;
      const bool found = books.recordCount() > 0;
      sql::Record fresh(books.fields());
      sql::Record* row = found ? books.getTopRecord() : &fresh;
      row->setInteger("bookId", bookId);
      row->setString("bookName", Text(book, "bookName"));
      row->setString("lessonList", CompactJson(lessons));
      if (!(found ? books.updateRecord(row) : books.addRecord(row))) return false;
    }
    return true;
  });
  if (!saved) return false;
  // The version only after its books are in.
  try {
    sql::Table ext(db->getHandle(), "vbx_system_ext", vbx_system_ext_fields);
    if (!ext.exists() || !ext.open()) return true;
    sql::Record fresh(ext.fields());
    const bool found = ext.recordCount() > 0;
    sql::Record* row = found ? ext.getTopRecord() : &fresh;
    row->setString("wordExVerMd5", version);
    return found ? ext.updateRecord(row) : ext.addRecord(row);
  } catch (const sql::Exception&) {
    return false;
  }
}
