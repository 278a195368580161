// A page of the headless twin has an essay image picked (the scripted picker) and stored in the
// object-store double, asks for the client version and caches a service file: the replies reach
// the page under the names sent, curl fetches the stored image and cmp compares it and the
// cached file with the originals.
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/bindings/tests/message_page.h"
#include "vbxclient/voxbee/bindings/tests/object_store_setting.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

namespace fs = std::filesystem;

constexpr PageMessage kMessages[] = {
    {"JsExt.CorrectSelectImg#i", "[]"},
    {"JsExt.GetVersion", "[]"},
};

class DialogPageTest : public MessagePageTest {
 protected:
  void SetUp() override {
    Store().ClearRequests();
    CatalogUserTest::SetUp();
    instance_->Init("");
    runner::SetOssInfo("id1", "key1", "bucket1", "");
    dialogs::SetPicker(picker_);
    picture_ = app_dir_ + "/essay.png";
    std::string bytes;
    for (int i = 0; i < 40000; ++i) bytes.push_back(static_cast<char>(i * 13 + i / 101));
    std::ofstream(picture_, std::ios::binary) << bytes;
    StartPage(kMessages);
  }
  void TearDown() override {
    dialogs::Shutdown();
    page_fixture::StopTwin(client_, browser_);
    instance_->Shutdown();
    CatalogUserTest::TearDown();
  }
  // cmp: the two files hold the same bytes.
  static bool Same(const std::string& a, const std::string& b) {
    return vbx_fixtures::RunProgram({"cmp", "-s", a, b}) == 0;
  }

  std::shared_ptr<dialogs::ScriptedPicker> picker_ = std::make_shared<dialogs::ScriptedPicker>();
  std::string picture_;
};

TEST_F(DialogPageTest, ThePageHasItsImageStoredItsVersionAndItsFileCached) {
  picker_->Push({path::FsPath::FromSystem(picture_)});
  const std::string file_url = Base() + "files/ui/app.bin";
  std::string blob;
  for (int i = 0; i < 30000; ++i) blob.push_back(static_cast<char>(i * 5 + i / 77));
  service_.fixture().replies["files/ui/app.bin"] = blob;
  Eval("t.send('JsExt.IfcDownload', [3, '" + file_url + "']);");
  std::map<std::string, std::string> replies;
  for (const std::string& line : SendAll()) {
    const size_t bar = line.find('|');
    replies[line.substr(0, bar)] = line.substr(bar + 1);
  }

  EXPECT_EQ(replies["JsExt.GetVersion"], "true|9.9.3|fixes|http://127.0.0.1/appcast.xml|1");
  EXPECT_EQ(service_.RequestsTo("vbxGate/gate/pc/getVersion").size(), 1u);

  // The image's one reply names its object; curl fetches the same bytes from there.
  std::smatch m;
  const std::string image = replies["JsExt.CorrectSelectImg#i"];
  ASSERT_TRUE(std::regex_match(image, m, std::regex("true\\|(http://bucket1\\.[^/|]+/10086_[0-9a-f-]{36}_20[0-9]{12})\\|true")))
      << image;
  const std::string fetched = app_dir_ + "/fetched.png";
  EXPECT_EQ(vbx_fixtures::RunProgram({"curl", "-sf", "--connect-to",
                                      "bucket1." + Store().Endpoint() + ":" + Store().Endpoint(), "-o", fetched,
                                      m[1].str()}),
            0);
  EXPECT_TRUE(Same(picture_, fetched));
  const auto asked = picker_->asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].request.kind, dialogs::Kind::kOpenFile);

  // The cache file (never answered) lands under its base64 -w0 name.
  const std::string cached = app_dir_ + "/if_cache_dl/3/" + outside::Run("base64 -w0", file_url);
  const std::string expected = app_dir_ + "/expected.bin";
  std::ofstream(expected, std::ios::binary) << blob;
  EXPECT_TRUE(embed::headless::RunUntil([&] { return fs::exists(cached) && Same(cached, expected); }, 20000));
  EXPECT_TRUE(service_.Problems().empty()) << service_.Problems().front();
}

}  // namespace
