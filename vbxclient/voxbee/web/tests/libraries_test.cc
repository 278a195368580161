// Resource libraries and word-exercise books from the double's resource host: the XML fixtures
// checked by xmllint, the sys.db rows read back by sqlite3, and broken files that change nothing.
#include <filesystem>
#include <fstream>

#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/tests/runner_files.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/httpclient_libraries.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"
#include "vbxclient/voxbee/web/tests/service_request_env.h"

namespace {

using school_service::Failure;
using ::testing::ElementsAre;

namespace fs = std::filesystem;

class LibraryTest : public ServiceRequestTest {
 protected:
  void SetUp() override {
    ServiceRequestTest::SetUp();
    // The login's object-storage host, written as the service sends it: without a trailing "/".
    runner::SetOssInfo("id", "key", "bucket", Base() + "oss");
    ASSERT_TRUE(runner::SysDatabase()->isOpen());
  }
  std::string Host() { return runner::ResourceHost(); }
  std::string SysDb() const { return app_dir_ + "/sys.db"; }
  std::vector<std::string> Rows(const std::string& sql) { return outside::Sqlite(SysDb(), sql); }
  void Sql(const std::string& sql) { outside::Sqlite(SysDb(), sql); }
  std::string Folder(const std::string& kind, int libId) {
    return app_dir_ + "/unit_zip_dl/" + kind + "/" + std::to_string(libId);
  }
  void MakeFolder(const std::string& folder) {
    fs::create_directories(folder);
    std::ofstream(folder + "/item.json") << "{}";
  }
  template <typename R>
  bool Fetch(R& r) {
    return r.excuteRequest() && r.parseResponse();
  }
};

TEST_F(LibraryTest, TheFixturesAreWellFormedXml) {
  for (const auto& [path, body] : service_.fixture().replies) {
    if (path.rfind("oss/", 0) != 0) continue;
    SCOPED_TRACE(path);
    const std::string file = app_dir_ + "/fixture.xml";
    std::ofstream(file, std::ios::binary) << body;
    EXPECT_EQ(outside::Run("xmllint --noout '" + file + "' 2>&1 && echo well-formed"), "well-formed\n");
  }
}

TEST_F(LibraryTest, AddressAndPathAreJoinedWithOneSlash) {
  struct {
    const char* base;
    const char* path;
    const char* url;
  } cases[] = {{"http://h/", "/GrammarLib/x", "http://h/GrammarLib/x"}, {"http://h", "/GrammarLib/x", "http://h/GrammarLib/x"},
               {"http://h/", "GrammarLib/x", "http://h/GrammarLib/x"},  {"http://h", "GrammarLib/x", "http://h/GrammarLib/x"},
               {"http://h/a?b=1", "", "http://h/a?b=1"},                {"", "/x", "/x"}};
  for (const auto& c : cases) EXPECT_EQ(JoinUrl(c.base, c.path), c.url) << c.base << " + " << c.path;
  httpclient_grammarLibCatalog slash(Base() + "oss/");
  httpclient_grammarLibCatalog bare(Base() + "oss");
  EXPECT_EQ(slash.getUrl(), Base() + "oss/GrammarLib/libCatalog.xml");
  EXPECT_EQ(bare.getUrl(), slash.getUrl());
}

TEST_F(LibraryTest, CatalogsInsertUpdateAndRemoveLibraries) {
  Sql("INSERT INTO vbx_grammarLibCatalog (libId, libName, schemeId, libXml, libXml_old) VALUES "
      "(12, 'old', 0, '/GrammarLib/12/lib.xml', '/GrammarLib/12/lib.xml'), (13, 'gone', 0, 'x', 'x'), "
      "(14, 'gone too', 0, 'y', '')");
  Sql("INSERT INTO vbx_grammarLibItem (libId, bookId, itemId, hitCount) VALUES (13, 1, 'a', 1), (12, 1, 'b', 2), "
      "(14, 1, 'c', 3)");
  MakeFolder(Folder("GrammarLib", 13));
  MakeFolder(Folder("LexiconLib", 13));
  httpclient_grammarLibCatalog grammar(Host());
  ASSERT_TRUE(Fetch(grammar));
  EXPECT_TRUE(grammar.isSuccess());
  ASSERT_TRUE(grammar.saveData(false));
  const std::string scheme =
      R"([{"name":"tense","alias":[{"alia":"past"},{"alia":"now & \"then\""}]},{"name":"noun"},)"
      R"({"name":"verb","alias":[]}])";
  EXPECT_THAT(Rows("SELECT libId, libName, gradRange, schemeId, libXml, libZip, quote(libXml_old), tagScheme "
                   "FROM vbx_grammarLibCatalog ORDER BY libId"),
              ElementsAre("11|Grammar A|g3,g4|1|/GrammarLib/11/lib.xml|/GrammarLib/11.zip|''|" + scheme,
                          "12|Grammar B2| 007|1|/GrammarLib/12/lib2.xml|/GrammarLib/12b.zip|'/GrammarLib/12/lib.xml'|" +
                              scheme));
  EXPECT_FALSE(outside::NormalJson(scheme).empty());
  EXPECT_THAT(Rows("SELECT libId, itemId FROM vbx_grammarLibItem"), ElementsAre("12|b"));
  EXPECT_FALSE(fs::exists(Folder("GrammarLib", 13)));
  EXPECT_TRUE(fs::exists(Folder("LexiconLib", 13)));
  // A scheme id without its scheme stores no scheme; the other kinds go to their own tables.
  httpclient_lexiconLibCatalog lexicon(Host());
  ASSERT_TRUE(Fetch(lexicon));
  ASSERT_TRUE(lexicon.saveData(false));
  EXPECT_THAT(Rows("SELECT libId, libName, quote(tagScheme), quote(libZip) FROM vbx_lexiconLibCatalog"),
              ElementsAre("21|\xE8\xAF\x8D\xE6\xB1\x87|''|''"));
  httpclient_listenLibCatalog listen(Host());
  ASSERT_TRUE(Fetch(listen));
  ASSERT_TRUE(listen.saveData(false));
  EXPECT_THAT(Rows("SELECT libId, libXml FROM vbx_listenLibCatalog"), ElementsAre("31|/ListenLib/31.xml"));
  // clearFirst: every library inserted again with an empty libXml_old; the items stay.
  httpclient_grammarLibCatalog again(Host());
  ASSERT_TRUE(Fetch(again));
  ASSERT_TRUE(again.saveData(true));
  EXPECT_THAT(Rows("SELECT libId, quote(libXml_old) FROM vbx_grammarLibCatalog ORDER BY libId"),
              ElementsAre("11|''", "12|''"));
  EXPECT_THAT(Rows("SELECT libId, itemId FROM vbx_grammarLibItem"), ElementsAre("12|b"));
}

