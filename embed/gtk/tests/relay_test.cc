// The layer's own network path in front of WebKit (the loopback proxy for plain http, the
// tunnel of our pages' cross-origin reads) against WebKit's own path: the same cases run from
// our pages ("http://webapps", "vbxapp://webapps") through ours and from a document of another
// https site, granted CORS by the target, through WebKit's; both must give the same results.
// Two loopback https sites and one http site.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "embed/api/app.h"
#include "embed/api/cookies.h"
#include "embed/api/request_context.h"
#include "embed/api/resource.h"
#include "embed/api/threads.h"
#include "embed/gtk/gtk.h"
#include "embed/gtk/proxy.h"
#include "embed/gtk/tests/certificate.h"
#include "embed/gtk/tests/relay_site.h"
#include "embed/gtk/tests/webkit_processes.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/glib_loop.h"

namespace embed {
namespace {

using vbx_fixtures::RunUntil;

// Seconds a page has for its reports (a first web process under the address sanitizer on a
// busy machine is slow to start).
constexpr int kPatience = 120;
// Seconds within which a cancel reaches the site "at once", as on WebKit's own path: tens of
// milliseconds, but instrumented, up to about 2 s through the tunnel on a busy machine. A read
// or upload left running goes on until its client goes.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kAtOnce = 10;
#else
constexpr int kAtOnce = 2;
#endif

class Reports : public Client {
 public:
  bool OnProcessMessageReceived(RefPtr<Browser>, ProcessId, RefPtr<ProcessMessage> m) override {
    if (m->GetName() == "Test.Report") reports[m->GetArgumentList()->GetString(0)] = m->GetArgumentList()->GetString(1);
    return true;
  }
  std::map<std::string, std::string> reports;
};

// Tunnel addresses: a name of its own for each https host under our http origin, the path form
// under a page scheme and for hosts no name carries; each gives back its https address.
TEST(TunnelAddresses, NameEachHostAndGiveItBack) {
  const std::vector<std::string> ours = {"http://webapps", "vbxapp://webapps"};
  const struct {
    const char* origin;
    const char* https;
    const char* tunnel;
  } kCases[] = {
      {"http://webapps", "https://a.example/x?q=1#f", "http://a.example.embed-https.invalid/x?q=1#f"},
      {"http://webapps", "https://127.0.0.1:8443/f.ttf", "http://127.0.0.1.embed-https.invalid:8443/f.ttf"},
      {"http://webapps", "https://a.example", "http://a.example.embed-https.invalid"},
      {"http://webapps", "https://a.example:80/x", "http://webapps/.embed-https/a.example:80/x"},
      {"http://webapps", "https://[::1]:8443/x", "http://webapps/.embed-https/[::1]:8443/x"},
      {"http://webapps", "https://u:p@a.example/x", "http://webapps/.embed-https/u:p@a.example/x"},
      {"vbxapp://webapps", "https://a.example/x", "vbxapp://webapps/.embed-https/a.example/x"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(gtk::TunnelAddress(c.origin, c.https), c.tunnel) << c.https;
    std::string origin;
    EXPECT_EQ(gtk::TunnelTarget(c.tunnel, ours, &origin), c.https) << c.tunnel;
    EXPECT_EQ(origin, c.origin) << c.tunnel;
  }
  EXPECT_EQ(gtk::TunnelTarget("http://A.Example.EMBED-HTTPS.invalid/x", ours), "https://A.Example/x");
  // Neither of ours nor a name of the tunnel.
  for (const char* other : {"http://a.example/x", "http://embed-https.invalid/x", "http://.embed-https.invalid/x",
                            "https://a.example.embed-https.invalid/x", "http://other/.embed-https/a.example/x"})
    EXPECT_EQ(gtk::TunnelTarget(other, ours), "") << other;
  EXPECT_EQ(gtk::TunnelTarget("http://a.example.embed-https.invalid/x", {"vbxapp://webapps"}), "");
}

// Runs the cases one after another and reports "name=result" lines under the fragment.
constexpr char kRunner[] = R"(
var who = location.hash.substr(1);
function report(text) { app.sendMessage('Test.Report', [who, text]); }
function run(cases) {
  var out = [];
  (function next(i) {
    if (i === cases.length) return report(out.join('\n'));
    Promise.resolve().then(cases[i][1]).then(function(v) { return String(v); }, function(e) { return 'error'; })
      .then(function(v) { out.push(cases[i][0] + '=' + v); next(i + 1); });
  })(0);
}
function echo(r) { return r.json(); }
)";

// The layer as the program starts it, two https sites (the second grants CORS to the first)
// and one http site.
class Relay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    ASSERT_TRUE(certificate_);
    ASSERT_FALSE(first.base.empty() || second.base.empty() || plain.base.empty());
    second.grant = first.base;
    plain.grant = first.base;
    Settings settings;
    settings.renderer_extension_dir = EMBED_TEST_RENDERER_DIR;
    settings.intercepted_prefixes = {"http://webapps/"};
    settings.cross_origin_pages = {"http://webapps", "vbxapp://webapps"};
    settings.cache_path = temp_ / "cache";
    ASSERT_TRUE(started_ = Initialize(settings, MakeRef<ProgramApp>()));
    RegisterSchemeHandlerFactory("vbxapp", "webapps", pages);
    RegisterSchemeHandlerFactory("http", "webapps", pages);
    gtk::AllowCertificateForHost(certificate_, "127.0.0.1");
  }
  void TearDown() override {
    Stop();
    g_object_unref(certificate_);
  }
  void Stop() {
    if (browser) {
      browser->GetHost()->CloseBrowser(true);
      RunUntil([] { return false; }, 1);
      browser = nullptr;
    }
    if (started_) {
      Shutdown();
      // temp_ goes with the test: nothing may write into it any more.
      EXPECT_TRUE(embed_test::WebKitProcessesEnded());
    }
    started_ = false;
  }
  // Shows url; a page reports under its address's fragment.
  void Show(const std::string& url) {
    if (browser) return browser->GetMainFrame()->LoadURL(url);
    WindowInfo info;
    info.bounds = {0, 0, 400, 300};
    browser = CreateBrowserSync(info, client, url, BrowserSettings());
    ASSERT_TRUE(browser);
  }
  std::string WaitFor(const std::string& who, int seconds) {
    RunUntil([&] { return client->reports.count(who) > 0; }, seconds);
    return client->reports.count(who) ? client->reports[who] : "(no report)";
  }
  // The same page as ours of both origins and as the first site's.
  void ServeEverywhere(const std::string& path, const std::string& html) {
    pages->pages[path] = html;
    first.pages[path] = html;
  }
  // Everywhere, the cases reading the second site (@T@), which redirects to `to` (@P@).
  void ServeRedirecting(const std::string& path, const char* cases, const Site& to) {
    std::string script = std::string(kRunner) + cases;
    script.replace(script.find("@T@"), 3, second.base);
    script.replace(script.find("@P@"), 3, to.base);
    ServeEverywhere(path, "<!doctype html><script>" + script + "</script>");
  }

  // A path in the test's own folder.
  std::string Scratch(const std::string& name) const { return temp_ / name; }

  GTlsCertificate* certificate_ = MakeCertificate();
  Site first{certificate_}, second{certificate_}, plain;
  RefPtr<Pages> pages = MakeRef<Pages>();
  RefPtr<Reports> client = MakeRef<Reports>();
  RefPtr<Browser> browser;

 private:
  vbx_fixtures::TempDir temp_{"embed-relay"};
  bool started_ = false;
};

std::map<std::string, std::string> Lines(const std::string& report) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  while (at < report.size()) {
    size_t end = report.find('\n', at);
    std::string line = report.substr(at, end == std::string::npos ? std::string::npos : end - at);
    size_t eq = line.find('=');
    out[line.substr(0, eq)] = eq == std::string::npos ? "" : line.substr(eq + 1);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// Bodies of every kind, raw paths, lengths, redirects with their cookies and modes, and
// synchronous reads: our pages through the tunnel, the first site's page through WebKit.
constexpr char kCases[] = R"(
var T = '@T@', P = '@P@', H = '@H@', C = '@C@';
function fields(e) { return e.m + ' ' + e.b + ' ' + e.l; }
function post(body, method) {
  return fetch(T + '/echo', {method: method || 'POST', credentials: 'include', body: body}).then(echo);
}
run([
  ['blob', function() { return post(new Blob(['blob body'], {type: 'text/plain'})).then(fields); }],
  ['file', function() { return post(new File(['file body'], 'a.txt'), 'PUT').then(fields); }],
  ['bytes', function() { return post(new Uint8Array([104, 105, 33]).buffer).then(fields); }],
  ['text', function() { return post('plain text').then(fields); }],
  ['form', function() {
    var f = new FormData();
    f.append('k', 'v');
    f.append('f', new File(['file body'], 'a.txt'));
    return post(f).then(function(e) { return e.parts + ' ' + (e.b.indexOf('file body') >= 0); });
  }],
  ['form-text', function() {
    var f = new FormData();
    f.append('k', 'v');
    return post(f).then(function(e) { return e.parts; });
  }],
  ['stream', function() {
    var parts = ['stream ', 'body'], encoder = new TextEncoder();
    var s = new ReadableStream({pull: function(c) {
      if (parts.length) c.enqueue(encoder.encode(parts.shift())); else c.close();
    }});
    return fetch(T + '/echo', {method: 'POST', body: s, duplex: 'half', credentials: 'include'}).then(echo)
      .then(function(e) { return e.m + ' ' + e.b + ' ' + (e.l || 'unsized'); });
  }],
  ['xhr-blob', function() {
    return new Promise(function(ok, fail) {
      var x = new XMLHttpRequest();
      x.open('POST', T + '/echo');
      x.withCredentials = true;
      x.onload = function() { ok(fields(JSON.parse(x.responseText))); };
      x.onerror = fail;
      x.send(new Blob(['xhr blob']));
    });
  }],
  ['path', function() {
    return fetch(T + '/echo/a%2Fb%25c%3Fd%23e?x=%2F&y=%25').then(echo).then(function(e) { return e.p + ' ' + e.q; });
  }],
  ['length', function() {
    return fetch(T + '/big?n=100000').then(function(r) {
      return r.arrayBuffer().then(function(b) { return r.headers.get('content-length') + ' ' + b.byteLength; });
    });
  }],
  ['head', function() {
    return fetch(T + '/big?n=4321', {method: 'HEAD'}).then(function(r) {
      return r.status + ' ' + r.headers.get('content-length');
    });
  }],
  ['redirect', function() {
    var to = T + '/redirect?status=302&to=' + encodeURIComponent('/echo/after') + '&cookie=' +
             encodeURIComponent('hop-' + who + '=1' + C);
    return fetch(to, {credentials: 'include'}).then(function(r) {
      return r.json().then(function(e) {
        return r.redirected + ' ' + r.status + ' ' + e.p + ' ' + (e.c.indexOf('hop-' + who + '=1') >= 0);
      });
    });
  }],
  ['redirect-307', function() {
    return fetch(T + '/redirect?status=307&to=%2Fecho%2F307', {method: 'POST', body: 'post body', credentials: 'include'})
      .then(echo).then(fields);
  }],
  ['redirect-manual', function() {
    return fetch(T + '/redirect?status=302&to=%2Fecho', {redirect: 'manual'}).then(function(r) {
      return r.type + ' ' + r.status;
    });
  }],
  ['redirect-error', function() {
    return fetch(T + '/redirect?status=302&to=%2Fecho', {redirect: 'error'}).then(function(r) { return 'followed'; });
  }],
  ['redirect-away', function() {
    return fetch(T + '/redirect?status=302&to=' + encodeURIComponent(P + '/private/echo')).then(echo)
      .then(function(e) { return 'read'; });
  }],
  ['redirect-plain', function() {
    return fetch(T + '/set?c=' + encodeURIComponent('leak-' + who + '=1' + C), {credentials: 'include'})
      .then(function() {
        return fetch(T + '/redirect?status=302&to=' + encodeURIComponent(H + '/echo'), {credentials: 'include'});
      }).then(echo).then(function(e) { return 'read ' + (e.c.indexOf('leak-') >= 0); });
  }],
  ['sync-xhr', function() {
    var x = new XMLHttpRequest();
    x.open('GET', T + '/echo/sync?s=1', false);
    x.withCredentials = true;
    x.send();
    return x.status + ' ' + JSON.parse(x.responseText).p;
  }],
]);
)";

