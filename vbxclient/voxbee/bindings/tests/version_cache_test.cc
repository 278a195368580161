// The version messages against the school-service double, handed to the shell's update check on
// the main thread, and the interface cache downloading the double's static files.
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "platform/codepage/codepage.h"
#include "platform/update/update.h"
#include "platform/whole_file/whole_file.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/loopback.h"
#include "testing/fixtures/process.h"
#include "vbxclient/browser/maintenance.h"
#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A catalog test with a UI thread, where version hand-offs and download retries run.
class MainThreadTest : public CatalogTest {
 protected:
  void SetUp() override {
    ui_ = embed::TaskThread::Start("UI");
    embed::SetTaskRunner(embed::ThreadId::kUI, ui_);
    CatalogTest::SetUp();
  }
  void TearDown() override {
    CatalogTest::TearDown();
    embed::SetTaskRunner(embed::ThreadId::kUI, nullptr);
    ui_->Stop();
  }
  // Waits until the UI thread ran what was posted to it before.
  void FlushUi() {
    std::promise<void> done;
    ASSERT_TRUE(embed::PostTask(embed::ThreadId::kUI, [&] { done.set_value(); }));
    done.get_future().wait();
  }
  Strings Values(std::span<const dispatch::MessageBinding> module, const std::string& name) {
    auto reply = Send(module, name);
    if (!reply) return {"no reply"};
    Strings out;
    auto l = reply->GetArgumentList();
    for (size_t i = 0; i < l->GetSize(); ++i) {
      switch (l->GetType(i)) {
        case embed::ValueType::kBool: out.push_back(l->GetBool(i) ? "true" : "false"); break;
        case embed::ValueType::kInt: out.push_back(std::to_string(l->GetInt(i))); break;
        default: out.push_back(l->GetString(i));
      }
    }
    return out;
  }

  embed::RefPtr<embed::TaskThread> ui_;
};

struct HandOff {
  int forced;
  std::string version, url, remark;
  bool on_ui;
};

class VersionTest : public MainThreadTest {
 protected:
  void SetUp() override {
    MainThreadTest::SetUp();
    // The shell's hook, recorded on the way.
    VbxRunner::StartupServices services;
    services.server_version_info = [this](int forced, const std::string& v, const std::string& u,
                                          const std::string& r) {
      {
        std::lock_guard lock(mu_);
        handoffs_.push_back({forced, v, u, r, embed::CurrentlyOn(embed::ThreadId::kUI)});
      }
      OnServerVersionInfo(forced, v, u, r);
    };
    runner_->SetStartupServices(std::move(services));
    InitAutoUpdate();
  }
  void TearDown() override {
    CleanupAutoUpdate();
    MainThreadTest::TearDown();
  }
  std::vector<HandOff> HandOffs() {
    FlushUi();
    std::lock_guard lock(mu_);
    return std::exchange(handoffs_, {});
  }

  std::mutex mu_;
  std::vector<HandOff> handoffs_;
};

