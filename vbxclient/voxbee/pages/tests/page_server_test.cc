#include "vbxclient/voxbee/pages/page_server.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "embed/api/app.h"
#include "embed/api/resource_loader.h"
#include "embed/api/threads.h"
#include "embed/headless/headless.h"
#include "vbxclient/voxbee/bindings/tests/road_client.h"
#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/pages/tests/test_folder.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/runner/startup_services.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace {

// The client handler's part in serving: every request goes through its road.
using ServingClient = RoadClient;

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + i % 26);
  return s;
}

class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runner_.SetAppFolder(path::FsPath::FromSystem(app_.fs()));
    InstallPageRenderers(nullptr);
    app_.Write("web/index.html", "<p>index</p>");
    app_.Write("web/a b.html", "spaced");
    app_.Write("web/Page.TPL", "<TMPL_VAR X>");
    app_.Write("web/load_error.tpl", "[<TMPL_VAR FAILED_URL>|<TMPL_VAR ERROR_CODE>]");
    app_.Write("web/load_error_sso.tpl", "<TMPL_IF A>unclosed");
    if (!later_.empty()) app_.Write("web/" + later_, "not yet");
    app_.Write("media/a.mp3", Bytes(1000));
    app_.Write("media/a.mp4", Bytes(1000));
    app_.Write("media/empty.wav", "");
    outside_.Write("secret.txt", "secret");
    std::filesystem::create_symlink(outside_.fs() + "/secret.txt", app_.fs() + "/web/link.txt");
    std::filesystem::create_directory_symlink(outside_.fs(), app_.fs() + "/web/linkdir");
    std::filesystem::create_symlink(app_.fs() + "/web/index.html", app_.fs() + "/web/inner_link.html");

    embed::headless::SetRendererAppFactory(nullptr);
    ASSERT_TRUE(embed::Initialize(embed::Settings(), nullptr));
    RegisterVbxSchemeHandlerFactory();
    OpenBrowser();
  }
  void TearDown() override {
    CloseBrowser();
    embed::ClearSchemeHandlerFactories();
    embed::Shutdown();
  }
  // A browser whose client serves the runner's folder as it is now.
  void OpenBrowser() {
    CloseBrowser();
    client_ = embed::MakeRef<ServingClient>();
    browser_ = embed::CreateBrowserSync(embed::WindowInfo(), client_, "", embed::BrowserSettings());
    ASSERT_TRUE(browser_);
    ASSERT_TRUE(embed::headless::RunUntilIdle());
  }
  void CloseBrowser() {
    if (!browser_) return;
    browser_->GetHost()->CloseBrowser(true);
    embed::headless::RunUntilIdle();
    browser_ = nullptr;
    client_ = nullptr;
  }
  embed::headless::FetchResult Fetch(const std::string& url, const std::string& range = "") {
    embed::HeaderMap headers;
    if (!range.empty()) headers.emplace("Range", range);
    return embed::headless::Fetch(browser_, url, headers);
  }
  static std::string Header(const embed::headless::FetchResult& r, const char* name) {
    auto it = r.headers.find(name);
    return it == r.headers.end() ? "" : it->second;
  }

  TestFolder app_{"app"};
  const std::string later_ = PageNotAvailableYet();
  TestFolder outside_{"outside"};
  runner::Instance runner_;
  embed::RefPtr<embed::Client> client_;
  embed::RefPtr<embed::Browser> browser_;
};