// The results of the cases, differentially: what WebKit's own path gives the first site's
// page is what our path gives our pages of both origins.
// The cases' page reading target, redirecting away to another_site's and to plain_site's;
// cookie: the attributes of the cookies it sets.
std::string CasesPage(const std::string& target, const std::string& another_site, const std::string& plain_site,
                      const std::string& cookie) {
  std::string script = kCases;
  script.replace(script.find("@H@"), 3, plain_site);
  script.replace(script.find("@T@"), 3, target);
  script.replace(script.find("@P@"), 3, another_site);
  script.replace(script.find("@C@"), 3, cookie);
  return std::string("<!doctype html><script>") + kRunner + script + "</script>";
}

// WebKit's own results of the cases, as the web gives them.
const std::map<std::string, std::string> kWeb = {
    {"blob", "POST blob body 9"},
    {"file", "PUT file body 9"},
    {"bytes", "POST hi! 3"},
    {"text", "POST plain text 10"},
    {"stream", "error"},  // "ReadableStream uploading is not supported" by this engine
    {"form", "2 true"},
    {"form-text", "1"},
    {"xhr-blob", "POST xhr blob 8"},
    {"path", "/echo/a%2Fb%25c%3Fd%23e x=%2F&y=%25"},
    {"length", "100000 100000"},
    {"head", "200 4321"},
    {"redirect", "true 200 /echo/after true"},
    {"redirect-307", "POST post body 9"},
    {"redirect-manual", "opaqueredirect 0"},
    {"redirect-error", "error"},
    {"redirect-away", "error"},   // to an answer granted to nobody
    {"redirect-plain", "error"},  // the origin the engine sends after it is "null"
    {"sync-xhr", "200 /echo/sync"},
};

TEST_F(Relay, OurPathGivesWhatWebKitsOwnGives) {
  ServeEverywhere("/web/cases.html", CasesPage(second.base, second.base, plain.base, "; Secure; SameSite=None; Path=/"));
  Show(first.base + "/web/cases.html#foreign");
  auto foreign = Lines(WaitFor("foreign", kPatience));
  EXPECT_EQ(foreign, kWeb);
  // Our pages' redirect away reads through the tunnel: the grant of our origins. The cookie the
  // site's redirect sets is another site's to our pages: the engine's store refuses it, as on
  // the proxy road.
  auto ours_expected = kWeb;
  ours_expected["redirect-away"] = "read";
  ours_expected["redirect"] = "true 200 /echo/after false";
  for (const std::string who : {"ours-http", "ours-vbxapp"}) {
    std::string scheme = who.substr(5);
    Show(scheme + "://webapps/web/cases.html#" + who);
    auto ours = Lines(WaitFor(who, kPatience));
    for (const auto& [name, result] : ours_expected) EXPECT_EQ(ours[name], result) << who << " " << name;
  }
  // No cookie of the https site went to the plain one.
  for (const auto& c : plain.cookies) EXPECT_EQ(c.find("leak-"), std::string::npos) << c;
}

// The same cases against the plain-http site, through the proxy: from the site's own page
// (the proxy gives every plain-http document's loads) and from our pages, granted.
TEST_F(Relay, ProxyGivesWhatWebKitsOwnGives) {
  const std::string page = CasesPage(plain.base, second.base, plain.base, "; SameSite=None; Path=/");
  plain.pages["/web/cases.html"] = page;
  pages->pages["/web/cases.html"] = page;
  auto web = kWeb;
  web["redirect-plain"] = "read true";  // the site's own cookie, to itself
  auto ours = web;
  // The engine's own third-party cookie rule for an http page of ours (the proxy passes
  // cookies as they come, both ways).
  ours["redirect"] = "true 200 /echo/after false";
  const std::pair<std::string, const std::map<std::string, std::string>*> kDocuments[] = {
      {plain.base + "/web/cases.html#foreign-http", &web},
      {"http://webapps/web/cases.html#ours-http", &ours},
      {"vbxapp://webapps/web/cases.html#ours-vbxapp", &web},
  };
  for (const auto& [url, expected] : kDocuments) {
    std::string who = url.substr(url.find('#') + 1);
    Show(url);
    EXPECT_EQ(Lines(WaitFor(who, kPatience)), *expected) << who;
  }
}

// The cookies of the second site, set by its own page: each name tells its attributes.
constexpr char kSetCookies[] = R"(
var all = ['bare=1', 'lax=1; SameSite=Lax', 'strict=1; SameSite=Strict', 'none=1; SameSite=None; Secure',
           'insecure-none=1; SameSite=None', 'secure=1; Secure', 'http-only=1; HttpOnly; SameSite=None; Secure',
           'in-path=1; Path=/echo/in; SameSite=None; Secure', 'out-path=1; Path=/other; SameSite=None; Secure'];
Promise.all(all.map(function(c) { return fetch('/set?c=' + encodeURIComponent(c)); }))
  .then(function() { report('set'); }, function() { report('error'); });
)";

// Which of those cookies a load takes, by the page's credentials mode and the kind of load.
constexpr char kCredentials[] = R"(
var T = '@T@';
function names(c) {
  if (c == null) return 'unseen';
  // Those of the rows that keep a set cookie are not counted.
  var n = c.split(/;\s*/).map(function(kv) { return kv.split('=')[0]; })
    .filter(function(k) { return k && k.indexOf('set-') !== 0; });
  return n.sort().join(',') || '-';
}
function fetched(init) { return fetch(T + '/echo/in/x', init).then(echo).then(function(e) { return names(e.c); }); }
function xhr(credentials) {
  return new Promise(function(ok, fail) {
    var x = new XMLHttpRequest();
    x.open('GET', T + '/echo/in/x');
    x.withCredentials = credentials;
    x.onload = function() { ok(names(JSON.parse(x.responseText).c)); };
    x.onerror = fail;
    x.send();
  });
}
// A picture or style sheet as the markup gives it (no CORS on the web's path).
function loaded(tag, id) {
  return new Promise(function(ok, fail) {
    var el = document.createElement(tag);
    el.onload = ok;
    el.onerror = fail;
    if (tag === 'img') el.src = T + '/pic?id=' + id;
    else { el.rel = 'stylesheet'; el.href = T + '/sheet?id=' + id; document.head.appendChild(el); }
  }).then(function() {
    return fetch(T + '/seen?id=' + id, {credentials: 'omit'}).then(echo).then(function(e) { return names(e.c); });
  });
}
function kept(credentials) {
  var name = 'set-' + credentials + '-' + who;
  return fetch(T + '/set?c=' + encodeURIComponent(name + '=1; SameSite=None; Secure'), {credentials: credentials})
    .then(function() { return fetch(T + '/echo/in/x', {credentials: 'include'}); }).then(echo)
    .then(function(e) { return e.c.indexOf(name + '=') >= 0 ? 'kept' : 'dropped'; });
}
run([
  ['include', function() { return fetched({credentials: 'include'}); }],
  ['same-origin', function() { return fetched({}); }],
  ['omit', function() { return fetched({credentials: 'omit'}); }],
  ['post-include', function() { return fetched({method: 'POST', body: 'b', credentials: 'include'}); }],
  ['post-omit', function() { return fetched({method: 'POST', body: 'b', credentials: 'omit'}); }],
  ['xhr-with', function() { return xhr(true); }],
  ['xhr-without', function() { return xhr(false); }],
  ['img', function() { return loaded('img', who + '-img'); }],
  ['sheet', function() { return loaded('link', who + '-sheet'); }],
  // Whether the answer's cookie is kept.
  ['set-include', function() { return kept('include'); }],
  ['set-same-origin', function() { return kept('same-origin'); }],
  ['set-omit', function() { return kept('omit'); }],
]);
)";