// Each reply of the service: what the page gets, what reaches the main thread, and whether the
// runner then records a compulsory update.
TEST_F(VersionTest, GetVersionRepliesAndHandsTheVersionToTheMainThread) {
  struct Case {
    std::string reply;
    Strings page;
    bool handed_off;
    int forced;
    bool compulsory;
  } cases[] = {
      {R"({"code":200,"data":{"versionNo":"9.9.3","remark":"fixes","updateUrl":"URL","isForcibly":1}})",
       {"true", "9.9.3", "fixes", "URL", "1"}, true, 1, true},
      {R"({"code":200,"data":{"versionNo":"9.9.3","remark":"r","updateUrl":"URL","isForcibly":2}})",
       {"true", "9.9.3", "r", "URL", "2"}, true, 2, false},
      // No update address: the reply as usual, the updater untouched.
      {R"({"code":200,"data":{"versionNo":"9.9.4","isForcibly":1}})", {"true", "9.9.4", "", "", "1"}, true, 1, false},
      {R"({"code":200,"data":{"versionNo":"9.9.4","updateUrl":7,"isForcibly":"1"}})",
       {"true", "9.9.4", "", "", "0"}, true, 0, false},
      {R"({"code":200})", {"true", "", "", "", "0"}, true, 0, false},
      // Texts reach the page as sent; the hand-off holds them in the ANSI code page.
      {"{\"code\":200,\"data\":{\"versionNo\":\"9.9.5\",\"remark\":\"\xE4\xBF\xAE\xE5\xA4\x8D\"}}",
       {"true", "9.9.5", "\xE4\xBF\xAE\xE5\xA4\x8D", "", "0"}, true, 0, false},
      // "code" 0, a text code and no object are failures: nothing posted.
      {R"({"code":0,"data":{"versionNo":"9.9.3","updateUrl":"URL"}})", {"false", "", "", "", "0"}, false, 0, false},
      {R"({"code":"200","data":{"versionNo":"9.9.3","updateUrl":"URL"}})", {"false", "", "", "", "0"}, false, 0, false},
      {"<html>busy</html>", {"false", "", "", "", "0"}, false, 0, false},
  };
  const std::string appcast = Base() + "files/appcast.xml";
  service_.fixture().replies["files/appcast.xml"] =
      R"(<?xml version="1.0"?><rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>)"
      "<item><title>9.9.3</title><sparkle:version>9.9.3</sparkle:version><enclosure url=\"" +
      Base() + "files/setup.exe\" sparkle:version=\"9.9.3\" length=\"4\" type=\"application/octet-stream\"/>"
      "</item></channel></rss>";
  service_.fixture().replies["files/setup.exe"] = "MZ!!";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    std::string reply = c.reply;
    if (size_t at = reply.find("URL"); at != std::string::npos) reply.replace(at, 3, appcast);
    service_.SetReplyBody("vbxGate/gate/pc/getVersion", reply);
    runner_->SetUpdateInfo(false, "", "");
    // The main thread is busy while the handler runs and answers: the hand-off keeps its own copies.
    std::promise<void> release;
    ASSERT_TRUE(embed::PostTask(embed::ThreadId::kUI, [f = release.get_future().share()] { f.wait(); }));
    Strings page = Values(binding_getversion::Messages(), "JsExt.GetVersion#v");
    release.set_value();
    for (std::string& value : page)
      if (value == appcast) value = "URL";
    EXPECT_EQ(page, c.page);
    const std::vector<HandOff> handoffs = HandOffs();
    ASSERT_EQ(handoffs.size(), c.handed_off ? 1u : 0u);
    if (c.handed_off) {
      EXPECT_TRUE(handoffs[0].on_ui);
      EXPECT_EQ(handoffs[0].forced, c.forced);
      EXPECT_EQ(handoffs[0].version, c.page[1]);
      EXPECT_EQ(handoffs[0].remark, codepage::Utf8ToAnsi(c.page[2]));
      EXPECT_EQ(handoffs[0].url, c.page[3] == "URL" ? appcast : "");
    }
    EXPECT_EQ(runner_->HasNewVersion(), c.compulsory);
    // A check ran exactly when an update address came; it reads the appcast and fetches nothing else.
    update::Release release_found;
    const update::CheckResult result = update::WaitForCheck(10000, &release_found);
    const bool checked = c.handed_off && c.page[3] == "URL";
    if (checked) {
      EXPECT_EQ(result, update::CheckResult::kUpdateAvailable);
      EXPECT_EQ(release_found.version, "9.9.3");
    }
    EXPECT_EQ(service_.RequestsTo("files/appcast.xml").size(), checked ? 1u : 0u);
    EXPECT_TRUE(service_.RequestsTo("files/setup.exe").empty());
    service_.ClearRequests();
    CleanupAutoUpdate();
    InitAutoUpdate();
  }
}