TEST_F(PageServerTest, ServesFilesOnBothAddresses) {
  struct Case {
    std::string path;
    int status;
    const char* mime;
    std::string body;
  };
  std::vector<Case> cases = {
      {"web/index.html?x=1#top", 200, "text/html", "<p>index</p>"},
      {"web/a%20b.html", 200, "text/html", "spaced"},
      {"web/Page.TPL", 200, "text/html", "<TMPL_VAR X>"},  // "tpl" is case-sensitive
      {"web/inner_link.html", 200, "text/html", "<p>index</p>"},
      // The load-error page takes its texts from the client's own call only.
      {"web/load_error.tpl?failedUrl=YWI&errorCode=-6", 200, "text/html", "[|]"},
      // A template error and a page not available yet: an empty page.
      {"web/load_error_sso.tpl", 200, "text/html", ""},
  };
  if (!later_.empty()) cases.push_back({"web/" + later_, 200, "text/html", ""});
  for (const char* base : {"vbxapp://webapps/", "http://webapps/"}) {
    for (const Case& c : cases) {
      auto r = Fetch(std::string(base) + c.path);
      EXPECT_EQ(r.error, embed::ErrorCode::kNone) << base << c.path;
      EXPECT_EQ(r.status, c.status) << base << c.path;
      EXPECT_EQ(r.mime_type, c.mime) << base << c.path;
      EXPECT_EQ(r.body, c.body) << base << c.path;
    }
  }
  // A missing file: the scheme cancels, the provider passes the request on (no one serves it).
  EXPECT_NE(Fetch("vbxapp://webapps/web/missing.html").error, embed::ErrorCode::kNone);
  EXPECT_NE(Fetch("http://webapps/web/missing.html").error, embed::ErrorCode::kNone);
  // The provider serves no byte ranges.
  auto r = Fetch("http://webapps/media/a.mp3", "bytes=0-9");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body.size(), 1000u);
}

