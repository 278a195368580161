#include <gtest/gtest.h>

#include "vbxclient/voxbee/dispatch/query_params.h"
#include "vbxclient/voxbee/dispatch/tests/page_fixture.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

using page_fixture::LoggedQuery;
using Lines = std::vector<std::string>;

const std::string kCanceled = "fail:-1:The query has been canceled";

class QueryTest : public page_fixture::PageTest {
 protected:
  void SetUp() override {
    runner_.SetHtmlTemplateData("k1", "stored \xd6\xd0");  // GBK for U+4E2D
    StartBrowser();
  }
  VbxRunner runner_;
};

TEST_F(QueryTest, AcceptsOnlyFramesOfOurPages) {
  struct Case {
    const char* url;
    bool answered;
  } cases[] = {
      {"http://webapps/web/index.html", true},
      {"vbxapp://webapps/web/index.html", true},
      {"http://webapps/", true},
      {"http://other/index.html?u=http://webapps/", false},
      {"file:///tmp/index.html", false},
      {"http://webapps.example/index.html", false},
      {"HTTP://WEBAPPS/web/index.html", false},
      {"vbxapp://other/web/index.html", false},
  };
  for (const Case& c : cases) {
    Navigate(c.url);
    EXPECT_EQ(RunLogged(LoggedQuery("json.getHtmlTemplate", "'k1'")),
              Lines{c.answered ? "ok:stored \xe4\xb8\xad" : kCanceled})
        << c.url;
  }
}

TEST_F(QueryTest, TheFrameThatAsksDecides) {
  Navigate("http://other/index.html");
  int64_t ours = embed::headless::AddFrame(browser_, "ours", "vbxapp://webapps/web/child.html", "var log = [];");
  ASSERT_NE(ours, 0);
  EXPECT_EQ(RunLogged(LoggedQuery("json.getHtmlTemplate", "'k1'"), ours), Lines{"ok:stored \xe4\xb8\xad"});
  EXPECT_EQ(RunLogged(LoggedQuery("json.getHtmlTemplate", "'k1'")), Lines{kCanceled});

  Navigate("http://webapps/web/index.html");
  int64_t foreign = embed::headless::AddFrame(browser_, "ad", "http://ads.example/x.html", "var log = [];");
  ASSERT_NE(foreign, 0);
  EXPECT_EQ(RunLogged(LoggedQuery("json.getHtmlTemplate", "'k1'"), foreign), Lines{kCanceled});
}

// Every catalogued name has its branch now; names match exactly.
TEST_F(QueryTest, UnknownNamesAreCanceled) {
  for (const char* name : {"Window.minimize", "Check.NetOnline ", "", "Nope", "score.AddIntegration"})
    EXPECT_EQ(RunLogged("log = [];" + LoggedQuery(name, "")), Lines{kCanceled}) << name;
}

TEST_F(QueryTest, TheAnswerArrivesAfterTheCallReturns) {
  EXPECT_EQ(RunLogged("var id = vbxQuery({request: 'json.getHtmlTemplate', parameters: 'k1',"
                      " onSuccess: function(r) { log.push('answer ' + r); }});"
                      "log.push('returned ' + id);"),
            (Lines{"returned 1", "answer stored \xe4\xb8\xad"}));
}

TEST_F(QueryTest, RendererSideArgumentErrorsThrowTheirTextsAndSendNothing) {
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"vbxQuery()", "Invalid arguments; expecting a single object"},
      {"vbxQuery(1)", "Invalid arguments; expecting a single object"},
      {"vbxQuery({request: 'a'}, 2)", "Invalid arguments; expecting a single object"},
      {"vbxQuery({})", "Invalid arguments; object member 'request' is required and must have type string"},
      {"vbxQuery({request: 5})", "Invalid arguments; object member 'request' is required and must have type string"},
      {"vbxQuery({request: 'a', onSuccess: 1})", "Invalid arguments; object member 'onSuccess' must have type function"},
      {"vbxQuery({request: 'a', onFailure: 'f'})",
       "Invalid arguments; object member 'onFailure' must have type function"},
      {"vbxQuery({request: 'a', persistent: 1})",
       "Invalid arguments; object member 'persistent' must have type boolean"},
      {"vbxQuery({request: 'json.getHtmlTemplate', parameters: 5})",
       "Invalid arguments; object member 'parameters' must have type string"},
      {"vbxQueryCancel()", "Invalid arguments; expecting a single integer"},
      {"vbxQueryCancel('1')", "Invalid arguments; expecting a single integer"},
      {"vbxQueryCancel(1.5)", "Invalid arguments; expecting a single integer"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Eval(std::string("try { ") + c.call + "; 'none' } catch (e) { e.message }"),
              std::string("\"") + c.message + "\"")
        << c.call;
  }
  EXPECT_EQ(Eval("vbxQueryCancel(99)"), "false");
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  EXPECT_EQ(client_->queries().GetPendingCount(nullptr, nullptr), 0);
}