// A document of another site reads the second site through WebKit's own path; our pages
// through the tunnel: the same cookies go with the same loads.
TEST_F(Relay, CookiesGoByTheCredentialsModeAndTheEnginesRules) {
  gtk::AllowCertificateForHost(certificate_, "localhost");
  const std::string other_site = "https://localhost:" + first.base.substr(first.base.rfind(':') + 1);
  second.grant = other_site;
  second.pages["/web/set.html"] = "<!doctype html><script>" + std::string(kRunner) + kSetCookies + "</script>";
  Show(second.base + "/web/set.html#set");
  ASSERT_EQ(WaitFor("set", kPatience), "set");
  std::string script = kCredentials;
  script.replace(script.find("@T@"), 3, second.base);
  ServeEverywhere("/web/credentials.html", "<!doctype html><html><head></head><body><script>" + std::string(kRunner) +
                                               script + "</script></body></html>");
  Show(other_site + "/web/credentials.html#foreign");
  auto web = Lines(WaitFor("foreign", kPatience));
  // Cross-site: every cookie of the address but SameSite Lax and Strict ones, by the mode.
  const std::string all = "bare,http-only,in-path,insecure-none,none,secure";
  const std::string all_but_path = "bare,http-only,insecure-none,none,secure";
  const std::map<std::string, std::string> kWebCredentials = {
      {"include", all},          {"same-origin", "-"},   {"omit", "-"},          {"post-include", all},
      {"post-omit", "-"},        {"xhr-with", all},      {"xhr-without", "-"},   {"img", all_but_path},
      {"sheet", all_but_path},   {"set-include", "dropped"}, {"set-same-origin", "dropped"}, {"set-omit", "dropped"},
  };
  EXPECT_EQ(web, kWebCredentials);
  // The cookies of another site's answers to our pages are refused, as the engine's store
  // refuses them to any page (and on the proxy road to ours).
  const auto ours = web;
  for (const std::string who : {"ours-http", "ours-vbxapp"}) {
    Show(who.substr(5) + "://webapps/web/credentials.html#" + who);
    EXPECT_EQ(Lines(WaitFor(who, kPatience)), ours) << who;
  }
  // The same once the store was emptied and filled again.
  bool deleted = false;
  ASSERT_TRUE(CookieManager::GetGlobalManager()->DeleteCookies("", "", [&](int) { deleted = true; }));
  ASSERT_TRUE(RunUntil([&] { return deleted; }, kPatience));
  client->reports.erase("set");
  Show(second.base + "/web/set.html#set");
  ASSERT_EQ(WaitFor("set", kPatience), "set");
  Show("http://webapps/web/credentials.html#again");
  EXPECT_EQ(Lines(WaitFor("again", kPatience)), ours);
}

// A view with a store of its own: a read of its documents takes that store's cookies, never the
// process's, on WebKit's own path and through our roads.
TEST_F(Relay, AViewWithAStoreOfItsOwnReadsIt) {
  gtk::AllowCertificateForHost(certificate_, "localhost");
  const std::string other_site = "https://localhost:" + first.base.substr(first.base.rfind(':') + 1);
  second.grant = other_site;
  auto setter = [](const std::string& cookie) {
    return "<!doctype html><script>" + std::string(kRunner) + "fetch('/set?c=" + cookie +
           "%3B%20SameSite%3DNone%3B%20Secure').then(function() { report('set'); }, function() { report('error'); });"
           "</script>";
  };
  second.pages["/web/set-process.html"] = setter("process%3D1");
  second.pages["/web/set-own.html"] = setter("own%3D1");
  const std::string page = "<!doctype html><script>" + std::string(kRunner) + "var T = '" + second.base + R"(';
run([['include', function() {
  return fetch(T + '/echo/c', {credentials: 'include'}).then(echo).then(function(e) { return e.c || '-'; });
}]]);
</script>)";
  ServeEverywhere("/web/own-store.html", page);
  Show(second.base + "/web/set-process.html#set-process");
  ASSERT_EQ(WaitFor("set-process", kPatience), "set");
  WindowInfo info;
  info.bounds = {0, 0, 400, 300};
  RefPtr<Browser> own = CreateBrowserSync(info, client, "about:blank", BrowserSettings(),
                                          RequestContext::CreateContext(RequestContextSettings(), nullptr));
  ASSERT_TRUE(own);
  // The test sites' certificate, for the view's own context too.
  for (const char* host : {"127.0.0.1", "localhost"})
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(gtk::GetWebView(own)), certificate_,
                                                      host);
  own->GetMainFrame()->LoadURL(second.base + "/web/set-own.html#set-own");
  ASSERT_EQ(WaitFor("set-own", kPatience), "set");
  const std::pair<std::string, RefPtr<Browser>> kReads[] = {
      {other_site + "/web/own-store.html#foreign-own", own},  // WebKit's own, the yardstick
      {"http://webapps/web/own-store.html#ours-http-own", own},
      {"vbxapp://webapps/web/own-store.html#ours-vbxapp-own", own},
      {other_site + "/web/own-store.html#foreign", browser},
      {"http://webapps/web/own-store.html#ours-http", browser},
      {"vbxapp://webapps/web/own-store.html#ours-vbxapp", browser},
  };
  for (const auto& [url, view] : kReads) {
    std::string who = url.substr(url.find('#') + 1);
    view->GetMainFrame()->LoadURL(url);
    EXPECT_EQ(Lines(WaitFor(who, kPatience)), (std::map<std::string, std::string>{
                                                  {"include", view == own ? "own=1" : "process=1"}}))
        << who;
  }
  own->GetHost()->CloseBrowser(true);
  RunUntil([] { return false; }, 1);
}

// The cookies a read takes are the store's as it is at that read: one the site set meanwhile,
// one expired since the last read, and none once the store was emptied, as on WebKit's own path.
TEST_F(Relay, ReadsTakeTheStoreAsItIsNow) {
  gtk::AllowCertificateForHost(certificate_, "localhost");
  const std::string other_site = "https://localhost:" + first.base.substr(first.base.rfind(':') + 1);
  second.grant = other_site;
  second.pages["/web/set.html"] = "<!doctype html><script>" + std::string(kRunner) + R"(
Promise.all(['later=1; SameSite=None; Secure', 'brief=1; Max-Age=5; SameSite=None; Secure'].map(function(c) {
  return fetch('/set?c=' + encodeURIComponent(c));
})).then(function() { report('set'); }, function() { report('error'); });
</script>)";
  const std::string page = "<!doctype html><script>" + std::string(kRunner) + "var T = '" + second.base + R"(';
function names() {
  return fetch(T + '/echo/in/x', {credentials: 'include'}).then(echo).then(function(e) {
    return (e.c || '').split(/;\s*/).map(function(kv) { return kv.split('=')[0]; }).filter(String).sort().join(',') ||
           '-';
  });
}
run([
  ['now', names],
  // Well after the cookie of 5 s expired (the store keeps whole seconds), where there is one.
  ['later', function() {
    var wait = location.pathname.indexOf('-set') >= 0 ? 7500 : 0;
    return new Promise(function(ok) { setTimeout(ok, wait); }).then(names);
  }],
]);
</script>)";
  // A document of its own each time: a move to another fragment would not run it again.
  for (const char* phase : {"before", "set", "emptied"})
    ServeEverywhere(std::string("/web/store-") + phase + ".html", page);
  const std::map<std::string, std::string> kBefore = {{"now", "-"}, {"later", "-"}};
  const std::map<std::string, std::string> kSet = {{"now", "brief,later"}, {"later", "later"}};
  const std::map<std::string, std::string> kEmptied = {{"now", "-"}, {"later", "-"}};
  for (const std::string& origin : {other_site, std::string("http://webapps"), std::string("vbxapp://webapps")}) {
    const std::string who = origin.substr(0, origin.find(':'));
    auto show = [&](const std::string& url, const std::string& as) {
      client->reports.erase(as);
      Show(url + "#" + as);
      return WaitFor(as, kPatience);
    };
    bool deleted = false;
    ASSERT_TRUE(CookieManager::GetGlobalManager()->DeleteCookies("", "", [&](int) { deleted = true; }));
    ASSERT_TRUE(RunUntil([&] { return deleted; }, kPatience));
    EXPECT_EQ(Lines(show(origin + "/web/store-before.html", "before-" + who)), kBefore) << who;
    ASSERT_EQ(show(second.base + "/web/set.html", "set"), "set");
    EXPECT_EQ(Lines(show(origin + "/web/store-set.html", "set-" + who)), kSet) << who;
    deleted = false;
    ASSERT_TRUE(CookieManager::GetGlobalManager()->DeleteCookies("", "", [&](int) { deleted = true; }));
    ASSERT_TRUE(RunUntil([&] { return deleted; }, kPatience));
    EXPECT_EQ(Lines(show(origin + "/web/store-emptied.html", "emptied-" + who)), kEmptied) << who;
  }
}

// Answers cut short, of every framing: a fetch's body and an XHR end in an error, never as
// whole. @T@ is the site, @O@ an answer of the document's own origin cut short.
constexpr char kCuts[] = R"(
var T = '@T@';
function cut(framing, at) { return T + '/cut?framing=' + framing + '&at=' + at + '&fresh=' + Math.random(); }
function fetched(url) {
  return fetch(url, {cache: 'no-store'}).then(function(r) {
    return r.arrayBuffer().then(function(b) { return r.status + ' whole ' + b.byteLength; },
                                function() { return r.status + ' body error'; });
  });
}
function xhr(url) {
  return new Promise(function(ok) {
    var x = new XMLHttpRequest();
    x.open('GET', url);
    x.onload = function() { ok('load ' + x.responseText.length); };
    x.onerror = function() { ok('error'); };
    x.send();
  });
}
run([
  ['head-only', function() { return fetched(cut('length', 0)); }],
  ['chunked-early', function() { return fetched(cut('chunked', 100)); }],
  ['chunked-late', function() { return fetched(cut('chunked', 900000)); }],
  ['length', function() { return fetched(cut('length', 100000)); }],
  ['close', function() { return fetched(cut('close', 100000)); }],
  ['xhr-chunked', function() { return xhr(cut('chunked', 100000)); }],
  ['xhr-length', function() { return xhr(cut('length', 100000)); }],
  ['close-late', function() { return fetched(cut('close', 900000)); }],
  ['xhr-close', function() { return xhr(cut('close', 100000)); }],
  ['own', function() { return fetched('@O@'); }],
]);
)";

// What WebKit's own path gives a page of an answer cut short.
const std::map<std::string, std::string> kCutWeb = {
    {"head-only", "200 body error"}, {"chunked-early", "200 body error"}, {"chunked-late", "200 body error"},
    {"length", "200 body error"},    {"close", "200 body error"},         {"xhr-chunked", "error"},
    {"xhr-length", "error"},         {"close-late", "200 body error"},    {"xhr-close", "error"},
    {"own", "200 body error"},
};

