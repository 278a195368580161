#include <gtest/gtest.h>

#include <set>

#include "vbxclient/voxbee/pages/load_error_page.h"
#include "vbxclient/voxbee/pages/page_handler.h"
#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/pages/tests/test_folder.h"

namespace {

using Map = std::map<std::string, std::string>;

TEST(ParseQueryString, SplitsWithoutDecoding) {
  struct Case {
    const char* query;
    Map expected;
  } cases[] = {
      {"", {}},
      {"a=1&&b=2", {{"a", "1"}, {"b", "2"}}},
      {"a=", {}},
      {"=1", {}},
      {"a=b=c", {}},
      {"a==b", {{"a", "b"}}},
      {"a=1&a=2", {{"a", "1"}}},
      {"k=QUJD==", {{"k", "QUJD"}}},
      {"unitId=12&unitType=3&unitId=99", {{"unitId", "12"}, {"unitType", "3"}}},
      {"x=%41+b&y", {{"x", "%41+b"}}},
      {"&&&", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PageHandler::ParseQueryString(c.query), c.expected) << c.query;
}

TEST(PageFactory, NamesMapToTheirClasses) {
  struct Row {
    const char* file;
    const char* cls;
  } rows[] = {
#include "vbxclient/voxbee/pages/tests/page_names.inc"
  };
  EXPECT_EQ(std::size(rows), 192u + 28u);
  std::set<std::string_view> classes;
  for (const Row& r : rows) {
    const PageClass* c = FindPageClass(r.file);
    ASSERT_TRUE(c) << r.file;
    EXPECT_EQ(c->name, r.cls) << r.file;
    classes.insert(c->name);
  }
  EXPECT_EQ(classes.size(), 135u);
  EXPECT_EQ(PageClasses().size(), 135u);
  struct Edge {
    const char* file;
    const char* cls;
  } edges[] = {
      {"pop_dubbingExt_ifm.tpl", "PopDubbingExtIfmPage"},
      {"pop_dubbing_ifm.tpl", "PopDubbingIfmPage"},
      {"pop_kydslistenspeakexamtestEx_level2.tpl", "PopListenSpeakExamTestLevel2Page"},
      {"pop_zuoyelistenspeakexamtest_level2.tpl", "PopListenSpeakExamTestLevel2Page"},
      {"pop_kydsshowrecord.tpl", "PopDubbingWatchPage"},
      {"load_error_sso.tpl", "LoadErrorPage"},
  };
  for (const Edge& e : edges) EXPECT_EQ(FindPageClass(e.file)->name, e.cls) << e.file;
  for (const char* unknown : {"MAIN_CENTER.tpl", "main_center.TPL", "index.tpl", "main_center.tpl ", ""})
    EXPECT_FALSE(FindPageClass(unknown)) << unknown;
}

TEST(PageFactory, CreatesOnlyForExistingFilesOfAvailableClasses) {
  TestFolder dir("factory");
  dir.Write("web/load_error.tpl", "x");
  const std::string later = PageNotAvailableYet();
  if (!later.empty()) dir.Write("web/" + later, "x");
  dir.Write("web/index.tpl", "x");
  const path::FsPath folder = path::FsPath::FromSystem(dir.fs());
  // Mixed separators of a GBK name reach the same file.
  auto handler = CreatePageHandler(path::Join(folder, "\\web/load_error.tpl"));
  ASSERT_TRUE(handler);
  EXPECT_TRUE(dynamic_cast<LoadErrorPage*>(handler.get()));
  EXPECT_EQ(handler->template_path, dir.fs() + "/web/load_error.tpl");
  EXPECT_FALSE(CreatePageHandler(path::Join(folder, "web/load_error_sso.tpl")));  // missing file
  EXPECT_FALSE(CreatePageHandler(path::Join(folder, "web/index.tpl")));           // no class
  // A class whose page is not available yet gives no handler: the server serves an empty page.
  if (later.empty()) return;
  EXPECT_FALSE(FindPageClass(later)->make);
  EXPECT_FALSE(CreatePageHandler(path::Join(folder, {"web", later})));
  EXPECT_EQ(RenderPageHandler(path::Join(folder, {"web", later}), ""), "");
}

TEST(LoadErrorPage, DecodesTheQuery) {
  TestFolder dir("loaderror");
  dir.Write("web/load_error.tpl", "[<TMPL_VAR FAILED_URL>|<TMPL_VAR ERROR_CODE>|<TMPL_VAR ERROR_TEXT>]");
  const path::FsPath tpl = path::FsPath::FromSystem(dir.fs() + "/web/load_error.tpl");
  struct Case {
    const char* query;
    const char* page;
  } cases[] = {
      {"failedUrl=aHR0cDovL3dlYmFwcHMv&errorCode=-105&errorText=dGltZW91dA==", "[http://webapps/|-105|timeout]"},
      {"failedUrl=YWI", "[ab||]"},
      {"", "[||]"},
      // Decoding stops at the first character outside the alphabet.
      {"failedUrl=YWJj*YWJj&errorCode=x", "[abc|x|]"},
  };
  for (const Case& c : cases) EXPECT_EQ(RenderPageHandler(tpl, c.query), c.page) << c.query;
}

}  // namespace