// A school page with a Chinese name, linked as pages link it: the engine asks for its UTF-8
// bytes escaped, which find it, as do the GBK escapes that stored pages use; a name with a
// character GBK lacks is found too, and an escaped climb out is still refused.
TEST_F(PageServerTest, NamesEscapedInUtf8OrGbkFindTheirFiles) {
  app_.Write("web/\u7ec3\u4e60.html", "practice");
  app_.Write("web/\u4dae/\u4dae.html", "outside gbk");
  const struct {
    const char* path;
    const char* body;
  } cases[] = {
      {"web/%E7%BB%83%E4%B9%A0.html", "practice"},
      {"web/%C1%B7%CF%B0.html", "practice"},
      {"web/%E4%B6%AE/%E4%B6%AE.html?x=1", "outside gbk"},
  };
  for (const char* base : {"vbxapp://webapps/", "http://webapps/"}) {
    for (const auto& c : cases) {
      auto r = Fetch(std::string(base) + c.path);
      EXPECT_EQ(r.status, 200) << base << c.path;
      EXPECT_EQ(r.body, c.body) << base << c.path;
    }
    EXPECT_NE(Fetch(std::string(base) + "web/%E7%BB%83%E4%B9%A0.htm").status, 200) << base;
  }
  const PageFile outside =
      MapUrlToFile("http://webapps/web/%E4%B6%AE/..%2F..%2F..%2Fsecret.txt", path::FsPath::FromSystem(app_.fs()));
  EXPECT_EQ(outside.kind, PageFile::Kind::kOutside);
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name: each serves its own page, template and unit file, whichever was named first.
TEST_F(PageServerTest, AFolderOutsideGbkAndItsLookalikeServeTheirOwnFiles) {
  TestFolder root{"lookalike"};
  const std::filesystem::path folders[] = {
      std::filesystem::path(root.fs()) /
          "J\xC3\xB6rg \xC3\x9C"
          "bungen" /
          "\xE5\xAD\xA6\xE6\xA0\xA1\xE4\xB6\xAE",
      std::filesystem::path(root.fs()) / "J?rg ?bungen" / "\xE5\xAD\xA6\xE6\xA0\xA1?"};
  const char* const owners[] = {"own", "lookalike"};
  for (int i = 0; i < 2; ++i) {
    for (const char* file : {"web/index.html", "unit_zip_dl/131/5/a.txt"}) {
      std::filesystem::create_directories((folders[i] / file).parent_path());
      std::ofstream(folders[i] / file, std::ios::binary) << owners[i];
    }
    std::ofstream(folders[i] / "web/load_error.tpl", std::ios::binary) << owners[i] << "<TMPL_VAR FAILED_URL>";
  }
  for (int i : {0, 1, 0}) {
    runner_.SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    OpenBrowser();
    for (const char* base : {"vbxapp://webapps/", "http://webapps/"}) {
      for (const char* file : {"web/index.html", "web/load_error.tpl", "unit_zip_dl/131/5/a.txt"}) {
        auto r = Fetch(std::string(base) + file);
        EXPECT_EQ(r.status, 200) << owners[i] << " " << base << file;
        EXPECT_EQ(r.body, owners[i]) << owners[i] << " " << base << file;
      }
    }
  }
}

// A unit the service reports changed at the start is not served from the folder the start's
// refresh deletes, even when the page asks for it before the refresh began.
TEST_F(PageServerTest, AUnitChangedAtTheServiceIsNotServed) {
  app_.Write("unit_zip_dl/3/77/list.xml", "old");
  app_.Write("unit_zip_dl/4/9/list.xml", "kept");
  runner::StartupServices services;
  services.modified_units = [](const std::string&, std::vector<int>& ids, std::string&) {
    ids = {77};
    return true;
  };
  services.clean_ffmpeg_folder = [] {};
  runner::SetStartupServices(services);
  runner_.Init("");
  for (const char* base : {"vbxapp://webapps/", "http://webapps/"}) {
    auto changed = Fetch(std::string(base) + "unit_zip_dl/3/77/list.xml");
    EXPECT_TRUE(changed.error != embed::ErrorCode::kNone || changed.body != "old") << base;
    auto kept = Fetch(std::string(base) + "unit_zip_dl/4/9/list.xml");
    EXPECT_EQ(kept.status, 200) << base;
    EXPECT_EQ(kept.body, "kept") << base;
  }
  EXPECT_FALSE(std::filesystem::exists(app_.fs() + "/unit_zip_dl/3/77"));
  runner_.Shutdown();
}

TEST_F(PageServerTest, PathsOutsideTheFolderAreRefused) {
  const char* paths[] = {
      "web/../../outside/secret.txt",
      "web/%2e%2e/%2e%2e/outside_X/secret.txt",
      "%2e%2e%2f%2e%2e%2fetc%2fpasswd",
      "web/%2E%2E%2F..%2F",
      "web%5c..%5c..%5c",
      "web/link.txt",
      "web/linkdir/secret.txt",
      "web/index.html%00.tpl",
  };
  std::string outside_name = std::filesystem::path(outside_.fs()).filename().string();
  for (const char* base : {"vbxapp://webapps/", "http://webapps/"}) {
    for (std::string p : paths) {
      if (auto at = p.find("outside_X"); at != std::string::npos) p.replace(at, 9, outside_name);
      if (auto at = p.find("/outside/"); at != std::string::npos) p.replace(at, 9, "/" + outside_name + "/");
      auto r = Fetch(std::string(base) + p);
      EXPECT_EQ(r.status, 404) << base << p << " error " << int(r.error);
      EXPECT_EQ(r.body, "") << base << p;
    }
  }
  // An absolute path is appended to the folder too, so it stays below it and names nothing.
  for (const char* base : {"vbxapp://webapps/", "http://webapps/"}) {
    for (const std::string& p :
         {std::string("/etc/passwd"), outside_.fs() + "/secret.txt", "%2F" + outside_.fs() + "/secret.txt"}) {
      auto r = Fetch(base + p);
      EXPECT_NE(r.status, 200) << base << p;
      EXPECT_EQ(r.body, "") << base << p;
    }
  }
}

TEST_F(PageServerTest, ByteRangesOfAThousandByteFile) {
  struct Case {
    const char* range;  // "" for none
    int status;
    const char* content_range;
    size_t begin, length;
  } cases[] = {
      {"", 206, "bytes 0-999/1000", 0, 1000},
      {"bytes=100-", 206, "bytes 100-999/1000", 100, 900},
      {"bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
      {"bytes=999-999", 206, "bytes 999-999/1000", 999, 1},
      {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
      {"0-99", 206, "bytes 0-99/1000", 0, 100},
      {"bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
      {"bytes=0-1000", 416, "bytes */1000", 0, 0},
      {"bytes=1000-", 416, "bytes */1000", 0, 0},
      {"bytes=0-1,5-6", 416, "bytes */1000", 0, 0},
      {"bytes=100", 416, "bytes */1000", 0, 0},
      {"bytes=50-10", 416, "bytes */1000", 0, 0},
      {"bytes=99999999999-", 416, "bytes */1000", 0, 0},
  };
  const std::string all = Bytes(1000);
  for (const char* file : {"media/a.mp3", "media/a.mp4"}) {
    for (const Case& c : cases) {
      auto r = Fetch(std::string("vbxapp://webapps/") + file, c.range);
      EXPECT_EQ(r.status, c.status) << file << " " << c.range;
      EXPECT_EQ(Header(r, "Accept-Ranges"), "bytes") << c.range;
      EXPECT_EQ(Header(r, "Content-Range"), c.content_range) << c.range;
      EXPECT_EQ(r.body, all.substr(c.begin, c.length)) << c.range;
      if (c.status == 206) {
        EXPECT_EQ(r.status_text, "Partial Content");
        EXPECT_EQ(Header(r, "Content-Length"), std::to_string(c.length));
      }
    }
  }
  auto empty = Fetch("vbxapp://webapps/media/empty.wav");
  EXPECT_EQ(empty.status, 416);
  EXPECT_EQ(empty.body, "");
  EXPECT_EQ(Fetch("vbxapp://webapps/media/a.mp3").mime_type, "audio/mpeg");
  EXPECT_EQ(Fetch("vbxapp://webapps/media/a.mp4").mime_type, "video/mp4");
}

TEST(GetMimeTypeForPath, AgreesWithTheSystemTableForCommonTypes) {
  std::map<std::string, std::string> system;
  std::ifstream in("/etc/mime.types");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string type, ext;
    words >> type;
    while (words >> ext) system.emplace(ext, type);
  }
  if (system.empty()) GTEST_SKIP() << "no /etc/mime.types";
  for (const char* ext : {"html", "css", "png", "jpg", "jpeg", "gif", "mp3", "mp4", "webm", "json", "svg"})
    EXPECT_EQ(GetMimeTypeForPath(std::string("vbxapp://webapps/x.") + ext), system[ext]) << ext;
  // JavaScript and WAV have more than one accepted name.
  EXPECT_TRUE(GetMimeTypeForPath("a.js") == "application/javascript" || GetMimeTypeForPath("a.js") == "text/javascript");
  EXPECT_TRUE(GetMimeTypeForPath("a.wav").starts_with("audio/"));
  struct Case {
    const char* url;
    const char* mime;
  } cases[] = {
      {"vbxapp://webapps/web/index", "text/html"},
      {"vbxapp://webapps/web/a.unknownext", "text/html"},
      {"vbxapp://webapps/web/a.css?v=1.2", "text/css"},
      {"vbxapp://webapps/web/a.png#x.mp3", "image/png"},
      {"vbxapp://webapps/web/a.mp3?b#c", "audio/mpeg"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetMimeTypeForPath(c.url), c.mime) << c.url;
}

TEST(SsoUrlFilter, TakesTheTokenAndShowsTheLocalPage) {
  runner::Instance instance;
  const std::string base = "http://sso.test";
  const std::string local = "http://webapps/web/sso_success.html";
  struct Case {
    std::string url;
    std::string result;
    std::string token;
  } cases[] = {
      {base + "/new_download.html?a=1&Token=XYZ", local, "XYZ"},
      {base + "/vbxGate/page/cphome/gdCpLogin?code=c%2B1&Token=t", local, "c%2B1"},
      {base + "/new_download.html?xcode=5", local, ""},
      {base + "/new_download.html?a=1", base + "/new_download.html?a=1", ""},
      {base + "/other.html?code=1", base + "/other.html?code=1", ""},
      {"http://other.test/new_download.html?code=1", "http://other.test/new_download.html?code=1", ""},
      {"http://sso.test.evil.example/new_download.html?code=1", "http://sso.test.evil.example/new_download.html?code=1",
       ""},
  };
  for (const Case& c : cases) {
    runner::ClearXxtToken();
    EXPECT_EQ(FilterSsoUrl(c.url, base), c.result) << c.url;
    EXPECT_EQ(runner::XxtToken(), c.token) << c.url;
  }
}

}  // namespace

namespace {

// Every kind of template error ends at the page server as an empty page.
TEST(RenderTemplateStream, TemplateErrorsGiveAnEmptyPage) {
  runner::Instance instance;
  struct Case {
    const char* kind;
    void (*raise)();
  } cases[] = {
      {"bare text", [] { throw "Template file name not specified"; }},
      {"syntax", [] { throw tmpl::syntax_ex("Unmatched tag", "a.tpl", 3, "<TMPL_IF X>"); }},
      {"runtime", [] { throw tmpl::runtime_ex("Could not open template file", "a.tpl"); }},
      {"empty path", [] { tmpl::html_template page(""); }},
  };
  for (const Case& c : cases) {
    runner::PageRenderers r;
    r.render_page = [raise = c.raise](const path::FsPath&, const std::string&) -> std::string {
      raise();
      return "not reached";
    };
    runner::SetPageRenderers(r);
    auto stream = RenderTemplateStream(path::FsPath::FromSystem("a.tpl"), "");
    ASSERT_TRUE(stream) << c.kind;
    char buf[8];
    EXPECT_EQ(stream->Read(buf, 1, sizeof buf), 0u) << c.kind;
  }
}

// A request's query reaches every template but the load-error pages, whose texts only the
// client's own call gives.
TEST(RenderTemplateStream, LoadErrorPagesTakeNoQueryOfARequest) {
  runner::Instance instance;
  std::string seen;
  runner::PageRenderers r;
  r.render_page = [&seen](const path::FsPath&, const std::string& query) {
    seen = query;
    return std::string("page");
  };
  runner::SetPageRenderers(r);
  const std::string query = "failedUrl=aHR0cDovL3dlYmFwcHMv&errorCode=-105&errorText=PGI+eDwvYj4";
  struct Case {
    const char* path;
    std::string seen;
  } cases[] = {
      {"/app/web/load_error.tpl", ""},
      {"/app/web/load_error_sso.tpl", ""},
      {"/app/web/main_msgcentre.tpl", query},
      {"/app/web/my_load_error.tpl", query},
  };
  for (const Case& c : cases) {
    seen = "not rendered";
    auto stream = RenderTemplateStream(path::FsPath::FromSystem(c.path), query);
    char buf[8];
    EXPECT_EQ(stream->Read(buf, 1, sizeof buf), 4u) << c.path;
    EXPECT_EQ(seen, c.seen) << c.path;
  }
}

// Collects one response; done once the body has ended.
class Collect : public embed::ResponseSink {
 public:
  void OnResponse(embed::RefPtr<embed::Response> r, int64_t) override { status = r->GetStatus(); }
  bool OnData(const char* data, size_t size) override {
    body.append(data, size);
    return true;
  }
  void OnComplete() override { done = true; }
  void OnError(embed::ErrorCode) override { done = true; }
  int status = 0;
  std::string body;
  std::atomic<bool> done{false};
};

// A page whose render waits (as on a stalled school service) does not hold up the files of the
// same page: renders run apart from the thread that streams.
TEST_F(PageServerTest, AWaitingRenderDoesNotStallTheFilesOfItsPage) {
  const std::string big = Bytes(1 << 20);
  app_.Write("web/big.js", big);
  app_.Write("web/slow.tpl", "");
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> waiting{false};
  };
  auto gate = std::make_shared<Gate>();
  runner::PageRenderers r;
  r.render_page = [gate](const path::FsPath&, const std::string&) {
    std::unique_lock lock(gate->m);
    gate->waiting = true;
    gate->cv.wait(lock, [&] { return gate->open; });
    return std::string("slow page");
  };
  runner::SetPageRenderers(std::move(r));
  for (const char* base : {"vbxapp://webapps/", "http://webapps/"}) {
    {
      std::lock_guard lock(gate->m);
      gate->open = false;
      gate->waiting = false;
    }
    auto slow = embed::MakeRef<Collect>();
    auto request = embed::Request::Create();
    request->SetURL(std::string(base) + "web/slow.tpl");
    embed::ResourceJob::Start(browser_, browser_->GetMainFrame(), client_, request, slow);
    ASSERT_TRUE(embed::headless::RunUntil([&] { return gate->waiting.load(); })) << base;
    auto file = Fetch(std::string(base) + "web/big.js");
    EXPECT_EQ(file.status, 200) << base;
    EXPECT_EQ(file.body.size(), big.size()) << base;
    EXPECT_TRUE(file.body == big) << base;
    EXPECT_FALSE(slow->done) << base;
    {
      std::lock_guard lock(gate->m);
      gate->open = true;
    }
    gate->cv.notify_all();
    ASSERT_TRUE(embed::headless::RunUntil([&] { return slow->done.load(); })) << base;
    EXPECT_EQ(slow->status, 200) << base;
    EXPECT_EQ(slow->body, "slow page") << base;
  }
}

}  // namespace