// From our pages through the tunnel and the proxy, and from our page server (a file of the
// page folder shrunk while read): as from a foreign document on WebKit's own path.
TEST_F(Relay, CutAnswersAreErrorsOnEveryRoad) {
  auto page = [](const std::string& target, const std::string& own) {
    std::string script = std::string(kRunner) + kCuts;
    script.replace(script.find("@T@"), 3, target);
    script.replace(script.find("@O@"), 3, own);
    return "<!doctype html><script>" + script + "</script>";
  };
  const std::string own_cut = "/cut?framing=length&at=65536";
  pages->made["/web/cut.bin"] = {4u << 20, 1u << 20};
  pages->pages["/web/cut.html"] = page(second.base, "/web/cut.bin");
  pages->pages["/web/plain-cut.html"] = page(plain.base, "/web/cut.bin");
  first.pages["/web/cut.html"] = page(second.base, own_cut);
  plain.pages["/web/plain-cut.html"] = page(plain.base, own_cut);
  const std::string kDocuments[] = {
      first.base + "/web/cut.html#foreign",  // WebKit's own, the yardstick
      "http://webapps/web/cut.html#ours-http",          "vbxapp://webapps/web/cut.html#ours-vbxapp",
      "http://webapps/web/plain-cut.html#ours-http-plain", plain.base + "/web/plain-cut.html#foreign-http",
  };
  for (const std::string& url : kDocuments) {
    std::string who = url.substr(url.find('#') + 1);
    Show(url);
    EXPECT_EQ(Lines(WaitFor(who, kPatience)), kCutWeb) << who;
  }
}

// Forty answers cut short, one after another: each an error, the site answers on, and the
// browser process's descriptors and memory come back to where they were.
TEST_F(Relay, FortyCutAnswersLeaveNothingBehind) {
  auto page = [](const std::string& target) {
    return "<!doctype html><script>" + std::string(kRunner) + "var T = '" + target + R"(', errors = 0;
(function next(i) {
  if (i === 40) {
    return fetch(T + '/echo?after', {cache: 'no-store'}).then(echo)
      .then(function() { report(errors + ' errors, then read'); }, function() { report(errors + ' errors, then none'); });
  }
  fetch(T + '/cut?framing=length&at=900000&i=' + i + '&fresh=' + Math.random(), {cache: 'no-store'})
    .then(function(r) { return r.arrayBuffer(); }).then(function() {}, function() { ++errors; })
    .then(function() { next(i + 1); });
})(0);
</script>)";
  };
  const std::string idle = "<!doctype html><script>" + std::string(kRunner) + "report('idle');</script>";
  ServeEverywhere("/web/cuts.html", page(second.base));
  ServeEverywhere("/web/idle.html", idle);
  pages->pages["/web/plain-cuts.html"] = page(plain.base);
  plain.pages["/web/plain-cuts.html"] = page(plain.base);
  plain.pages["/web/idle.html"] = idle;
  const std::pair<std::string, std::string> kDocuments[] = {
      {first.base, "/web/cuts.html#foreign"},  // WebKit's own, the yardstick
      {"http://webapps", "/web/cuts.html#ours-http"},
      {"vbxapp://webapps", "/web/cuts.html#ours-vbxapp"},
      {"http://webapps", "/web/plain-cuts.html#ours-http-plain"},
      {plain.base, "/web/plain-cuts.html#foreign-http"},
  };
  for (const auto& [origin, path] : kDocuments) {
    std::string who = path.substr(path.find('#') + 1);
    // Measured from an idle document of the same origin.
    Show(origin + "/web/idle.html#idle-" + who);
    ASSERT_EQ(WaitFor("idle-" + who, kPatience), "idle");
    const int descriptors = OpenDescriptors();
    const size_t held = Held();
    Show(origin + path);
    EXPECT_EQ(WaitFor(who, kPatience), "40 errors, then read") << who;
    // Closed connections go once their last reads ended (kept ones stay: a few); on a loaded
    // machine the engine's own path takes seconds to close them too.
    EXPECT_TRUE(RunUntil([&] { return OpenDescriptors() <= descriptors + 8; }, 30))
        << who << ": " << OpenDescriptors() - descriptors << " descriptors more";
    EXPECT_LT(Held() - std::min(Held(), held), size_t(24u << 20)) << who << ": held after the cuts";
    std::printf("%s: %+d descriptors, %+ld MB held\n", who.c_str(), OpenDescriptors() - descriptors,
                (long(Held()) - long(held)) >> 20);
  }
}

// Loads carrying a credential of the page's own (a header the page sets) to one site that
// redirects them to another host, and to its own host.
constexpr char kRedirectedCredentials[] = R"(
var T = '@T@', P = '@P@';
function away(status, to) { return T + '/redirect?status=' + status + '&to=' + encodeURIComponent(to); }
function status(p) { return p.then(function(r) { return r.status + ''; }, function() { return 'error'; }); }
function bearer(url) { return status(fetch(url, {headers: {Authorization: 'Bearer b'}})); }
run([
  ['bearer', function() { return bearer(away(302, P + '/echo/away-bearer')); }],
  ['token-307', function() {
    return status(fetch(away(307, P + '/echo/away-token'), {method: 'POST', body: 'b', headers: {'X-Token': 't'}}));
  }],
  ['xhr-bearer', function() {
    return new Promise(function(ok) {
      var x = new XMLHttpRequest();
      x.open('GET', away(302, P + '/echo/away-xhr'));
      x.setRequestHeader('Authorization', 'Bearer x');
      x.onload = function() { ok(x.status + ''); };
      x.onerror = function() { ok('error'); };
      x.send();
    });
  }],
  ['same-host', function() { return bearer(away(302, T + '/echo/same')); }],
  ['relative', function() { return bearer(away(302, '/echo/relative')); }],
]);
)";

// A credential of one host never reaches another that does not grant the read: WebKit's own
// path drops Authorization on the way and asks the other host's leave for the page's other
// headers, and the other host hears no credential; the tunnel names each host apart, so that
// the engine follows its redirects by the same rules.
TEST_F(Relay, CredentialsNeverFollowARedirectToAnotherHost) {
  Site third{certificate_};
  ASSERT_FALSE(third.base.empty());
  ServeRedirecting("/web/redirected.html", kRedirectedCredentials, third);
  Show(first.base + "/web/redirected.html#foreign");
  const auto web = Lines(WaitFor("foreign", kPatience));
  const std::map<std::string, std::string> kWebRedirected = {
      {"bearer", "error"}, {"token-307", "error"}, {"xhr-bearer", "error"}, {"same-host", "200"}, {"relative", "200"}};
  EXPECT_EQ(web, kWebRedirected);
  // (It may ask the other host's leave for the redirected request, without the credential.)
  for (const auto& a : third.asked) EXPECT_EQ(a.find("credential"), std::string::npos) << "foreign: " << a;
  third.asked.clear();
  for (const std::string who : {"ours-http", "ours-vbxapp"}) {
    Show(who.substr(5) + "://webapps/web/redirected.html#" + who);
    EXPECT_EQ(Lines(WaitFor(who, kPatience)), web) << who;
    for (const auto& a : third.asked) EXPECT_EQ(a.find("credential"), std::string::npos) << who << ": " << a;
    third.asked.clear();
  }
}

// Reads one site redirects to another host, of every form and status, plain, credentialed and
// carrying a header of the page's own: the new host's answer is read where it grants the read
// (the origin after such a redirect is "null"), Authorization is dropped on the way and any
// other header of the page's goes on once the new host's preflight allows it.
constexpr char kCrossSite[] = R"(
var T = '@T@', P = '@P@', host = P.substr(P.indexOf('//'));
function away(status, to) { return T + '/redirect?status=' + status + '&to=' + encodeURIComponent(to); }
function seen(e) { return e.m + ' ' + e.p + ' ' + (e.a || '-') + ' ' + (e.t || '-'); }
function read(url, init) {
  return fetch(url, init).then(function(r) { return r.json().then(function(e) { return r.status + ' ' + seen(e); }); });
}
run([
  ['protocol-relative', function() { return read(away(302, host + '/star/echo/pr')); }],
  ['star', function() { return read(away(302, P + '/star/echo/star')); }],
  ['include', function() { return read(away(302, P + '/echo/include'), {credentials: 'include'}); }],
  ['post-303', function() {
    return read(away(303, P + '/echo/303'), {method: 'POST', body: 'b', headers: {Authorization: 'Bearer b'}});
  }],
  ['port-307', function() { return read(away(307, P + '/echo/307'), {headers: {Authorization: 'Bearer b'}}); }],
  ['xhr-token-303', function() {
    return new Promise(function(ok) {
      var x = new XMLHttpRequest();
      x.open('POST', away(303, P + '/echo/xhr'));
      x.setRequestHeader('X-Token', 't');
      x.onload = function() { ok(x.status + ' ' + seen(JSON.parse(x.responseText))); };
      x.onerror = function() { ok('error'); };
      x.send('b');
    });
  }],
]);
)";

// A read redirected from one https site to another host (another port of the same address: an
// origin of its own) reads as on WebKit's own path from our pages of both origins.
TEST_F(Relay, RedirectsToAnotherHostFollowTheEnginesRules) {
  Site third{certificate_};
  ASSERT_FALSE(third.base.empty());
  third.grant = "any";
  ServeRedirecting("/web/cross-site.html", kCrossSite, third);
  Show(first.base + "/web/cross-site.html#foreign");
  const auto web = Lines(WaitFor("foreign", kPatience));
  const std::map<std::string, std::string> kWebCrossSite = {
      {"protocol-relative", "200 GET /star/echo/pr - -"}, {"star", "200 GET /star/echo/star - -"},
      {"include", "200 GET /echo/include - -"},           {"post-303", "200 GET /echo/303 - -"},
      {"port-307", "200 GET /echo/307 - -"},              {"xhr-token-303", "200 GET /echo/xhr - t"}};
  EXPECT_EQ(web, kWebCrossSite);
  for (const std::string who : {"ours-http", "ours-vbxapp"}) {
    Show(who.substr(5) + "://webapps/web/cross-site.html#" + who);
    EXPECT_EQ(Lines(WaitFor(who, kPatience)), web) << who;
  }
}

