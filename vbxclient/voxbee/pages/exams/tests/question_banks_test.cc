// The question-bank item lists and item tests over sys.db rows seeded with sqlite3 and item files
// under unit_zip_dl: grade, tag and use filters, pages of ten, the fragments, the audio states and
// the write-back of the seen audio.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/pages/catalogs/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace {

using page_templates::Rows;
using page_templates::Var;

class Banks : public catalog_test::CatalogTest {
 protected:
  void SetUp() override {
    CatalogTest::SetUp();
    fixtures_ = "exams";
    SetCurUserGradeName("八年级");
  }
  rapidjson::Document Bank(const std::string& page, const std::string& query) {
    return Page("banks.tpl", page, query);
  }
  // The list's rows as "id:content" joined by " | ".
  static std::string Items(const rapidjson::Value& page) {
    std::string out;
    for (const rapidjson::Value& r : Rows(page, "LIBITEM_INFO").GetArray())
      out += (out.empty() ? "" : " | ") + Var(r, "DATA_ITEMID") + ":" + Var(r, "LIBITEM_CONTENT");
    return out;
  }
  static std::string Paging(const rapidjson::Value& page) {
    return Var(page, "CUR_PAGENO") + "," + Var(page, "FILTER_USEDITEM") + "," + Var(page, "CLS_PB") + "," +
           Var(page, "CLS_PN");
  }
  void SeedLexicon();
  // The base64 program's text without its padding, which the query reader would take for a
  // separator.
  static std::string Base64(const std::string& text) {
    return page_templates::RunCommand("printf '%s' '" + text + "' | base64 | tr -d '\\n='");
  }
};

constexpr char kTitle[] = "<div class=\"tagTitle\">[";

// Two libraries of the grade (one holds the scheme), one without libXml_old, one of another grade;
// items 1-11 match, 12 has a changed content file, 13 belongs to an ignored library.
void Banks::SeedLexicon() {
  std::string sql =
      "INSERT INTO vbx_lexiconLibCatalog (libId, gradRange, schemeId, libXml_old, tagScheme) VALUES"
      " (1, 'g7,,g8', 1, 'x', ''), (2, 'g8', 1, 'x', '[{\"name\":\"T\"},{\"name\":\"T@U\"},{\"name\":\"TU\"},"
      "{\"name\":\"T@U@V\"},{\"name\":5}]'), (3, 'g8', 1, '', '[]'), (4, 'g18', 1, 'x', '');";
  const char* tags[] = {"T", "T@U", "TU", "T@U@V", "O", "O", "O", "O", "O", "O", "O"};
  for (int i = 1; i <= 11; ++i)
    sql += "INSERT INTO vbx_lexiconLibItem (_ID, libId, bookId, itemId, itemCnt, itemCnt_old, hitCount, itemTags) VALUES (" +
           std::to_string(i) + ", " + std::to_string(i % 2 + 1) + ", 5, 'i', 'lex/" + std::to_string(i) + ".xml', 'lex/" +
           std::to_string(i) + ".xml', " + std::to_string(i % 3) + ", '" + tags[i - 1] + "');";
  sql += "INSERT INTO vbx_lexiconLibItem (_ID, libId, bookId, itemId, itemCnt, itemCnt_old, hitCount, itemTags) VALUES"
         " (12, 1, 5, 'i', 'lex/12.xml', 'lex/old.xml', 0, 'T'), (13, 3, 5, 'i', 'lex/13.xml', 'lex/13.xml', 0, 'T');";
  SysSql(sql);
}