// A folder the system names with characters GBK lacks and, beside it, the folder its GBK text
// would name: the runner of the second removes a vanished library's folder there only.
TEST_F(LibraryTest, AVanishedLibraryOfTheLookalikeFolderIsRemovedThereOnly) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(app_dir_);
  for (const fs::path& folder : folders) MakeFolder((folder / "unit_zip_dl" / "GrammarLib" / "13").string());
  fs::create_directories(folders[1] / "temp");
  ASSERT_FALSE(path::FromSystemFolder(folders[0].string()).empty());  // the folder another runner holds
  instance_->SetAppFolder(path::FsPath::FromSystem(folders[1].string()));
  Sql("INSERT INTO vbx_grammarLibCatalog (libId, libName, schemeId, libXml, libXml_old) VALUES (13, 'gone', 0, 'x', "
      "'x')");
  httpclient_grammarLibCatalog grammar(Host());
  ASSERT_TRUE(Fetch(grammar));
  ASSERT_TRUE(grammar.saveData(false));
  EXPECT_THAT(Rows("SELECT libId FROM vbx_grammarLibCatalog WHERE libId = 13"), ElementsAre());
  EXPECT_FALSE(fs::exists(folders[1] / "unit_zip_dl" / "GrammarLib" / "13"));
  EXPECT_TRUE(fs::exists(folders[0] / "unit_zip_dl" / "GrammarLib" / "13" / "item.json"));
}