// The heads of answers as the page reads them: the site's Server header, bodiless statuses,
// lengths and headers given twice, a Location of raw UTF-8 bytes, and heads no client can
// take (a malformed one, a connection reset before any), by fetch and XHR.
constexpr char kHeaders[] = R"(
var T = '@T@';
function failed(e) { return 'error ' + e.name; }
function said(query, read) { return fetch(T + '/said?' + query).then(read, failed); }
function raw(head, body, init) {
  return T + '/raw?head=' + encodeURIComponent(head) + '&body=' + encodeURIComponent(body || '') +
         '&fresh=' + Math.random();
}
function status(r) { return r.text().then(function(t) { return r.status + ' ' + t; }); }
function length(r) { return r.status + ' ' + r.headers.get('content-length'); }
function xhr(url) {
  return new Promise(function(done) {
    var x = new XMLHttpRequest();
    x.open('GET', url);
    x.onload = function() { done('load ' + x.status); };
    x.onerror = function() { done('error'); };
    x.send();
  });
}
run([
  ['server', function() { return said('server=site', function(r) { return r.headers.get('server'); }); }],
  ['no-server', function() { return said('', function(r) { return r.headers.get('server'); }); }],
  ['204-length', function() {
    return fetch(raw('HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n')).then(length, failed);
  }],
  ['204', function() { return fetch(raw('HTTP/1.1 204 No Content\r\n')).then(length, failed); }],
  ['304', function() {
    return fetch(raw('HTTP/1.1 304 Not Modified\r\nContent-Length: 0\r\n')).then(length, failed);
  }],
  ['head', function() {
    return fetch(raw('HTTP/1.1 200 OK\r\nContent-Length: 4321\r\n'), {method: 'HEAD'}).then(length, failed);
  }],
  ['103', function() {
    return fetch(raw('HTTP/1.1 103 Early Hints\r\nLink: </x>; rel=preload\r\n\r\nHTTP/1.1 200 OK\r\n' +
                     'Content-Length: 2\r\n', 'ok')).then(status, failed);
  }],
  ['same-lengths', function() {
    return fetch(raw('HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 2\r\n', 'ok')).then(function(r) {
      return status(r).then(function(s) { return s + ' ' + r.headers.get('content-length'); });
    }, failed);
  }],
  ['differing-lengths', function() {
    return fetch(raw('HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n', 'ok!')).then(status, failed);
  }],
  ['twice', function() {
    return fetch(raw('HTTP/1.1 200 OK\r\nX-Site: a\r\nX-Site: b\r\nContent-Length: 0\r\n')).then(function(r) {
      return r.headers.get('x-site');
    }, failed);
  }],
  ['type-twice', function() {
    return fetch(raw('HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Type: text/html\r\n' +
                     'Content-Length: 0\r\n')).then(function(r) { return r.headers.get('content-type'); }, failed);
  }],
  ['utf8-location', function() {
    return fetch(raw('HTTP/1.1 302 Found\r\nLocation: /echo/caf\u00e9\r\nContent-Length: 0\r\n'))
      .then(function(r) { return r.json(); }).then(function(e) { return e.p; }, failed);
  }],
  ['malformed', function() { return fetch(raw('garbage\r\n')).then(status, failed); }],
  ['reset', function() { return fetch(raw('')).then(status, failed); }],
  ['xhr-malformed', function() { return xhr(raw('garbage\r\n')); }],
  ['length-and-chunked', function() {
    return fetch(raw('HTTP/1.1 200 OK\r\nContent-Length: 50\r\nTransfer-Encoding: chunked\r\n', '2\r\nok\r\n0\r\n\r\n'))
      .then(status, failed);
  }],
  ['many', function() {
    for (var h = '', i = 0; i < 300; ++i) h += 'X-N' + i + ': ' + i + '\r\n';
    return fetch(raw('HTTP/1.1 200 OK\r\n' + h + 'Content-Length: 2\r\n', 'ok')).then(status, failed);
  }],
  ['too-long', function() {
    return fetch(raw('HTTP/1.1 200 OK\r\nX-Long: ' + 'y'.repeat(100000) + '\r\nContent-Length: 2\r\n', 'ok'))
      .then(status, failed);
  }],
  ['location-twice', function() {
    return fetch(raw('HTTP/1.1 302 Found\r\nLocation: /echo/a\r\nLocation: /echo/b\r\nContent-Length: 0\r\n'))
      .then(function(r) { return r.json(); }).then(function(e) { return e.p; }, failed);
  }],
]);
)";

// What WebKit's own path gives a page of those answers.
const std::map<std::string, std::string> kHeadersWeb = {
    {"server", "site"}, {"no-server", "null"}, {"204-length", "204 0"}, {"204", "204 null"},
    {"304", "304 0"}, {"head", "200 4321"}, {"103", "200 ok"}, {"same-lengths", "200 ok 2, 2"},
    {"differing-lengths", "200 ok!"},  // the engine frames by the last
    {"twice", "a, b"}, {"type-twice", "text/plain, text/html"},
    {"utf8-location", "/echo/caf%C3%83%C2%A9"},  // each byte a Latin-1 character
    {"malformed", "error TypeError"}, {"reset", "error TypeError"},
    {"xhr-malformed", "error"}, {"length-and-chunked", "200 ok"}, {"many", "200 ok"}, {"too-long", "error TypeError"},
    {"location-twice", "/echo/a,%20/echo/b"}};  // the values joined, as one address

TEST_F(Relay, AnswersHeadersReadAsOnTheEnginesPath) {
  auto page = [](const std::string& target) {
    std::string script = std::string(kRunner) + kHeaders;
    script.replace(script.find("@T@"), 3, target);
    return "<!doctype html><script>" + script + "</script>";
  };
  ServeEverywhere("/web/headers.html", page(second.base));
  pages->pages["/web/plain-headers.html"] = page(plain.base);
  plain.pages["/web/plain-headers.html"] = page(plain.base);
  const std::string kDocuments[] = {
      first.base + "/web/headers.html#foreign",  // WebKit's own, the yardstick
      "http://webapps/web/headers.html#ours-http", "vbxapp://webapps/web/headers.html#ours-vbxapp",
      "http://webapps/web/plain-headers.html#ours-http-plain", plain.base + "/web/plain-headers.html#foreign-http"};
  for (const std::string& url : kDocuments) {
    std::string who = url.substr(url.find('#') + 1);
    Show(url);
    EXPECT_EQ(Lines(WaitFor(who, kPatience)), kHeadersWeb) << who;
  }
}

// The addresses a page reads of its loads: a response's url, after redirects of every form
// (relative, protocol-relative, absolute), an XHR's responseURL, a resource timing's name,
// each with the site's address written "T".
constexpr char kAddresses[] = R"(
var T = '@T@', host = T.substr(T.indexOf('//'));
function named(u) { return String(u).split(T).join('T'); }
function url(path) { return fetch(T + path).then(function(r) { return r.text().then(function() {
  return named(r.url) + ' ' + r.redirected;
}); }); }
function away(to) { return '/redirect?status=302&to=' + encodeURIComponent(to); }
run([
  ['url', function() { return url('/echo/x?q=1'); }],
  ['relative', function() { return url(away('/echo/after?r')); }],
  ['dot-relative', function() { return url(away('after?d')); }],
  ['protocol-relative', function() { return url(away(host + '/echo/after?p')); }],
  ['absolute', function() { return url(away(T + '/echo/after?a')); }],
  ['xhr', function() {
    return new Promise(function(done) {
      var x = new XMLHttpRequest();
      x.open('GET', T + away('/echo/after?x'));
      x.onload = function() { done(named(x.responseURL) + ' ' + JSON.parse(x.responseText).p); };
      x.onerror = function() { done('error'); };
      x.send();
    });
  }],
  ['timing', function() {
    return fetch(T + '/echo/timed').then(function(r) { return r.text(); }).then(function() {
      var e = performance.getEntriesByType('resource').filter(function(e) { return /timed/.test(e.name); });
      return e.length + ' ' + (e.length ? named(e[0].name) + ' ' + named(e[0].toJSON().name) : '');
    });
  }],
]);
)";

// WebKit's own path names the https address the page asked for and where it was sent.
TEST_F(Relay, APageReadsTheAddressesItAskedFor) {
  std::string script = std::string(kRunner) + kAddresses;
  script.replace(script.find("@T@"), 3, second.base);
  ServeEverywhere("/web/addresses.html", "<!doctype html><script>" + script + "</script>");
  const std::map<std::string, std::string> kWebs = {
      {"url", "T/echo/x?q=1 false"},
      {"relative", "T/echo/after?r true"},
      {"dot-relative", "T/after?d true"},
      {"protocol-relative", "T/echo/after?p true"},
      {"absolute", "T/echo/after?a true"},
      {"xhr", "T/echo/after?x /echo/after"},
      {"timing", "1 T/echo/timed T/echo/timed"},
  };
  for (const std::string& url : {first.base + "/web/addresses.html#foreign",  // WebKit's own, the yardstick
                                 std::string("http://webapps/web/addresses.html#ours-http"),
                                 std::string("vbxapp://webapps/web/addresses.html#ours-vbxapp")}) {
    std::string who = url.substr(url.find('#') + 1);
    Show(url);
    EXPECT_EQ(Lines(WaitFor(who, kPatience)), kWebs) << who;
  }
}

// Reads @U@ as a stream until the browser says stop (WebKit takes the body ahead of the
// page's reads as fast as it comes: the page need not read it to have it stream through).
constexpr char kStreamRead[] = R"(
var stop = new AbortController();
fetch('@U@', {signal: stop.signal, credentials: 'include'}).then(function(r) { report('streaming'); },
                                                               function() { report('error'); });
app.setMessageCallback('Test.Stop', function() { stop.abort(); report('stopped'); return true; });
)";

