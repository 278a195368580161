// "JsExt.SyncBookList" against the resource host of the school-service double: the word-exercise
// books when the version changed (a null stored version too), the three library catalogs merged
// and every changed library file fetched again; once per run.
#include <string>

#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace {

class BookListTest : public CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    runner::SetOssInfo("id", "key", "bucket", Base() + "oss");
    // Grammar 11 holds the items of an older file; lexicon 21 those of a file the host lacks.
    runner_test::Exec(SysDbFile(),
                      "INSERT INTO vbx_system_ext (wordExVerMd5) VALUES (NULL);"
                      "INSERT INTO vbx_grammarLibCatalog (libId, schemeId, libXml, libXml_old) VALUES "
                      "(11, 1, '/GrammarLib/11/old.xml', '/GrammarLib/11/old.xml');"
                      "INSERT INTO vbx_lexiconLibCatalog (libId, schemeId, libXml, libXml_old) VALUES "
                      "(21, 0, '/LexiconLib/old.xml', '/LexiconLib/old.xml')");
  }
  bool SyncBookList() { return SendBool(binding_booklist::Messages(), "JsExt.SyncBookList#b"); }
  std::string Paths() {
    std::string out;
    for (const auto& r : service_.Requests()) out += (out.empty() ? "" : " ") + r.path;
    return out;
  }
};

TEST_F(BookListTest, ChangedCatalogsAndLibraryFilesAreFetchedOncePerRun) {
  EXPECT_FALSE(SyncBookList());
  EXPECT_EQ(Paths(),
            "oss/WordExLib/version.xml oss/WordExLib/bookCatalog@v7f3.xml oss/ListenLib/libCatalog.xml "
            "oss/LexiconLib/libCatalog.xml oss/LexiconLib/21.xml oss/GrammarLib/libCatalog.xml "
            "oss/GrammarLib/11/lib.xml");
  EXPECT_EQ(Column(SysDbFile(), "SELECT bookId FROM vbx_wordExBookCatalog ORDER BY bookId"), "5 6");
  EXPECT_EQ(Column(SysDbFile(), "SELECT wordExVerMd5 FROM vbx_system_ext"), "v7f3");
  // The fetched file is stored; the one the host lacks keeps its old name, so the next run retries.
  EXPECT_EQ(Column(SysDbFile(), "SELECT libId || '|' || libXml_old FROM vbx_grammarLibCatalog ORDER BY libId"),
            "11|/GrammarLib/11/lib.xml 12|");
  EXPECT_EQ(Column(SysDbFile(), "SELECT itemId FROM vbx_grammarLibItem WHERE libId = 11 ORDER BY itemId"), "a b");
  EXPECT_EQ(Column(SysDbFile(), "SELECT libXml || '|' || libXml_old FROM vbx_lexiconLibCatalog"),
            "/LexiconLib/21.xml|/LexiconLib/old.xml");
  EXPECT_TRUE(runner::IsBookListSynced());

  service_.ClearRequests();
  EXPECT_FALSE(SyncBookList());
  EXPECT_EQ(Paths(), "");
}

// A current version asks for no book catalog; a host that answers nothing keeps every table,
// and the run still counts as synced.
TEST_F(BookListTest, CurrentVersionAndAMissingHost) {
  runner_test::Exec(SysDbFile(), "UPDATE vbx_system_ext SET wordExVerMd5 = 'v7f3'");
  EXPECT_FALSE(SyncBookList());
  EXPECT_EQ(service_.RequestsTo("oss/WordExLib/bookCatalog@v7f3.xml").size(), 0u);

  runner::SetBookListSynced(false);
  runner_test::Exec(SysDbFile(), "UPDATE vbx_system_ext SET wordExVerMd5 = 'v1';"
                                 "UPDATE vbx_lexiconLibCatalog SET libXml_old = 'x'");
  runner::SetOssInfo("id", "key", "bucket", Base() + "gone");
  service_.ClearRequests();
  expect_no_problems_ = false;
  EXPECT_FALSE(SyncBookList());
  EXPECT_EQ(service_.Requests().size(), 5u);
  EXPECT_EQ(Column(SysDbFile(), "SELECT wordExVerMd5 FROM vbx_system_ext"), "v1");
  EXPECT_EQ(Column(SysDbFile(), "SELECT libXml_old FROM vbx_lexiconLibCatalog"), "x");
  EXPECT_TRUE(runner::IsBookListSynced());
}

}  // namespace