TEST_F(LibraryTest, BrokenCatalogsChangeNothing) {
  expect_no_problems_ = true;
  Sql("INSERT INTO vbx_grammarLibCatalog (libId, libName, schemeId, libXml, libXml_old) VALUES (13, 'kept', 0, 'x', 'x')");
  Sql("INSERT INTO vbx_grammarLibItem (libId, bookId, itemId) VALUES (13, 1, 'a')");
  MakeFolder(Folder("GrammarLib", 13));
  const auto catalog = Rows("SELECT * FROM vbx_grammarLibCatalog");
  struct {
    Failure failure;
    bool parses;
  } cases[] = {{Failure::kBrokenXml, false},     {Failure::kXmlWithoutLibrary, true}, {Failure::kWrongCode, false},
               {Failure::kHttp500Html, false},   {Failure::kMalformedJson, false},    {Failure::kUnauthorized, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failure));
    service_.SetFailure("oss/", c.failure);
    httpclient_grammarLibCatalog r(Host());
    ASSERT_TRUE(r.excuteRequest());
    EXPECT_EQ(r.parseResponse(), c.parses);
    EXPECT_EQ(r.isSuccess(), c.parses);
    r.saveData(false);
    EXPECT_EQ(Rows("SELECT * FROM vbx_grammarLibCatalog"), catalog);
    EXPECT_THAT(Rows("SELECT count(*) FROM vbx_grammarLibItem"), ElementsAre("1"));
    EXPECT_TRUE(fs::exists(Folder("GrammarLib", 13)));
  }
  // A catalog without any library is refused; one never parsed is too.
  service_.SetFailure("oss/", Failure::kXmlWithoutLibrary);
  httpclient_grammarLibCatalog empty(Host());
  ASSERT_TRUE(Fetch(empty));
  EXPECT_FALSE(empty.saveData(false));
  httpclient_grammarLibCatalog unparsed(Host());
  EXPECT_FALSE(unparsed.saveData(false));
  // A table missing a column of the new rows: the whole save (deletions too) is rolled back.
  service_.SetFailure("oss/", Failure::kNone);
  Sql("DROP TABLE vbx_listenLibCatalog; CREATE TABLE vbx_listenLibCatalog (_ID INTEGER PRIMARY KEY, libId INTEGER, "
      "libName TEXT); INSERT INTO vbx_listenLibCatalog (libId, libName) VALUES (33, 'kept'), (34, 'kept too')");
  httpclient_listenLibCatalog old(Host());
  ASSERT_TRUE(Fetch(old));
  EXPECT_FALSE(old.saveData(false));
  EXPECT_THAT(Rows("SELECT libId, libName FROM vbx_listenLibCatalog"), ElementsAre("33|kept", "34|kept too"));
}

TEST_F(LibraryTest, ItemRefreshesKeepDownloadsAndHitCounts) {
  Sql("INSERT INTO vbx_grammarLibItem (libId, bookId, bookName, itemId, itemCnt, itemMp3, itemCnt_old, itemMp3_old, "
      "hitCount, itemTags) VALUES "
      "(11, 2, 'old', 'b', '/g/2/b.json', '/g/2/b.mp3', '/g/2/b.json', '/g/2/b.mp3', 7, 'x'), "
      "(11, 2, 'old', 'gone', 'g', 'g', 'g', 'g', 1, ''), (11, 1, 'Book One', 'x', 'x', 'x', 'x', 'x', 2, ''), "
      "(12, 2, 'other', 'b', 'o', 'o', 'o', 'o', 5, '')");
  const auto kept = Rows("SELECT _ID FROM vbx_grammarLibItem WHERE itemId = 'b' ORDER BY _ID");
  httpclient_libBookXml r(Host());
  r.setParams(11, "/GrammarLib/11/lib.xml");
  EXPECT_EQ(r.getUrl(), Base() + "oss/GrammarLib/11/lib.xml");
  ASSERT_TRUE(Fetch(r));
  ASSERT_TRUE(r.saveGrammarItems(false));
  EXPECT_THAT(Rows("SELECT libId, bookId, bookName, itemId, itemCnt, itemMp3, quote(itemCnt_old), quote(itemMp3_old), "
                   "hitCount, itemTags FROM vbx_grammarLibItem ORDER BY _ID"),
              ElementsAre("11|2|Book Two|b|/g/2/b2.json|/g/2/b2.mp3|'/g/2/b.json'|'/g/2/b.mp3'|7|noun@x",
                          "12|2|other|b|o|o|'o'|'o'|5|", "11|2|Book Two|a|/g/2/a.json|/g/2/a.mp3|''|''|0|"));
  EXPECT_EQ(Rows("SELECT _ID FROM vbx_grammarLibItem WHERE itemId = 'b' ORDER BY _ID"), kept);
  // clearFirst empties the kind's whole table first.
  httpclient_libBookXml fresh(Host());
  fresh.setParams(11, "/GrammarLib/11/lib.xml");
  ASSERT_TRUE(Fetch(fresh));
  ASSERT_TRUE(fresh.saveGrammarItems(true));
  EXPECT_THAT(Rows("SELECT itemId, quote(itemCnt_old), hitCount FROM vbx_grammarLibItem ORDER BY itemId"),
              ElementsAre("a|''|0", "b|''|0"));
  // A broken file is not parsed and not saved; a failed write keeps every row.
  service_.SetFailure("oss/", Failure::kBrokenXml);
  httpclient_libBookXml broken(Host());
  broken.setParams(11, "/GrammarLib/11/lib.xml");
  ASSERT_TRUE(broken.excuteRequest());
  EXPECT_FALSE(broken.parseResponse());
  EXPECT_FALSE(broken.saveGrammarItems(false));
  service_.SetFailure("oss/", Failure::kNone);
  Sql("DROP TABLE vbx_listenLibItem; CREATE TABLE vbx_listenLibItem (_ID INTEGER PRIMARY KEY, libId INTEGER, "
      "bookId INTEGER, itemId TEXT); INSERT INTO vbx_listenLibItem (libId, bookId, itemId) VALUES (11, 9, 'old')");
  httpclient_libBookXml listen(Host());
  listen.setParams(11, "/GrammarLib/11/lib.xml");
  ASSERT_TRUE(Fetch(listen));
  EXPECT_FALSE(listen.saveListenItems(true));
  EXPECT_THAT(Rows("SELECT libId, bookId, itemId FROM vbx_listenLibItem"), ElementsAre("11|9|old"));
}