// An endless answer streamed through each road of ours, from our pages and from foreign
// documents: the browser process holds a bounded window of it, and once the page cancels,
// the site's answer ends.
TEST_F(Relay, EndlessAnswersStreamAndStopOnCancel) {
#if defined(__SANITIZE_ADDRESS__)
  // Instrumented, the page takes the answer so slowly that WebKit's network process, which
  // reads ahead of it without bound, would fill the memory: the answer ends at 48 MB there.
  constexpr size_t kStreamed = 24u << 20, kHeld = 16u << 20;
  // A new address each road, so that the engine's cache does not answer it (inside the page's
  // script string).
  const std::string kEndless = "/big?n=50331648&fresh=' + Date.now() + '";
#else
  constexpr size_t kStreamed = 96u << 20, kHeld = 40u << 20;
  // Paced (64 MB/s at most): WebKit's network process takes an answer as fast as it comes and
  // holds what its page has not yet taken, and once it holds gigabytes it is late to hear the
  // page's cancel.
  const std::string kEndless = "/endless?pace=1";
#endif
  auto page = [](const std::string& url) {
    std::string script = std::string(kRunner) + kStreamRead;
    script.replace(script.find("@U@"), 3, url);
    return "<!doctype html><script>" + script + "</script>";
  };
  pages->pages["/web/tunnel.html"] = page(second.base + kEndless);
  pages->pages["/web/plain.html"] = page(plain.base + kEndless);
  plain.pages["/web/plain.html"] = page(plain.base + kEndless);
  first.pages["/web/tunnel.html"] = page(second.base + kEndless);
  struct Road {
    std::string url;
    Site* site;
    bool ours;
  };
  const Road kRoads[] = {
      {plain.base + "/web/plain.html#foreign-http", &plain, true},      // the proxy, for a foreign document
      {"http://webapps/web/plain.html#ours-http-plain", &plain, true},  // the proxy, with our grant
      {"http://webapps/web/tunnel.html#ours-http", &second, true},      // the tunnel
      {"vbxapp://webapps/web/tunnel.html#ours-vbxapp", &second, true},
      {first.base + "/web/tunnel.html#foreign", &second, false},  // WebKit's own, the yardstick
  };
  for (const auto& road : kRoads) {
    std::string who = road.url.substr(road.url.find('#') + 1);
    size_t before = Held(), most = before;
    // Counted from the load: the engine may take much of the answer before the page hears of it.
    const size_t streamed = road.site->streamed;
    Show(road.url);
    EXPECT_EQ(WaitFor(who, kPatience), "streaming") << who;
    EXPECT_TRUE(RunUntil([&] {
      most = std::max(most, Held());
      return road.site->streamed - streamed >= kStreamed;
    }, 240)) << who << ": " << (road.site->streamed - streamed) << " bytes streamed";
    browser->SendProcessMessage(ProcessId::kRenderer, ProcessMessage::Create("Test.Stop"));
    RunUntil([&] { return client->reports[who] == "stopped"; }, 10);
    // WebKit's own path ends its answer when it has drained what it had taken ahead: late on
    // a busy machine.
    if (road.ours) {
      EXPECT_TRUE(RunUntil([&] { return road.site->streams == 0; }, 60)) << who << ": the answer goes on";
    }
    EXPECT_LT(most - before, kHeld) << who << ": held of the answer";
    std::printf("%s: %zu MB held at most\n", who.c_str(), (most - before) >> 20);
  }
}

// A large file of our page folder read by a page on both our roads: the browser process holds
// a bounded window of it.
TEST_F(Relay, OurLargeFilesStreamThroughABoundedWindow) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t kFile = 64u << 20, kHeld = 16u << 20;
#else
  constexpr size_t kFile = 400u << 20, kHeld = 40u << 20;
#endif
  pages->made["/web/large.bin"] = {kFile, kFile};
  pages->pages["/web/large.html"] = "<!doctype html><script>" + std::string(kRunner) + R"(
fetch('/web/large.bin', {cache: 'no-store'}).then(function(r) {
  var reader = r.body.getReader(), n = 0;
  return (function next() {
    return reader.read().then(function(c) { if (c.done) return n; n += c.value.byteLength; return next(); });
  })();
}).then(function(n) { report('read ' + n); }, function() { report('error'); });
</script>)";
  // The engine's own scheme road reads ahead of its network process without bound (seen:
  // up to 280 MB of a 400 MB file): there, what must hold is that the file is not held whole.
  const std::pair<std::string, size_t> kRoads[] = {{"ours-http", kHeld}, {"ours-vbxapp", kFile}};
  for (const auto& [who, bound] : kRoads) {
    size_t before = Held(), most = before;
    Show(who.substr(5) + "://webapps/web/large.html#" + who);
    RunUntil([&] {
      most = std::max(most, Held());
      return client->reports.count(who) > 0;
    }, kPatience);
    EXPECT_EQ(WaitFor(who, 1), "read " + std::to_string(kFile)) << who;
    EXPECT_LT(most - before, bound) << who << ": held of the file";
    std::printf("%s: %zu MB held at most\n", who.c_str(), (most - before) >> 20);
  }
}

// A large file of our page folder cut while read, by the page's abort and by the page going:
// on both our roads the browser process gives back what it took of the file and closes it.
TEST_F(Relay, OurLargeFilesCutWhileReadLeaveNothingBehind) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t kFile = 96u << 20, kCutAt = 24u << 20, kHeld = 16u << 20;
#else
  constexpr size_t kFile = 400u << 20, kCutAt = 64u << 20, kHeld = 40u << 20;
#endif
  // Sparse: the disk holds none of it.
  const std::string file = Scratch("large.bin");
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_TRUE(made);
  std::fclose(made);
  ASSERT_EQ(truncate(file.c_str(), off_t(kFile)), 0);
  pages->files["/web/large.bin"] = file;
  // The page reads until kCutAt, then aborts (#...-abort) or reports and reads on (#...-goes).
  pages->pages["/web/large-cut.html"] = "<!doctype html><script>" + std::string(kRunner) + "var at = " +
                                        std::to_string(kCutAt) + R"(, stop = new AbortController();
var goes = who.indexOf('-goes') >= 0;
fetch('/web/large.bin', {cache: 'no-store', signal: stop.signal}).then(function(r) {
  var reader = r.body.getReader(), n = 0;
  return (function next() {
    return reader.read().then(function(c) {
      if (c.done) return 'read ' + n;
      n += c.value.byteLength;
      if (n >= at && !goes) { stop.abort(); return 'cut'; }
      if (n >= at && goes && at) { at = 0; report('reading'); }
      return next();
    });
  })();
}).then(function(v) { report(v); }, function() { report('cut'); });
</script>)";
  pages->pages["/web/idle.html"] = "<!doctype html><script>" + std::string(kRunner) + "report('idle');</script>";
  for (const char* origin : {"http", "vbxapp"}) {
    for (const char* how : {"abort", "goes"}) {
      const std::string who = std::string("ours-") + origin + "-" + how;
      Show(std::string(origin) + "://webapps/web/idle.html#idle-" + who);
      ASSERT_EQ(WaitFor("idle-" + who, kPatience), "idle");
      const int descriptors = OpenDescriptors();
      const size_t before = Held();
      Show(std::string(origin) + "://webapps/web/large-cut.html#" + who);
      EXPECT_EQ(WaitFor(who, kPatience), std::string(how) == "abort" ? "cut" : "reading") << who;
      if (std::string(how) == "goes") {
        Show(std::string(origin) + "://webapps/web/idle.html#gone-" + who);
        EXPECT_EQ(WaitFor("gone-" + who, kPatience), "idle") << who;
      }
      const size_t at_cut = Held();
      // Closed once the road's reader lets the answer go: on a loaded sanitizer run that has taken
      // over a minute after the page went.
      EXPECT_TRUE(RunUntil([&] { return OpenDescriptorsOf(file) == 0; }, 120)) << who << ": the file is left open";
      EXPECT_TRUE(RunUntil([&] { return OpenDescriptors() <= descriptors + 8; }, 30))
          << who << ": " << OpenDescriptors() - descriptors << " descriptors more";
      size_t held = Held();
      RunUntil([&] {
        held = std::min(held, Held());
        return held - std::min(held, before) < kHeld;
      }, 30);
      EXPECT_LT(held - std::min(held, before), kHeld) << who << ": held after the cut";
      std::printf("%s: %+d descriptors, %+ld MB held at the cut, %+ld MB after\n", who.c_str(),
                  OpenDescriptors() - descriptors, (long(at_cut) - long(before)) >> 20, (long(held) - long(before)) >> 20);
    }
  }
}

// A large request body passes through each road of ours as it comes: the browser process
// holds a bounded window of it, and the site takes it whole with its length.
TEST_F(Relay, UploadsStreamThroughABoundedWindow) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr size_t kBody = 48u << 20, kSlowBody = 24u << 20, kHeld = 16u << 20;
#else
  constexpr size_t kBody = 200u << 20, kSlowBody = 100u << 20, kHeld = 40u << 20;
#endif
  auto page = [&](const std::string& url, size_t size) {
    return "<!doctype html><script>" + std::string(kRunner) + "fetch('" + url + "', {method: 'POST', body: new Blob([new Uint8Array(" +
           std::to_string(size) + R"()]), credentials: 'include'}).then(echo)
  .then(function(e) { report(e.n + ' ' + e.l); }, function() { report('error'); });
</script>)";
  };
  ServeEverywhere("/web/upload.html", page(second.base + "/sink", kBody));
  pages->pages["/web/plain-upload.html"] = page(plain.base + "/sink", kBody);
  plain.pages["/web/plain-upload.html"] = page(plain.base + "/sink", kBody);
  // A site that takes the body slower than the engine sends it: our roads wait for it.
  pages->pages["/web/slow-upload.html"] = page(second.base + "/sink?slow=1", kSlowBody);
  pages->pages["/web/plain-slow-upload.html"] = page(plain.base + "/sink?slow=1", kSlowBody);
  // (The resident size grows only: the slow roads first.)
  const std::pair<std::string, size_t> kRoads[] = {
      {"http://webapps/web/slow-upload.html#ours-http-slow", kSlowBody},
      {"http://webapps/web/plain-slow-upload.html#ours-http-plain-slow", kSlowBody},
      {"http://webapps/web/upload.html#ours-http", kBody},  // the tunnel
      {"vbxapp://webapps/web/upload.html#ours-vbxapp", kBody},
      {"http://webapps/web/plain-upload.html#ours-http-plain", kBody},  // the proxy, with our grant
      {plain.base + "/web/plain-upload.html#foreign-http", kBody},      // the proxy, for a foreign document
      {first.base + "/web/upload.html#foreign", kBody},                 // WebKit's own, the yardstick
  };
  for (const auto& [url, size] : kRoads) {
    std::string who = url.substr(url.find('#') + 1);
    size_t before = Held(), most = before;
    Show(url);
    RunUntil([&] {
      most = std::max(most, Held());
      return client->reports.count(who) > 0;
    }, kPatience);
    EXPECT_EQ(WaitFor(who, 1), std::to_string(size) + " " + std::to_string(size)) << who;
    EXPECT_LT(most - before, kHeld) << who << ": held of the body";
    std::printf("%s: %zu MB held at most\n", who.c_str(), (most - before) >> 20);
  }
}