// "JsExt.CheckVersion" hands the version over but never returns its texts to the page.
TEST_F(VersionTest, CheckVersionAnswersOnlyWhetherTheServiceAnswered) {
  service_.SetReplyBody("vbxGate/gate/pc/getVersion",
                        R"({"code":200,"data":{"versionNo":"9.9.3","remark":"fixes","updateUrl":")" + Base() +
                            R"(files/none.xml","isForcibly":1}})");
  EXPECT_EQ(Values(binding_checkversion::Messages(), "JsExt.CheckVersion"),
            (Strings{"true", "", "", "", "", "", "false"}));
  const std::vector<HandOff> handoffs = HandOffs();
  ASSERT_EQ(handoffs.size(), 1u);
  EXPECT_EQ(handoffs[0].version, "9.9.3");
  EXPECT_EQ(handoffs[0].remark, "fixes");
  EXPECT_EQ(handoffs[0].url, Base() + "files/none.xml");
  EXPECT_EQ(runner_->GetNewVersionInfo(), R"({"versionNo":"9.9.3","versionRemark":"fixes"})");
  const auto sent = service_.RequestsTo("vbxGate/gate/pc/getVersion");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Param("terminalType"), "3");

  expect_no_problems_ = false;
  service_.SetFailure("vbxGate/gate/pc/getVersion", school_service::Failure::kHttp500Html);
  EXPECT_EQ(Values(binding_checkversion::Messages(), "JsExt.CheckVersion#c"),
            (Strings{"false", "", "", "", "", "", "false"}));
  EXPECT_TRUE(HandOffs().empty());
}

class IfcDownloadTest : public MainThreadTest {
 protected:
  void SetUp() override {
    MainThreadTest::SetUp();
    runner_->Init("");
  }
  void TearDown() override {
    runner_->Shutdown();
    MainThreadTest::TearDown();
  }
  // Delivers the message on the UI thread, as the browser does.
  void Deliver(const std::function<void(embed::ListValue&)>& fill) {
    std::promise<void> done;
    ASSERT_TRUE(embed::PostTask(embed::ThreadId::kUI, [&] {
      auto delegate = embed::MakeRef<dispatch::BindingDelegate>(binding_ifcdownload::Messages());
      auto message = embed::ProcessMessage::Create("JsExt.IfcDownload");
      fill(*message->GetArgumentList());
      EXPECT_TRUE(delegate->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, message));
      done.set_value();
    }));
    done.get_future().wait();
  }
  void Download(int number, const std::string& url) {
    Deliver([&](embed::ListValue& l) {
      l.SetInt(0, number);
      l.SetString(1, url);
    });
  }
  // Where the page looks for the URL's file: the name given by base64 -w0.
  std::string CachePath(int number, const std::string& url) {
    return app_dir_ + "/if_cache_dl/" + std::to_string(number) + "/" + outside::Run("base64 -w0", url);
  }
  // Waits until the ifc jobs are done.
  bool WaitForFile(const std::string& file, const std::string& content, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (SameAs(file, content)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // cmp of the cached file against the double's bytes.
  bool SameAs(const std::string& file, const std::string& content) {
    if (!fs::exists(file)) return false;
    const std::string expected = app_dir_ + "/expected.bin";
    std::ofstream(expected, std::ios::binary) << content;
    return vbx_fixtures::RunProgram({"cmp", "-s", file, expected}) == 0;
  }
  // The files under the cache folder, "" when there is none.
  Strings CacheFiles() {
    Strings out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(app_dir_ + "/if_cache_dl", ec); !ec && it != fs::end(it); ++it)
      if (it->is_regular_file()) out.push_back(fs::relative(it->path(), app_dir_ + "/if_cache_dl").string());
    return out;
  }
};

// A query that makes the Base64 name hold a "/" (not at its end).
std::string SlashQuery(const std::string& url) {
  for (std::string q = "?a"; q.size() < 12; q += "?") {
    const std::string name = Base64EncodeText(url + q);
    if (name.find('/') != std::string::npos && name.back() != '/') return q;
  }
  return "";
}