TEST_F(LibraryTest, WordExerciseBooksReplaceTheCatalogAndThenStoreTheVersion) {
  Sql("INSERT INTO vbx_wordExBookCatalog (bookId, bookName) VALUES (9, 'old version')");
  httpclient_wordExVersion version(Host());
  ASSERT_TRUE(Fetch(version));
  ASSERT_EQ(version.getVersion(), "v7f3");
  httpclient_wordExBookCatalog books(Host());
  books.setVersion(version.getVersion());
  EXPECT_EQ(books.getUrl(), Base() + "oss/WordExLib/bookCatalog@v7f3.xml");
  ASSERT_TRUE(Fetch(books));
  ASSERT_TRUE(books.saveData(true));
  const std::string lessons =
      R"([{"lessonNo":1,"lessonName":"Animals","unitList":[{"unitNo":1,"unitName":"Cats & dogs","zipFile":"5/1/1.zip"},)"
      R"({"unitNo":2,"unitName":"Birds","zipFile":"5/1/2.zip"}]},{"lessonNo":2,"lessonName":"Food \"yum\"","unitList":[]}])";
  EXPECT_THAT(Rows("SELECT bookId, bookName, lessonList FROM vbx_wordExBookCatalog ORDER BY _ID"),
              ElementsAre("5|Words 5|" + lessons, "6|Words 6 again|[]"));
  EXPECT_FALSE(outside::NormalJson(lessons).empty());
  EXPECT_THAT(Rows("SELECT wordExVerMd5 FROM vbx_system_ext"), ElementsAre("v7f3"));
  // An empty version parses but names nothing; a file without a version does not parse.
  service_.SetReplyBody("oss/", "<xml><version/></xml>");
  httpclient_wordExVersion empty(Host());
  ASSERT_TRUE(Fetch(empty));
  EXPECT_EQ(empty.getVersion(), "");
  service_.SetReplyBody("oss/", "<xml><other>v</other></xml>");
  httpclient_wordExVersion none(Host());
  ASSERT_TRUE(none.excuteRequest());
  EXPECT_FALSE(none.parseResponse());
  // A catalog that cannot be written keeps the old books and the old version.
  service_.SetReplyBody("oss/", "<xml><book><bookId>7</bookId></book></xml>");
  Sql("DROP TABLE vbx_wordExBookCatalog; CREATE TABLE vbx_wordExBookCatalog (_ID INTEGER PRIMARY KEY, bookId INTEGER, "
      "bookName TEXT); INSERT INTO vbx_wordExBookCatalog (bookId, bookName) VALUES (5, 'kept')");
  httpclient_wordExBookCatalog failing(Host());
  failing.setVersion("v8");
  ASSERT_TRUE(Fetch(failing));
  EXPECT_FALSE(failing.saveData(true));
  EXPECT_THAT(Rows("SELECT bookId, bookName FROM vbx_wordExBookCatalog"), ElementsAre("5|kept"));
  EXPECT_THAT(Rows("SELECT wordExVerMd5 FROM vbx_system_ext"), ElementsAre("v7f3"));
}

}  // namespace
