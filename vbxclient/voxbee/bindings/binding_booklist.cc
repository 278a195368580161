// Messages of the booklist binding: "JsExt.SyncBookList" refreshes, once per run, the
// word-exercise book catalog (when its version changed) and the three library catalogs from the
// resource host, and fetches again every library file that changed since its items were stored.
#include <memory>
#include <string>

#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/httpclient_libraries.h"

namespace binding_booklist {

namespace {

using runner_rows::Text;

// The word-exercise books when the version on the host differs from the stored one. A stored
// version that is null counts as another one, so the catalog is fetched.
void SyncWordExerciseBooks(const std::string& host) {
  httpclient_wordExVersion check(host);
  if (!check.excuteRequest() || !check.parseResponse()) return;
  const std::string version = check.getVersion();
  if (version.empty()) return;
  sql::Database* db = runner::SysDatabase();
  if (db == nullptr || !db->isOpen()) return;
  sql::Table ext(db->getHandle(), "vbx_system_ext", vbx_system_ext_fields);
  if (!ext.exists() || !ext.open()) return;
  if (ext.recordCount() > 0) {
    const sql::Record* first = ext.getRecord(0);
    if (!runner_rows::IsNull(first, "wordExVerMd5") && Text(first, "wordExVerMd5") == version) return;
  }
  httpclient_wordExBookCatalog catalog(host);
  catalog.setVersion(version);
  if (catalog.excuteRequest() && catalog.parseResponse()) catalog.saveData(true);
}

struct Library {
  std::unique_ptr<library_catalog_request> (*catalog)(const std::string& host);
  const LibraryKind& kind;
  bool (httpclient_libBookXml::*saveItems)(bool clearFirst);
};

template <class Catalog>
std::unique_ptr<library_catalog_request> Make(const std::string& host) {
  return std::make_unique<Catalog>(host);
}

const Library kLibraries[] = {
    {Make<httpclient_listenLibCatalog>, kListenLibrary, &httpclient_libBookXml::saveListenItems},
    {Make<httpclient_lexiconLibCatalog>, kLexiconLibrary, &httpclient_libBookXml::saveLexiconItems},
    {Make<httpclient_grammarLibCatalog>, kGrammarLibrary, &httpclient_libBookXml::saveGrammarItems},
};

// The catalog merged when the host answers (else the stored one serves); then every stored
// library whose file changed is fetched, and marked stored only when its items were saved.
void SyncLibrary(const std::string& host, const Library& library) {
  auto catalog = library.catalog(host);
  if (catalog->excuteRequest() && catalog->parseResponse()) catalog->saveData(false);
  sql::Database* db = runner::SysDatabase();
  if (db == nullptr || !db->isOpen()) return;
  sql::Table rows(db->getHandle(), library.kind.catalogTable, library.kind.catalogFields);
  if (!rows.open()) return;
  for (int i = 0; i < rows.recordCount(); ++i) {
    sql::Record* row = rows.getRecord(i);
    const std::string xml = Text(row, "libXml"), old = Text(row, "libXml_old");
    if (old.empty() || xml == old) continue;
    httpclient_libBookXml file(host);
    file.setParams(static_cast<int>(runner_rows::Int64(row, "libId")), xml);
    if (!file.excuteRequest() || !file.parseResponse() || !(file.*library.saveItems)(false)) continue;
    row->setString("libXml_old", xml);
    rows.updateRecord(row);
  }
}

// Four sections, each skipped once the run is synced and ended alone by an exception; the run
// is synced afterwards whatever happened. Answers [false].
void SyncBookList(VbxRunner&, const bindings::Args&, embed::ListValue&) {
  auto section = [&](auto&& work) {
    if (runner::IsBookListSynced()) return;
    try {
      work(runner::ResourceHost());
    } catch (...) {
    }
  };
  section([&](const std::string& host) { SyncWordExerciseBooks(host); });
  for (const Library& library : kLibraries) section([&](const std::string& host) { SyncLibrary(host, library); });
  runner::SetBookListSynced(true);
}

constexpr dispatch::MessageBinding kMessages[] = {bindings::Row<bindings::kBool, SyncBookList>("SyncBookList")};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_booklist
