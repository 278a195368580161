// The sample page in the real browser (WebKitGTK under an X server): served by the page
// server as "http://webapps/web/sample.html", it sends a query and a "JsExt." message and
// gets both answers.
#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <filesystem>

#include "embed/api/app.h"
#include "testing/sample_pages/sample_client.h"
#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/pages/page_server.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "testing/fixtures/files.h"

namespace {

class SchemesApp : public embed::App {
 public:
  void OnRegisterCustomSchemes(embed::SchemeRegistrar& r) override {
    r.AddCustomScheme("vbxapp", embed::kSchemeStandard | embed::kSchemeLocal | embed::kSchemeSecure |
                                    embed::kSchemeCorsEnabled);
  }
};

bool RunUntil(const std::function<bool()>& done, int seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

TEST(SamplePage, QueryAndMessageAnswersInTheRealBrowser) {
  if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  VbxRunner runner;
  runner.SetAppDir(VBX_SOURCE_DIR "/testing/sample_pages");
  InstallPageRenderers(runner, nullptr);
  runner.SetHtmlTemplateData("sample", "sample data");
  embed::Settings settings;
  settings.renderer_extension_dir = SAMPLE_RENDERER_DIR;
  settings.intercepted_prefixes = {"http://webapps/"};
  vbx_fixtures::TempDir temp("vbx-sample");
  const std::string scratch = temp.path();
  settings.cache_path = scratch + "/cache";
  ASSERT_TRUE(embed::Initialize(settings, embed::MakeRef<SchemesApp>()));
  RegisterVbxSchemeHandlerFactory();
  auto client = embed::MakeRef<sample::Client>();
  embed::WindowInfo info;
  info.bounds = {0, 0, 640, 480};
  auto browser = embed::CreateBrowserSync(info, client, "http://webapps/web/sample.html", embed::BrowserSettings());
  ASSERT_TRUE(browser);
  EXPECT_TRUE(RunUntil([&] { return client->reports().size() == 3; }, 40));
  EXPECT_EQ(client->reports(), sample::ExpectedReports());
  browser->GetHost()->CloseBrowser(true);
  RunUntil([] { return false; }, 1);
  browser = nullptr;
  client = nullptr;
  embed::Shutdown();
}

}  // namespace