// Plain and gzip-encoded files land where the page looks, "/" of the name as folders; the bytes
// are the double's.
TEST_F(IfcDownloadTest, FilesAreCachedUnderTheirBase64Names) {
  std::string blob;
  for (int i = 0; i < 70000; ++i) blob.push_back(static_cast<char>(i * 7 + i / 256));
  service_.fixture().replies["files/ui/app.bin"] = blob;
  service_.fixture().replies["files/ui/data.json"] = R"({"menu":[)" + std::string(5000, ' ') + "1]}";
  struct Case {
    int number;
    std::string url;
    std::string content;
  } cases[] = {
      {3, Base() + "files/ui/app.bin", blob},
      {3, Base() + "files/ui/app.bin" + SlashQuery(Base() + "files/ui/app.bin"), blob},
      {12, Base() + "files/ui/data.json" + SlashQuery(Base() + "files/ui/data.json"), service_.fixture().replies["files/ui/data.json"]},
  };
  ASSERT_NE(outside::Run("base64 -w0", cases[1].url).find('/'), std::string::npos);
  for (const Case& c : cases) Download(c.number, c.url);
  for (const Case& c : cases) EXPECT_TRUE(WaitForFile(CachePath(c.number, c.url), c.content)) << c.url;
  const auto sent = service_.RequestsTo("files/ui/data.json");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].gzipped);
  EXPECT_FALSE(service_.RequestsTo("files/ui/app.bin").at(0).gzipped);
  // Again after the double moved the files: the redirect is followed and the file replaced.
  service_.fixture().replies["files/ui/app.bin"] = "new body";
  service_.SetFailure("files/", school_service::Failure::kHttpRedirect);
  Download(3, cases[0].url);
  EXPECT_TRUE(WaitForFile(CachePath(3, cases[0].url), "new body"));
  EXPECT_FALSE(service_.RequestsTo("moved/files/ui/app.bin").empty());
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name: each runner's file lands in its own folder, the other stays without it.
TEST_F(IfcDownloadTest, FilesAreCachedInTheFolderTheSystemNamed) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(app_dir_);
  const std::string names[] = {"files/ui/one.json", "files/ui/two.json"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    service_.fixture().replies[names[i]] = "body " + std::to_string(i);
    fs::create_directories(folders[i]);
    // The runner starts in each folder as the program does: no job of the other folder still runs.
    runner_->Shutdown();
    runner_->SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    runner_->Init("");
    const std::string url = Base() + names[i] + SlashQuery(Base() + names[i]);
    const std::string name = "if_cache_dl/4/" + outside::Run("base64 -w0", url);
    Download(4, url);
    EXPECT_TRUE(WaitForFile((folders[i] / name).string(), "body " + std::to_string(i)));
    EXPECT_FALSE(fs::exists(folders[1 - i] / name));
  }
}