// An upload the page cancels while a slow site takes it: the site has had its first part
// before the page's body was all sent, and the site's request ends with the page's.
TEST_F(Relay, AnUploadThePageCancelsEndsAtTheSite) {
  auto page = [](const std::string& url) {
    return "<!doctype html><script>" + std::string(kRunner) + "var stop = new AbortController();\nfetch('" + url +
           R"(', {method: 'POST', body: new Blob([new Uint8Array(256 << 20)]), signal: stop.signal})
  .then(function() { report('answered'); }, function() { report('cancelled'); });
app.setMessageCallback('Test.Stop', function() { stop.abort(); return true; });
</script>)";
  };
  ServeEverywhere("/web/tunnel-cancel.html", page(second.base + "/sink?slow=1"));
  pages->pages["/web/plain-cancel.html"] = page(plain.base + "/sink?slow=1");
  plain.pages["/web/plain-cancel.html"] = page(plain.base + "/sink?slow=1");
  const std::pair<std::string, Site*> kRoads[] = {
      {first.base + "/web/tunnel-cancel.html#foreign", &second},  // WebKit's own, the yardstick
      {"http://webapps/web/tunnel-cancel.html#ours-http", &second},
      {"vbxapp://webapps/web/tunnel-cancel.html#ours-vbxapp", &second},
      {"http://webapps/web/plain-cancel.html#ours-http-plain", &plain},
      {plain.base + "/web/plain-cancel.html#foreign-http", &plain},  // the proxy, for a foreign document
  };
  for (const auto& [url, site] : kRoads) {
    std::string who = url.substr(url.find('#') + 1);
    const size_t sunk = site->sunk;
    Show(url);
    ASSERT_TRUE(RunUntil([&] { return site->sunk - sunk >= (8u << 20); }, kPatience)) << who << ": nothing came";
    browser->SendProcessMessage(ProcessId::kRenderer, ProcessMessage::Create("Test.Stop"));
    EXPECT_EQ(WaitFor(who, 30), "cancelled") << who;
    const auto stopped = std::chrono::steady_clock::now();
    // At once, as WebKit's own path closes its connection.
    EXPECT_TRUE(RunUntil([&] { return site->sinking == 0; }, kAtOnce)) << who << ": the upload goes on";
    ASSERT_TRUE(RunUntil([&] { return site->sinking == 0; }, 30)) << who;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
    std::printf("%s: ended at the site %lld ms after the page's cancel\n", who.c_str(), (long long)took.count());
  }
}

// The layer's shutdown ends the answers its roads relay, while they stream.
TEST_F(Relay, ShutdownEndsAnswersUnderWay) {
  std::string script = std::string(kRunner) + R"(
['@P@', '@S@'].forEach(function(base) {
  fetch(base + '/endless').then(function(r) {
    var reader = r.body.getReader();
    (function next() { reader.read().then(function(c) { if (!c.done) next(); }); })();
  });
});
)";
  script.replace(script.find("@P@"), 3, plain.base);
  script.replace(script.find("@S@"), 3, second.base);
  pages->pages["/web/streams.html"] = "<!doctype html><script>" + script + "</script>";
  Show("http://webapps/web/streams.html");
  ASSERT_TRUE(RunUntil([&] { return plain.streamed > (8u << 20) && second.streamed > (8u << 20); }, kPatience));
  Stop();
  EXPECT_TRUE(RunUntil([&] { return plain.streams == 0 && second.streams == 0; }, 60));
}

// Our roads keep the engine's connection rules: as many reads of one site at once as
// WebKit's own path makes (six), with the tunnel's and the proxy's connections their own.
TEST_F(Relay, ReadsOfOneSiteRunSixAtOnce) {
  auto page = [](const std::string& base) {
    return "<!doctype html><script>" + std::string(kRunner) + "var base = '" + base + R"(', all = [];
for (var i = 0; i < 12; ++i) all.push(fetch(base + '/slow?ms=1500&i=' + i).then(function(r) { return r.text(); }));
Promise.all(all).then(function(t) { report(t.length + ' ' + t[0]); }, function() { report('error'); });
</script>)";
  };
  ServeEverywhere("/web/slow.html", page(second.base));
  pages->pages["/web/plain-slow.html"] = page(plain.base);
  const std::pair<std::string, Site*> kRoads[] = {
      {first.base + "/web/slow.html#foreign", &second},
      {"http://webapps/web/slow.html#ours-http", &second},
      {"vbxapp://webapps/web/slow.html#ours-vbxapp", &second},
      {"http://webapps/web/plain-slow.html#ours-plain", &plain},
  };
  for (const auto& [url, site] : kRoads) {
    std::string who = url.substr(url.find('#') + 1);
    site->most_in_flight = 0;
    Show(url);
    EXPECT_EQ(WaitFor(who, kPatience), "12 slow") << who;
    EXPECT_EQ(site->most_in_flight, 6) << who;
  }
}

// Fifty reads over five sites, ten of one held without answer: the other sites' reads and our
// own page's file are read meanwhile, as on WebKit's own path (six connections a host).
TEST_F(Relay, ASlowSiteStallsNoOtherRead) {
  Site third{certificate_}, fourth{certificate_}, fifth{certificate_};
  std::string fast;
  for (Site* s : {&first, &third, &fourth, &fifth}) {
    s->grant = first.base;
    fast += (fast.empty() ? "'" : ", '") + s->base + "'";
  }
  auto page = [&](const std::string& own) {
    return "<!doctype html><script>" + std::string(kRunner) + "var slow = '" + second.base + "', fast = [" + fast +
           "], own = '" + own + R"(', stop = new AbortController();
for (var i = 0; i < 10; ++i) fetch(slow + '/hold?i=' + i, {signal: stop.signal}).catch(function() {});
var all = [];
fast.forEach(function(base) {
  for (var i = 0; i < 10; ++i)
    all.push(fetch(base + '/echo/fast?i=' + i, {cache: 'no-store'}).then(function(r) { return r.json(); }));
});
all.push(fetch(own, {cache: 'no-store'}).then(function(r) { return r.text(); }));
Promise.all(all).then(function(t) { stop.abort(); report(t.length + ' read'); },
                      function() { stop.abort(); report('error'); });
</script>)";
  };
  first.pages["/web/stall.html"] = page("/web/own.txt");
  first.pages["/web/own.txt"] = "own";
  pages->pages["/web/stall.html"] = page("/web/own.txt");
  pages->pages["/web/own.txt"] = "own";
  const std::string kDocuments[] = {
      first.base + "/web/stall.html#foreign",  // WebKit's own, the yardstick
      "http://webapps/web/stall.html#ours-http",
      "vbxapp://webapps/web/stall.html#ours-vbxapp",
  };
  for (const std::string& url : kDocuments) {
    std::string who = url.substr(url.find('#') + 1);
    Show(url);
    ASSERT_TRUE(RunUntil([&] { return second.holding > 0; }, kPatience)) << who;
    // The other reads need no answer of the held site: stalled behind it, they would never end
    // (the held reads end only with the page's abort once all the others are in).
    EXPECT_EQ(WaitFor(who, kPatience), "41 read") << who;
    EXPECT_TRUE(RunUntil([&] { return second.holding == 0; }, 30)) << who;
  }
}

// A web font of an https site, by a FontFace (of an answer granted to the page, and of one
// granted to every origin by "*") and by an @font-face of that site's sheet whose address names
// the site's root: loaded as on WebKit's own path.
TEST_F(Relay, FontsOfASiteLoad) {
  std::string font;
  gchar* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", &bytes, &size, nullptr))
    GTEST_SKIP() << "no font to serve";
  font.assign(bytes, size);
  g_free(bytes);
  second.files["/fonts/f.ttf"] = {"font/ttf", font};
  second.files["/css/fonts.css"] = {"text/css", "@font-face { font-family: Sheet; src: url('/fonts/f.ttf'); }"};
  const std::string page = "<!doctype html><html><head><link rel='stylesheet' href='" + second.base +
                           "/css/fonts.css'></head><body><p style=\"font-family: Sheet\">x</p><script>" +
                           std::string(kRunner) + "var S = '" + second.base + R"(';
function face(f) { return f.load().then(function() { return f.status; }, function() { return 'error'; }); }
run([
  ['font-face', function() { return face(new FontFace('Own', 'url(' + S + '/fonts/f.ttf)')); }],
  ['star', function() { return face(new FontFace('Star', 'url(' + S + '/star/fonts/f.ttf)')); }],
  ['sheet', function() {
    return new Promise(function(ok) { setTimeout(ok, 0); }).then(function() {
      return document.fonts.load('16px Sheet');
    }).then(function(faces) { return faces.length ? faces[0].status : 'none'; }, function() { return 'error'; });
  }],
]);
</script></body></html>)";
  ServeEverywhere("/web/fonts.html", page);
  const std::string kDocuments[] = {
      first.base + "/web/fonts.html#foreign",  // WebKit's own, the yardstick
      "http://webapps/web/fonts.html#ours-http",
      "vbxapp://webapps/web/fonts.html#ours-vbxapp",
  };
  const std::map<std::string, std::string> kLoaded = {{"font-face", "loaded"}, {"star", "loaded"}, {"sheet", "loaded"}};
  for (const std::string& url : kDocuments) {
    std::string who = url.substr(url.find('#') + 1);
    Show(url);
    EXPECT_EQ(Lines(WaitFor(who, kPatience)), kLoaded) << who;
  }
}

