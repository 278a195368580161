// The sample page over the headless twin: served by the page server, it sends a query and a
// "JsExt." message and gets both answers.
#include <gtest/gtest.h>

#include "embed/headless/headless.h"
#include "platform/path/path.h"
#include "testing/sample_pages/sample_client.h"
#include "testing/sample_pages/sample_renderer.h"
#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/pages/page_server.h"
#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace {

TEST(SamplePage, QueryAndMessageAnswersOverTheHeadlessTwin) {
  runner::Instance runner;
  runner.SetAppFolder(path::FsPath::FromSystem(VBX_SOURCE_DIR "/testing/sample_pages"));
  InstallPageRenderers(nullptr);
  runner::SetHtmlTemplateData("sample", "sample data");
  embed::headless::SetRendererAppFactory([](embed::RefPtr<embed::DictionaryValue>) { return CreateSampleRendererApp(); });
  ASSERT_TRUE(embed::Initialize(embed::Settings(), nullptr));
  RegisterVbxSchemeHandlerFactory();
  // The headless twin runs a page's body as its script.
  for (const char* url : {"vbxapp://webapps/web/sample.js", "http://webapps/web/sample.js"}) {
    auto client = embed::MakeRef<sample::Client>();
    auto browser = embed::CreateBrowserSync(embed::WindowInfo(), client, url, embed::BrowserSettings());
    ASSERT_TRUE(browser);
    EXPECT_TRUE(embed::headless::RunUntil([&] { return client->reports().size() == 3; })) << url;
    EXPECT_EQ(client->reports(), sample::ExpectedReports()) << url;
    browser->GetHost()->CloseBrowser(true);
    embed::headless::RunUntilIdle();
  }
  embed::ClearSchemeHandlerFactories();
  embed::Shutdown();
}

}  // namespace