// A failed, non-2xx, refused or cut transfer leaves the cached file as it was and nothing beside
// it (what a killed download left there goes too); wrong lists, folder numbers below 1 and other
// schemes download nothing.
TEST_F(IfcDownloadTest, FailuresKeepThePreviousFile) {
  // A loopback server that redirects to a local file.
  httplib::Server elsewhere;
  elsewhere.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("file:///etc/hostname", 302);
  });
  const int port = elsewhere.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { elsewhere.listen_after_bind(); });
  // One whose connection ends before the length it declared.
  vbx_fixtures::LoopbackListeners cutting(vbx_fixtures::CutReplyHandler(100000, 5000));
  const int cut_port = cutting.Add();
  ASSERT_GT(cut_port, 0);
  const std::string redirect = "http://127.0.0.1:" + std::to_string(port) + "/to-file";
  const std::string missing = Base() + "files/missing.bin";
  const std::string unreachable = "http://127.0.0.1:1/files/a.bin";
  const std::string cut = "http://127.0.0.1:" + std::to_string(cut_port) + "/files/cut.bin";
  for (const std::string& url : {missing, redirect, unreachable, cut}) {
    fs::create_directories(fs::path(CachePath(5, url)).parent_path());
    std::ofstream(CachePath(5, url)) << "previous";
    if (url == cut) vbx_fixtures::WriteFile(whole_file::ScratchPath(CachePath(5, url)), "killed");
    Download(5, url);
  }
  Download(0, Base() + "files/a.bin");
  Download(-2, Base() + "files/a.bin");
  Download(6, "");
  Download(6, "file:///etc/hostname");
  Download(6, "ftp://127.0.0.1/a.bin");
  Deliver([&](embed::ListValue& l) {
    l.SetString(0, Base() + "files/a.bin");
    l.SetInt(1, 6);
  });
  Deliver([&](embed::ListValue& l) {
    l.SetInt(0, 6);
    l.SetString(1, Base() + "files/a.bin");
    l.SetInt(2, 1);
  });
  service_.fixture().replies["files/a.bin"] = "a";
  const std::string marker = Base() + "files/a.bin";
  Download(7, marker);
  ASSERT_TRUE(WaitForFile(CachePath(7, marker), "a"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (const std::string& url : {missing, redirect, unreachable, cut})
    EXPECT_TRUE(SameAs(CachePath(5, url), "previous")) << url;
  Strings files = CacheFiles();
  std::sort(files.begin(), files.end());
  Strings expected = {fs::relative(CachePath(5, missing), app_dir_ + "/if_cache_dl"),
                      fs::relative(CachePath(5, redirect), app_dir_ + "/if_cache_dl"),
                      fs::relative(CachePath(5, unreachable), app_dir_ + "/if_cache_dl"),
                      fs::relative(CachePath(5, cut), app_dir_ + "/if_cache_dl"),
                      fs::relative(CachePath(7, marker), app_dir_ + "/if_cache_dl")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
  EXPECT_FALSE(fs::exists(app_dir_ + "/if_cache_dl/6"));
  EXPECT_FALSE(fs::exists(app_dir_ + "/if_cache_dl/0"));
  EXPECT_EQ(service_.RequestsTo("files/a.bin").size(), 1u);
  EXPECT_TRUE(browser_->sent().empty());
  elsewhere.stop();
  serving.join();
  cutting.Stop();
}

// With every worker busy and the queue full, a message is retried every 100 ms until a slot is
// free; once the pool has stopped, a message is dropped.
TEST_F(IfcDownloadTest, RefusedJobsAreRetriedUntilQueued) {
  service_.SetSlowMs(300);
  service_.SetFailure("files/", school_service::Failure::kSlow);
  service_.fixture().replies["files/b.bin"] = "b";
  constexpr int kMessages = 125;  // 20 running and 100 queued at most
  std::promise<void> done;
  ASSERT_TRUE(embed::PostTask(embed::ThreadId::kUI, [&] {
    auto delegate = embed::MakeRef<dispatch::BindingDelegate>(binding_ifcdownload::Messages());
    for (int i = 0; i < kMessages; ++i) {
      auto message = embed::ProcessMessage::Create("JsExt.IfcDownload");
      message->GetArgumentList()->SetInt(0, 1);
      message->GetArgumentList()->SetString(1, Base() + "files/b.bin?n=" + std::to_string(i));
      delegate->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, message);
    }
    done.set_value();
  }));
  done.get_future().wait();
  for (int i = 0; i < kMessages; ++i) {
    const std::string url = Base() + "files/b.bin?n=" + std::to_string(i);
    EXPECT_TRUE(WaitForFile(CachePath(1, url), "b", 60)) << url;
  }
  EXPECT_EQ(service_.RequestsTo("files/b.bin").size(), static_cast<size_t>(kMessages));
  EXPECT_TRUE(browser_->sent().empty());

  runner_->Shutdown();
  Download(2, Base() + "files/b.bin");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_FALSE(fs::exists(app_dir_ + "/if_cache_dl/2"));
}

}  // namespace