// A read of an https address that redirects to a plain-http one, from an http page: the engine
// sends the origin "null" after it, which the plain site grants here. From a secure context
// (an https document, our page scheme's) the plain answer is mixed content: refused.
TEST_F(Relay, AnHttpsReadRedirectedToPlainHttpReadsBeyondSecureContexts) {
  const std::string foreign = "http://localhost:" + plain.base.substr(plain.base.rfind(':') + 1);
  second.grant = "any";
  plain.grant = "null";
  const std::string page = "<!doctype html><script>" + std::string(kRunner) + "var T = '" + second.base +
                           "', H = '" + plain.base + R"(';
function away(init) { return fetch(T + '/redirect?status=302&to=' + encodeURIComponent(H + '/echo/plain'), init); }
run([
  ['fetch', function() {
    return away().then(function(r) { return r.json().then(function(e) { return r.status + ' ' + e.p; }); });
  }],
  ['include', function() { return away({credentials: 'include'}).then(function(r) { return 'read'; }); }],
]);
</script>)";
  plain.pages["/web/to-plain.html"] = page;
  first.pages["/web/to-plain.html"] = page;
  pages->pages["/web/to-plain.html"] = page;
  const std::map<std::string, std::string> kRead = {{"fetch", "200 /echo/plain"}, {"include", "read"}};
  const std::map<std::string, std::string> kRefused = {{"fetch", "error"}, {"include", "error"}};
  const std::pair<std::string, const std::map<std::string, std::string>*> kDocuments[] = {
      {foreign + "/web/to-plain.html#foreign-http", &kRead},  // WebKit's own, the yardsticks
      {first.base + "/web/to-plain.html#foreign", &kRefused},
      {"http://webapps/web/to-plain.html#ours-http", &kRead},
      {"vbxapp://webapps/web/to-plain.html#ours-vbxapp", &kRefused},
  };
  for (const auto& [url, expected] : kDocuments) {
    std::string who = url.substr(url.find('#') + 1);
    Show(url);
    EXPECT_EQ(Lines(WaitFor(who, kPatience)), *expected) << who;
  }
}

// What a site learns of the reading document: its Referer and Sec-Fetch-* headers, from a
// document of another site on WebKit's own path and from our pages.
TEST_F(Relay, ASiteHearsOfTheReaderAsOnTheEnginesPath) {
  gtk::AllowCertificateForHost(certificate_, "localhost");
  const std::string other_site = "https://localhost:" + first.base.substr(first.base.rfind(':') + 1);
  second.grant = other_site;
  const std::string page = "<!doctype html><script>" + std::string(kRunner) + "var T = '" + second.base + R"(';
function heard(init) { return fetch(T + '/echo/heard', init).then(echo).then(function(e) { return e.h; }); }
run([
  ['fetch', function() { return heard(); }],
  ['no-referrer', function() { return heard({referrerPolicy: 'no-referrer'}); }],
  ['unsafe-url', function() { return heard({referrerPolicy: 'unsafe-url'}); }],
]);
</script>)";
  ServeEverywhere("/web/heard.html", page);
  auto heard = [](const std::string& referer, const std::string& full) {
    const std::string fetch = ", Sec-Fetch-Site: cross-site, Sec-Fetch-Mode: cors, Sec-Fetch-Dest: empty";
    return std::map<std::string, std::string>{{"fetch", "Referer: " + referer + fetch},
                                              {"no-referrer", "Referer: " + fetch},
                                              {"unsafe-url", "Referer: " + full + fetch}};
  };
  // The engine sends no Referer from a document of a page scheme.
  const std::pair<std::string, std::map<std::string, std::string>> kDocuments[] = {
      {other_site + "/web/heard.html#foreign", heard(other_site + "/", other_site + "/web/heard.html")},
      {"http://webapps/web/heard.html#ours-http", heard("http://webapps/", "http://webapps/web/heard.html")},
      {"vbxapp://webapps/web/heard.html#ours-vbxapp", heard("", "")},
  };
  for (const auto& [url, expected] : kDocuments) {
    std::string who = url.substr(url.find('#') + 1);
    Show(url);
    EXPECT_EQ(Lines(WaitFor(who, kPatience)), expected) << who;
  }
}

// Reads and an upload the page gives up on before their answers began end at the site, as on
// WebKit's own path.
TEST_F(Relay, ReadsThePageAbortsEndAtTheSite) {
  auto page = [](const std::string& base) {
    return "<!doctype html><script>" + std::string(kRunner) + "var base = '" + base +
           R"(', stop = new AbortController();
for (var i = 0; i < 3; ++i) fetch(base + '/hold?i=' + i + '&fresh=' + Math.random(), {signal: stop.signal});
// An upload sent whole, its answer awaited.
fetch(base + '/hold?upload', {method: 'POST', body: new Blob([new Uint8Array(2 << 20)]), signal: stop.signal});
app.setMessageCallback('Test.Stop', function() { stop.abort(); return true; });
report('asked');
</script>)";
  };
  ServeEverywhere("/web/hold.html", page(second.base));
  pages->pages["/web/plain-hold.html"] = page(plain.base);
  plain.pages["/web/plain-hold.html"] = page(plain.base);
  const std::pair<std::string, Site*> kRoads[] = {
      {first.base + "/web/hold.html#foreign", &second},  // WebKit's own, the yardstick
      {"http://webapps/web/hold.html#ours-http", &second},
      {"vbxapp://webapps/web/hold.html#ours-vbxapp", &second},
      {"http://webapps/web/plain-hold.html#ours-http-plain", &plain},
      {plain.base + "/web/plain-hold.html#foreign-http", &plain},
  };
  for (const auto& [url, site] : kRoads) {
    std::string who = url.substr(url.find('#') + 1);
    Show(url);
    ASSERT_EQ(WaitFor(who, kPatience), "asked") << who;
    ASSERT_TRUE(RunUntil([&] { return site->holding == 4; }, kPatience)) << who << ": " << site->holding << " came";
    browser->SendProcessMessage(ProcessId::kRenderer, ProcessMessage::Create("Test.Stop"));
    EXPECT_TRUE(RunUntil([&] { return site->holding == 0; }, kAtOnce)) << who << ": " << site->holding << " go on";
    ASSERT_TRUE(RunUntil([&] { return site->holding == 0; }, 30)) << who;
  }
}

// Pictures and style sheets of the plain-http site drawn and read, and a style-sheet link a
// script builds from markup, of the second site, removed after it applied.
constexpr char kMarkup[] = R"(
var plain = '@H@', secure = '@S@', out = {};
function done(k, v) {
  out[k] = v;
  if (Object.keys(out).length === 3)
    report(['picture', 'rules', 'link'].map(function(k) { return k + '=' + out[k]; }).join('\n'));
}
var img = new Image();
img.onload = function() {
  var g = document.createElement('canvas').getContext('2d');
  g.drawImage(img, 0, 0);
  try { g.getImageData(0, 0, 1, 1); done('picture', 'read'); } catch (e) { done('picture', 'tainted'); }
};
img.onerror = function() { done('picture', 'error'); };
img.src = plain + '/pic.png';
var link = document.createElement('link');
link.rel = 'stylesheet';
link.href = plain + '/style.css';
link.onload = function() {
  try { done('rules', link.sheet.cssRules.length ? 'read' : 'empty'); } catch (e) { done('rules', 'refused'); }
};
link.onerror = function() { done('rules', 'error'); };
document.head.appendChild(link);
var probe = document.createElement('p');
probe.className = 'probe';
document.body.appendChild(probe);
var box = document.createElement('div');
box.innerHTML = '<link rel="stylesheet" href="' + secure + '/style.css?markup">';
var built = box.firstChild;
document.head.appendChild(box);
function red() { return getComputedStyle(probe).color === 'rgb(255, 0, 0)'; }
(function wait(n) {
  if (!red()) return n ? setTimeout(wait, 50, n - 1) : done('link', 'never applied');
  built.remove();
  setTimeout(function() { done('link', red() ? 'stays' : 'gone'); }, 200);
})(400);
)";

// Our pages read plain-http pictures and rules as they read https ones, and a style-sheet
// link a page builds stays the page's own element.
TEST_F(Relay, OurPagesReadPlainHttpAndKeepTheirLinks) {
  const std::string png = MakePng(4, 3);
  plain.files["/pic.png"] = {"image/png", png};
  plain.files["/style.css"] = {"text/css", ".plain { color: rgb(0, 0, 255) }"};
  second.files["/style.css"] = {"text/css", ".probe { color: rgb(255, 0, 0) }"};
  std::string script = kMarkup;
  script.replace(script.find("@H@"), 3, plain.base);
  script.replace(script.find("@S@"), 3, second.base);
  const std::string page = "<!doctype html><html><head></head><body><script>" + std::string(kRunner) + script +
                           "</script></body></html>";
  pages->pages["/web/markup.html"] = page;
  plain.pages["/web/markup.html"] = page;
  const std::pair<const char*, const char*> kDocuments[] = {
      {"http://webapps/web/markup.html#ours-http", "picture=read\nrules=read\nlink=gone"},
      {"vbxapp://webapps/web/markup.html#ours-vbxapp", "picture=read\nrules=read\nlink=gone"},
  };
  for (const auto& [url, expected] : kDocuments) {
    std::string who = std::string(url).substr(std::string(url).find('#') + 1);
    Show(url);
    EXPECT_EQ(WaitFor(who, kPatience), expected) << who;
  }
  // The web's rules for a plain-http document of another origin (another name of the site).
  Show("http://localhost:" + plain.base.substr(plain.base.rfind(':') + 1) + "/web/markup.html#foreign-http");
  EXPECT_EQ(WaitFor("foreign-http", kPatience), "picture=tainted\nrules=refused\nlink=gone");
}

// A WebSocket of a plain-http site from our pages and a foreign plain-http document (by the
// proxy), as a secure one from a foreign https document (WebKit's own).
TEST_F(Relay, WebSocketsEchoOnEveryRoad) {
  auto page = [](const std::string& url) {
    return "<!doctype html><script>" + std::string(kRunner) + "var ws = new WebSocket('" + url + R"(/ws');
ws.onopen = function() { ws.send('hi'); };
ws.onmessage = function(e) { report('echo ' + e.data); ws.close(); };
ws.onerror = function() { report('error'); };
</script>)";
  };
  const std::string ws = "ws" + plain.base.substr(4), wss = "wss" + second.base.substr(5);
  pages->pages["/web/ws.html"] = page(ws);
  plain.pages["/web/ws.html"] = page(ws);
  first.pages["/web/ws.html"] = page(wss);
  const std::string kDocuments[] = {
      first.base + "/web/ws.html#foreign", "http://webapps/web/ws.html#ours-http",
      "vbxapp://webapps/web/ws.html#ours-vbxapp",
      "http://localhost:" + plain.base.substr(plain.base.rfind(':') + 1) + "/web/ws.html#foreign-http"};
  for (const std::string& url : kDocuments) {
    std::string who = url.substr(url.find('#') + 1);
    Show(url);
    EXPECT_EQ(WaitFor(who, kPatience), "echo hi") << who;
  }
}

}  // namespace
}  // namespace embed