TEST_F(Banks, ItemListsPagesOfTenByGradeTagAndUse) {
  SeedLexicon();
  struct Case {
    const char* query;
    const char* paging;
    const char* ids;
  } cases[] = {
      {"", "1,0,p_cls_disable,p_cls_enable", "1,2,3,4,5,6,7,8,9,10"},
      {"page=0", "1,0,p_cls_disable,p_cls_enable", "1,2,3,4,5,6,7,8,9,10"},
      {"page=-3", "1,0,p_cls_disable,p_cls_enable", "1,2,3,4,5,6,7,8,9,10"},
      {"page=2", "2,0,p_cls_enable,p_cls_disable", "11"},
      {"filterHasUsed=1", "1,1,p_cls_disable,p_cls_disable", "3,6,9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto page = Bank("lexionlib_list_ifm.tpl", c.query);
    EXPECT_EQ(Paging(page), c.paging);
    std::string ids;
    for (const rapidjson::Value& r : Rows(page, "LIBITEM_INFO").GetArray())
      ids += (ids.empty() ? "" : ",") + Var(r, "DATA_ITEMID");
    EXPECT_EQ(ids, c.ids);
  }
  // A tag takes its sub-tags (T, T@U, T@U@V) but not TU; a tag the scheme lacks narrows nothing.
  auto page = Bank("lexionlib_list_ifm.tpl", "tagName=" + Base64("T"));
  EXPECT_EQ(Var(page, "FILTER_TAGNAME"), Base64("T"));
  EXPECT_EQ(Rows(page, "LIBITEM_INFO").Size(), 3u);
  EXPECT_EQ(Var(Rows(page, "LIBITEM_INFO")[2], "DATA_ITEMID"), "4");
  page = Bank("lexionlib_list_ifm.tpl", "tagName=" + Base64("T@U"));
  EXPECT_EQ(Rows(page, "LIBITEM_INFO").Size(), 2u);
  EXPECT_EQ(Rows(Bank("lexionlib_list_ifm.tpl", "tagName=" + Base64("Z")), "LIBITEM_INFO").Size(), 10u);
  // Exactly ten items: one page.
  SysSql("DELETE FROM vbx_lexiconLibItem WHERE _ID = 11;");
  page = Bank("lexionlib_list_ifm.tpl", "");
  EXPECT_EQ(Paging(page), "1,0,p_cls_disable,p_cls_disable");
  EXPECT_EQ(Rows(page, "LIBITEM_INFO").Size(), 10u);
  // A grade outside the table reads nothing; no library of the grade gives an empty list.
  SetCurUserGradeName("大学");
  page = Bank("lexionlib_list_ifm.tpl", "page=2");
  EXPECT_EQ(Paging(page), "2,0,p_cls_enable,p_cls_disable");
  EXPECT_EQ(Items(page), "");
  SetCurUserGradeName("一年级");
  EXPECT_EQ(Items(Bank("lexionlib_list_ifm.tpl", "")), "");
}

TEST_F(Banks, ItemFragmentsWithLineBreaksAndPictureOptions) {
  SysSql("INSERT INTO vbx_lexiconLibCatalog (libId, gradRange, schemeId, libXml_old) VALUES (1, 'g8', 1, 'x');"
         "INSERT INTO vbx_grammarLibCatalog (libId, gradRange, schemeId, libXml_old) VALUES (1, 'g8', 1, 'x');");
  const std::string item =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><content>第一行\\r\\n二\\n三\n四</content><answer>A\\n</answer>"
      "<options><option><text>data:image/</text><value>A</value></option>"
      "<option><text>data:image/png;base64,\"x</text><value>B</value></option></options></xml>";
  Write("unit_zip_dl/b/1.xml", item);
  Write("unit_zip_dl/b/3.xml", "<xml><content>x</xml>");
  Write("secret.xml", item);
  for (const char* table : {"vbx_lexiconLibItem", "vbx_grammarLibItem"})
    SysSql(std::string("INSERT INTO ") + table +
           " (_ID, libId, bookId, itemId, itemCnt, itemCnt_old, hitCount, itemTags) VALUES"
           " (1, 1, 5, 'i', 'b/1.xml', 'b/1.xml', 0, 'T@U@V'), (2, 1, 5, 'i', 'b/2.xml', 'b/2.xml', 0, 'T'),"
           " (3, 1, 5, 'i', 'b/3.xml', 'b/3.xml', 0, 'T'), (4, 1, 5, 'i', '../secret.xml', '../secret.xml', 0, 'T');");
  const std::string question = "<div class=\"itemTitle\"><pre style=\"margin:0;\">第一行<br>二<br>三\n四</pre></div>";
  const std::string plain_a = "<div class=\"itemOption\"><pre style=\"margin:0;\">data:image/</pre></div>";
  const std::string title = std::string(kTitle) + "T/U/V]</div>";
  // Missing file: the id alone; broken file: the title alone; a name outside unit_zip_dl: missing.
  const std::string rest = std::string(" | 2: | 3:") + kTitle + "T]</div> | 4:";
  EXPECT_EQ(Items(Bank("lexionlib_list_ifm.tpl", "")),
            "1:" + title + question + plain_a +
                "<div class=\"itemOption\"><span>B&nbsp;</span><img style=\"margin:0;\" "
                "src=\"data:image/png;base64,&quot;x\"></img></div>" + rest);
  EXPECT_EQ(Items(Bank("grammarlib_list_ifm.tpl", "")),
            "1:" + title + question + plain_a +
                "<div class=\"itemOption\"><pre style=\"margin:0;\">data:image/png;base64,\"x</pre></div>" + rest);

  // The item tests: the content with <br>, the answer as it stands, the explanation of the
  // grammar bank, the option forms.
  auto page = Bank("pop_grammartest.tpl", "libItemID=1");
  EXPECT_EQ(Var(page, "LIBITEM_ID") + "," + Var(page, "LIB_ID") + "," + Var(page, "BOOK_ID"), "1,1,5");
  EXPECT_EQ(Var(page, "LIBITEM_CONTENT"), "第一行<br>二<br>三\n四");
  EXPECT_EQ(Var(page, "LIBITEM_ANSWER"), "A\\n");
  EXPECT_EQ(Var(page, "LIBITEM_ANSWERTIP"), "(无)");
  ASSERT_EQ(Rows(page, "LIBITEM_OPTION").Size(), 2u);
  EXPECT_EQ(Var(Rows(page, "LIBITEM_OPTION")[1], "LIBITEM_TEXT"), "data:image/png;base64,\"x");
  page = Bank("pop_lexiontest.tpl", "libItemID=1");
  EXPECT_EQ(Var(Rows(page, "LIBITEM_OPTION")[0], "LIBITEM_TEXT"), "<pre style=\"margin:0;\">data:image/</pre>");
  EXPECT_EQ(Var(Rows(page, "LIBITEM_OPTION")[1], "LIBITEM_TEXT"),
            "<span>B&nbsp;</span><img style=\"margin:0;\" src=\"data:image/png;base64,&quot;x\"></img>");
  EXPECT_EQ(Var(Rows(page, "LIBITEM_OPTION")[1], "LIBITEM_VALUE"), "B");
  EXPECT_EQ(Var(page, "LIBITEM_ANSWERTIP"), "");
  // A content file outside unit_zip_dl is not opened; no item: the id alone.
  page = Bank("pop_grammartest.tpl", "libItemID=4");
  EXPECT_EQ(Var(page, "LIB_ID") + "|" + Var(page, "LIBITEM_CONTENT") + "|" + Var(page, "LIBITEM_ANSWERTIP"), "1||");
  page = Bank("pop_grammartest.tpl", "libItemID=x");
  EXPECT_EQ(Var(page, "LIBITEM_ID") + "|" + Var(page, "LIB_ID"), "0|");
  EXPECT_EQ(Rows(page, "LIBITEM_OPTION").Size(), 0u);
}

TEST_F(Banks, ItemAudioStatesAndTheOneWriteBack) {
  SetServerUrl("http://res.example/");
  SysSql("CREATE TABLE updates (id INTEGER);"
         "CREATE TRIGGER lex_update AFTER UPDATE ON vbx_lexiconLibItem BEGIN INSERT INTO updates VALUES (new._ID); END;"
         "INSERT INTO vbx_lexiconLibItem (_ID, libId, bookId, itemId, itemMp3, itemMp3_old) VALUES"
         " (1, 2, 5, 'i', 'res/a/w1.MP3', ''), (2, 2, 5, 'i', 'res/a/new.mp3', 'res/a/old.mp3'), (3, 2, 5, 'i', '', ''),"
         " (4, 2, 5, 'i', 'res/a/..', ''), (5, 2, 5, 'i', 'res/a/abc', '');"
         "INSERT INTO vbx_listenLibItem (_ID, libId, bookId, itemId, itemMp3, itemMp3_old) VALUES (3, 2, 5, 'i', '', '');");
  Write("unit_zip_dl/LexiconLib/2/5/mp3/w1.wav", "RIFF");
  Write("unit_zip_dl/LexiconLib/2/5/mp3/old.wav", "RIFF");
  Write("unit_zip_dl/LexiconLib/2/5/mp3/abc", "RIFF");
  auto audio = [&](const char* page_name, int id) {
    const auto page = Bank(page_name, "libItemID=" + std::to_string(id));
    return Var(page, "MP3_DOWNLOADURL") + " " + Var(page, "MP3_PLAYURL") + " " + Var(page, "MP3_FILE_STATUS");
  };
  // The local copy seen for the first time: written back once; a second render writes nothing.
  EXPECT_EQ(audio("pop_lexiontest.tpl", 1),
            "http://res.example/res/a/w1.MP3 ../unit_zip_dl/LexiconLib/2/5/mp3/w1.wav 1");
  EXPECT_EQ(SysSelect("SELECT itemMp3_old FROM vbx_lexiconLibItem WHERE _ID = 1; SELECT count(*) FROM updates;"),
            "res/a/w1.MP3\n1\n");
  EXPECT_EQ(audio("pop_lexiontest.tpl", 1),
            "http://res.example/res/a/w1.MP3 ../unit_zip_dl/LexiconLib/2/5/mp3/w1.wav 1");
  EXPECT_EQ(SysSelect("SELECT count(*) FROM updates;"), "1\n");
  // A changed audio without its copy: 0, the old name kept.
  EXPECT_EQ(audio("pop_lexiontest.tpl", 2),
            "http://res.example/res/a/new.mp3 ../unit_zip_dl/LexiconLib/2/5/mp3/new.wav 0");
  EXPECT_EQ(SysSelect("SELECT itemMp3_old FROM vbx_lexiconLibItem WHERE _ID = 2;"), "res/a/old.mp3\n");
  // No audio: empty addresses in the vocabulary bank, the bare ones in the listening bank; a name
  // that names the folder itself is no copy; a name without ".mp3" is used unchanged.
  EXPECT_EQ(audio("pop_lexiontest.tpl", 3), "  0");
  EXPECT_EQ(audio("pop_listentest.tpl", 3), "http://res.example/ ../unit_zip_dl/ListenLib/2/5/mp3/ 0");
  EXPECT_EQ(audio("pop_lexiontest.tpl", 4), "http://res.example/res/a/.. ../unit_zip_dl/LexiconLib/2/5/mp3/.. 0");
  EXPECT_EQ(audio("pop_lexiontest.tpl", 5), "http://res.example/res/a/abc ../unit_zip_dl/LexiconLib/2/5/mp3/abc 1");
  EXPECT_EQ(SysSelect("SELECT count(*) FROM updates;"), "2\n");
}

// The download address is the resource host and the item's audio with one "/" between them.
TEST_F(Banks, ItemAudioDownloadAddressHasOneSlash) {
  SysSql("INSERT INTO vbx_lexiconLibItem (_ID, libId, bookId, itemId, itemMp3, itemMp3_old) VALUES"
         " (1, 2, 5, 'i', 'res/a/w1.mp3', ''), (2, 2, 5, 'i', '/res/a/w1.mp3', '');");
  const struct {
    const char* host;
    int item;
    const char* address;
  } cases[] = {
      {"http://res.example", 1, "http://res.example/res/a/w1.mp3"},
      {"http://res.example/", 1, "http://res.example/res/a/w1.mp3"},
      {"http://res.example", 2, "http://res.example/res/a/w1.mp3"},
      {"http://res.example/", 2, "http://res.example/res/a/w1.mp3"},
  };
  for (const auto& c : cases) {
    SetServerUrl(c.host);
    EXPECT_EQ(Var(Bank("pop_lexiontest.tpl", "libItemID=" + std::to_string(c.item)), "MP3_DOWNLOADURL"), c.address)
        << c.host << " " << c.item;
  }
}

// Content files and audio copies named in Chinese by the service's rows are found on disk.
TEST_F(Banks, ItemFilesNamedInChinese) {
  SysSql("INSERT INTO vbx_grammarLibCatalog (libId, gradRange, schemeId, libXml_old) VALUES (1, 'g8', 1, 'x');"
         "INSERT INTO vbx_grammarLibItem (_ID, libId, bookId, itemId, itemCnt, itemCnt_old, hitCount, itemTags) VALUES"
         " (1, 1, 5, 'i', '题库/一.xml', '题库/一.xml', 0, 'T');"
         "INSERT INTO vbx_lexiconLibItem (_ID, libId, bookId, itemId, itemMp3, itemMp3_old) VALUES"
         " (1, 2, 5, 'i', 'res/a/读音.mp3', '');");
  Write("unit_zip_dl/题库/一.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><content>内容</content></xml>");
  Write("unit_zip_dl/LexiconLib/2/5/mp3/读音.wav", "RIFF");
  EXPECT_EQ(Var(Bank("pop_grammartest.tpl", "libItemID=1"), "LIBITEM_CONTENT"), "内容");
  EXPECT_EQ(Var(Bank("pop_lexiontest.tpl", "libItemID=1"), "MP3_FILE_STATUS"), "1");
}

TEST_F(Banks, TagTreesShareNodesWithThePathBefore) {
  SysSql("INSERT INTO vbx_grammarLibCatalog (libId, gradRange, schemeId, libXml_old, tagScheme) VALUES"
         " (1, 'g7', 1, 'x', '[{\"name\":\"X\"}]'), (2, 'g8', 1, 'x', ''), (3, 'g8', 1, 'x', '[{\"name\":\"Y\"}]');");
  std::string deep;
  for (int i = 0; i < 101; ++i) deep += (i ? "@" : "") + std::string("L") + std::to_string(i);
  struct Case {
    const char* scheme;
    std::string nodes;
  } cases[] = {
      {R"([{"name":"T"},{"name":"T@U"},{"name":"T@V"},{"name":"W"}])",
       R"([{"id":1,"pId":0,"name":"T","tagName":"T"},{"id":2,"pId":1,"name":"U","tagName":"T@U"},)"
       R"({"id":3,"pId":1,"name":"V","tagName":"T@V"},{"id":4,"pId":0,"name":"W","tagName":"W"}])"},
      {R"([{"name":"T@U"},{"name":"T@V"}])",
       R"([{"id":1,"pId":0,"name":"T","tagName":"T"},{"id":2,"pId":1,"name":"U","tagName":"T@U"},)"
       R"({"id":3,"pId":1,"name":"V","tagName":"T@V"}])"},
      {R"([{"name":"T"},{"name":"W"},{"name":"T@U"},{"name":"T@U"},{"name":7}])",
       R"([{"id":1,"pId":0,"name":"T","tagName":"T"},{"id":2,"pId":0,"name":"W","tagName":"W"},)"
       R"({"id":3,"pId":0,"name":"T","tagName":"T"},{"id":4,"pId":3,"name":"U","tagName":"T@U"}])"},
      {R"({"name":"T"})", "[]"},
      {"", "[]"},  // the first library of the grade has no scheme: the third one is not looked at
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    SysSql("UPDATE vbx_grammarLibCatalog SET tagScheme = '" + std::string(c.scheme) + "' WHERE libId = 2;");
    const auto page = Bank("grammarlib_list.tpl", "");
    EXPECT_EQ(Var(page, "JSON_ZNODES"), "JSON_ZNODES_213");
    const std::string text = codepage::AnsiToUtf8(runner::HtmlTemplateData("JSON_ZNODES_213"));
    EXPECT_EQ(text, c.nodes);
    EXPECT_EQ(page_templates::PythonCompact(text), text);
  }
  // A path of 101 levels: nodes for its first 100.
  SysSql("UPDATE vbx_grammarLibCatalog SET tagScheme = '[{\"name\":\"" + deep + "\"}]' WHERE libId = 2;");
  Bank("grammarlib_list.tpl", "");
  rapidjson::Document nodes;
  nodes.Parse(codepage::AnsiToUtf8(runner::HtmlTemplateData("JSON_ZNODES_213")).c_str());
  ASSERT_TRUE(nodes.IsArray());
  ASSERT_EQ(nodes.Size(), 100u);
  EXPECT_EQ(std::string(nodes[99]["name"].GetString()), "L99");
  EXPECT_EQ(nodes[99]["pId"].GetInt(), 99);
  // A grade outside the table: "[]" all the same.
  SetCurUserGradeName("");
  runner::SetHtmlTemplateData("JSON_ZNODES_213", "x");
  EXPECT_EQ(Var(Bank("lexionlib_list.tpl", ""), "JSON_ZNODES"), "JSON_ZNODES_213");
  EXPECT_EQ(runner::HtmlTemplateData("JSON_ZNODES_213"), "[]");
}

}  // namespace