TEST_F(QueryTest, TemplateQueriesCheckTheirParameters) {
  VbxRunner::PageRenderers renderers;
  renderers.unit_item_spans_html = [](const path::FsPath&, int unit, int item, int type) {
    return "L2:" + std::to_string(unit) + "," + std::to_string(item) + "," + std::to_string(type);
  };
  renderers.activity_unit_item_spans_html = [](const path::FsPath&, const std::string& file, int item) {
    return "A2:" + file + "," + std::to_string(item);
  };
  runner_.SetPageRenderers(renderers);
  runner_.SetLocalEngineReady(true);
  const std::string kBad = "fail:-1:参数错误";
  struct Case {
    const char* request;
    const char* parameters;
    std::string answer;
  } cases[] = {
      {"Tpl.GetInnerTplFmtHtml_L2", "'{\"unitId\":3,\"clauseId\":4,\"unitType\":1}'", "ok:L2:3,4,1"},
      {"Tpl.GetInnerTplFmtHtml_L2", "'{\"unitId\":3,\"unitType\":1}'", kBad},
      {"Tpl.GetInnerTplFmtHtml_L2", "'{\"unitId\":3,\"clauseId\":4.5,\"unitType\":1}'", kBad},
      {"Tpl.GetInnerTplFmtHtml_L2", "'{\"unitId\":3,\"clauseId\":2147483648,\"unitType\":1}'", kBad},
      {"Tpl.GetInnerTplFmtHtml_L2", "'{\"unitId\":\"3\",\"clauseId\":4,\"unitType\":1}'", kBad},
      {"Tpl.GetActivityInnerTplFmtHtml_L2", "'{\"fileId\":\"f9\",\"clauseId\":2}'", "ok:A2:f9,2"},
      {"Tpl.GetActivityInnerTplFmtHtml", "'{\"fileId\":7}'", kBad},
      {"Tpl.GetInnerTplFmtHtml", "'[]'", kBad},
      {"Tpl.GetInnerTplFmtHtml", "'{'", kBad},
      {"Tpl.GetInnerTplFmtHtml", "", kBad},
      // The whole-unit forms need the inner template file, which this application folder lacks.
      {"Tpl.GetInnerTplFmtHtml", "'{\"unitId\":3,\"unitType\":1}'", "ok:"},
      {"Tpl.GetActivityInnerTplFmtHtml", "'{\"fileId\":\"f9\"}'", "ok:"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunLogged("log = [];" + LoggedQuery(c.request, c.parameters)), Lines{c.answer})
        << c.request << " " << c.parameters;

  runner_.SetLocalEngineReady(false);
  EXPECT_EQ(RunLogged("log = [];" + LoggedQuery("Tpl.GetInnerTplFmtHtml_L2",
                                                "'{\"unitId\":3,\"clauseId\":4,\"unitType\":1}'")),
            Lines{"ok:"});
}

TEST_F(QueryTest, PageDataIsLookedUpByTheWholeParameterText) {
  runner_.SetHtmlTemplateData("{\"key\":\"k1\"}", "exact");
  EXPECT_EQ(RunLogged(LoggedQuery("json.getHtmlTemplate", "'k1'") + LoggedQuery("json.getHtmlTemplate", "'k1'") +
                      LoggedQuery("json.getHtmlTemplate", "' k1'") + LoggedQuery("json.getHtmlTemplate", "") +
                      LoggedQuery("json.getHtmlTemplate", "'{\"key\":\"k1\"}'")),
            (Lines{"ok:stored \xe4\xb8\xad", "ok:stored \xe4\xb8\xad", "ok:", "ok:", "ok:exact"}));
}

// Keeps every query pending, to see cancellation and context release drop them.
class HoldingHandler : public embed::QueryRouterBrowserSide::Handler {
 public:
  bool OnQuery(embed::RefPtr<embed::Browser>, embed::RefPtr<embed::Frame>, int64_t id, const std::string& request,
               bool, const std::string&, embed::RefPtr<QueryCallback> callback) override {
    if (request != "Hold") return false;
    held[id] = callback;
    return true;
  }
  void OnQueryCanceled(embed::RefPtr<embed::Browser>, embed::RefPtr<embed::Frame>, int64_t id) override {
    canceled.push_back(id);
  }
  std::map<int64_t, embed::RefPtr<QueryCallback>> held;
  std::vector<int64_t> canceled;
};

class PendingQueryTest : public page_fixture::PageTest {
 protected:
  void SetUp() override { StartBrowser(&holder_); }
  HoldingHandler holder_;
};

TEST_F(PendingQueryTest, CancelAndContextReleaseDropPendingQueries) {
  EXPECT_EQ(RunLogged("var a = " + LoggedQuery("Hold", "") + "var b = " + LoggedQuery("Hold", "") +
                      "log.push(String(vbxQueryCancel(a)));"),
            Lines{"true"});
  ASSERT_EQ(holder_.held.size(), 2u);
  EXPECT_EQ(holder_.canceled.size(), 1u);
  EXPECT_EQ(client_->queries().GetPendingCount(browser_, nullptr), 1);
  // A late answer to the cancelled query reaches nobody.
  holder_.held.begin()->second->Success("late");
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  EXPECT_EQ(Log(), Lines{"true"});

  Navigate("http://webapps/web/next.html");
  EXPECT_EQ(client_->queries().GetPendingCount(browser_, nullptr), 0);
  EXPECT_EQ(holder_.canceled.size(), 2u);
}

TEST_F(QueryTest, WindowQueriesAnswerBeforeTheWindowChanges) {
  for (const char* name : {"Window.Minimize", "Window.Normal", "Window.Maximized"})
    EXPECT_EQ(RunLogged("log = [];" + LoggedQuery(name, "")), Lines{"ok:"}) << name;
  // The close goes through the window's close handling after the answer has arrived.
  Eval("vbxQuery({request: 'Window.Destroy', onSuccess: function(r) { t.send('Test.Answer', ['ok' + r]); }});");
  ASSERT_TRUE(embed::headless::RunUntilIdle());
  EXPECT_EQ(client_->events, (Lines{"Test.Answer:ok", "closed"}));
  browser_ = nullptr;
}

TEST(QueryParams, TypeTests) {
  query::Params p;
  ASSERT_TRUE(p.Parse(R"({"i":5,"big":2147483648,"neg":-2147483648,"d":1.5,"e":1e3,"s":"x","a":[]})"));
  int i = 0;
  double d = 0;
  std::string s;
  EXPECT_TRUE(p.GetInt("i", i));
  EXPECT_EQ(i, 5);
  EXPECT_FALSE(p.GetInt("big", i));
  EXPECT_TRUE(p.GetInt("neg", i));
  EXPECT_FALSE(p.GetInt("d", i));
  EXPECT_FALSE(p.GetInt("s", i));
  EXPECT_FALSE(p.GetInt("missing", i));
  EXPECT_TRUE(p.GetNumber("d", d));
  EXPECT_TRUE(p.GetNumber("e", d));
  EXPECT_EQ(d, 1000);
  EXPECT_TRUE(p.GetNumber("i", d));
  EXPECT_FALSE(p.GetNumber("s", d));
  EXPECT_TRUE(p.GetString("s", s));
  EXPECT_FALSE(p.GetString("i", s));
  EXPECT_TRUE(p.HasArray("a"));
  EXPECT_FALSE(p.HasArray("s"));
  for (const char* bad : {"", "[]", "{", "\"x\"", "1"}) EXPECT_FALSE(query::Params().Parse(bad)) << bad;
}

TEST(QueryCatalogue, HoldsEveryNameInComparisonOrder) {
  const char* const kNames[] = {
#include "vbxclient/voxbee/dispatch/tests/query_names.inc"
  };
  auto catalogue = query::Catalogue();
  ASSERT_EQ(catalogue.size(), std::size(kNames));
  std::set<std::string_view> distinct;
  for (size_t i = 0; i < catalogue.size(); ++i) {
    EXPECT_EQ(catalogue[i].name, kNames[i]) << i;
    distinct.insert(catalogue[i].name);
  }
  EXPECT_EQ(catalogue.size(), 105u);
  EXPECT_EQ(distinct.size(), 104u);
}

}  // namespace
