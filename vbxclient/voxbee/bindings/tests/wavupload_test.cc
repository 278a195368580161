// "JsExt.WavUpload" on a browser-process runner: uploads into the object-store double (the
// endpoint setting points at it) and multipart posts to a loopback service; replies read from
// the browser's sent messages.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "testing/fixtures/files.h"
#include "testing/object_store/object_store.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/tests/file_thread_test.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

namespace fs = std::filesystem;
using embed::RefPtr;

object_store::ObjectStore* g_store = nullptr;

// One double for the binary: the endpoint setting is read once per process.
class StoreEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    fs::create_directories(config_ / "VbxTest");
    ASSERT_TRUE(store_.Start());
    store_.AddAccount("id1", "key1");
    store_.AddBucket("bucket1");
    std::ofstream(registry::SettingsFilePath()) << "OssEndpointHost=http://" << store_.Endpoint() << "\n";
    g_store = &store_;
  }
  void TearDown() override { store_.Stop(); }

 private:
  vbx_fixtures::TempDir config_{"vbx_wavupload_config"};
  object_store::ObjectStore store_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new StoreEnvironment);

std::string Text(const RefPtr<embed::ProcessMessage>& m) {
  auto a = m->GetArgumentList();
  std::string out;
  for (size_t i = 0; i < a->GetSize(); ++i) {
    if (i) out += "|";
    out += a->GetType(i) == embed::ValueType::kInt ? std::to_string(a->GetInt(i)) : a->GetString(i);
  }
  return out;
}

// A loopback service answering "index.do?action=sendData" with a fixed reply.
class SendDataService {
 public:
  SendDataService() {
    server_.Post("/index.do", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(req);
      res.status = status_;
      res.set_content(reply_, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~SendDataService() {
    server_.stop();
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  void Answer(int status, std::string reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    status_ = status;
    reply_ = std::move(reply);
  }
  std::vector<httplib::Request> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  int status_ = 200;
  std::string reply_;
  std::vector<httplib::Request> requests_;
};

class WavUploadTest : public FileThreadTest {
 protected:
  void SetUp() override {
    FileThreadTest::SetUp();
    runner_.SetAppDir(dir_.path());
    runner_.Init("");
    runner_.SetOssInfo("id1", "key1", "bucket1", "");
    g_store->SetScenario(object_store::Scenario::kNormal);
    g_store->ClearRequests();
  }
  void TearDown() override {
    runner_.Shutdown();
    FileThreadTest::TearDown();
  }
  void Send(const std::string& key, int callback_id) {
    auto m = embed::ProcessMessage::Create("JsExt.WavUpload");
    m->GetArgumentList()->SetString(0, key);
    m->GetArgumentList()->SetInt(1, callback_id);
    for (auto module : AllBindingModules()) {
      if (module.name != "binding_wavupload") continue;
      auto delegate = embed::MakeRef<dispatch::BindingDelegate>(module.messages);
      ASSERT_TRUE(delegate->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, m));
    }
  }
  // The replies once the last one is final.
  std::vector<std::string> WaitForFinal(double seconds = 30) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      auto sent = browser_->sent();
      if (!sent.empty()) {
        const std::string last = Text(sent.back());
        if (last.ends_with("|VBX_OK") || last.ends_with("|VBX_ERROR")) {
          std::vector<std::string> out;
          for (const auto& m : sent) {
            EXPECT_EQ(m->GetName(), "JsExt.WavUpload");
            out.push_back(Text(m));
          }
          return out;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "no final reply";
    return {};
  }
  std::string MakeFile(const std::string& uuid, const std::string& name, size_t size) {
    fs::create_directories(dir_ / ("task_wav_up/" + uuid));
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 + size);
    std::ofstream(dir_ / ("task_wav_up/" + uuid + "/" + name), std::ios::binary) << data;
    return data;
  }

  vbx_fixtures::TempDir dir_{"vbx_wavupload"};
  VbxRunner runner_;
  RefPtr<FakeBrowser> browser_ = embed::MakeRef<FakeBrowser>();
};

TEST_F(WavUploadTest, TheMp4OfAKeyGoesToTheBucketUnderItsName) {
  const std::string key = "u1@7@x@y@z@w@v";
  MakeFile("u1", key + ".mp3", 1000);
  const std::string mp4 = MakeFile("u1", key + ".mp4", 70000);
  Send(key, 5);
  auto replies = WaitForFinal();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].starts_with("5|" + key + "|")) << replies[0];
  EXPECT_TRUE(replies[0].ends_with("|VBX_OK")) << replies[0];
  auto object = g_store->Object("bucket1", key + ".mp4");
  ASSERT_TRUE(object);
  EXPECT_TRUE(*object == mp4);
  EXPECT_FALSE(g_store->Object("bucket1", key + ".mp3"));
}

TEST_F(WavUploadTest, KeysWithoutAFileAnswerOkAtOnce) {
  MakeFile("u2", "u2@7@a@b@c@d.mp3", 100);
  MakeFile("u2", "u2@7@a@b@c@d@e@f.mp3", 100);
  const char* keys[] = {"u2@7@a@b@c@d", "u2@7@a@b@c@d@e@f", "", "u2@7@a@b@c@d@e", "..@7@a@b@c@d@e",
                        "none@7@a@b@c@d@e"};
  int id = 1;
  for (const char* key : keys) {
    browser_->ClearSent();
    Send(key, id);
    auto sent = browser_->sent();
    ASSERT_EQ(sent.size(), 1u) << key;
    EXPECT_EQ(Text(sent[0]), std::to_string(id) + "|" + key + "|0|VBX_OK");
    ++id;
  }
  EXPECT_TRUE(g_store->Requests().empty());
}

TEST_F(WavUploadTest, APictureBookKeyUploadsField3AndEchoesIt) {
  const std::string data = MakeFile("u3", "page2.mp3", 500);
  Send("u3@7@pictureBook@page2.mp3@c@d@e", 9);
  auto replies = WaitForFinal();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_TRUE(replies[0].starts_with("9|page2.mp3|")) << replies[0];
  EXPECT_TRUE(replies[0].ends_with("|VBX_OK"));
  ASSERT_TRUE(g_store->Object("bucket1", "page2.mp3"));
  // Field 3 is a name inside the folder, never a path.
  browser_->ClearSent();
  Send("u3@7@pictureBook@../page2.mp3@c@d@e", 9);
  EXPECT_EQ(Text(browser_->sent().at(0)), "9|u3@7@pictureBook@../page2.mp3@c@d@e|0|VBX_OK");
}

TEST_F(WavUploadTest, RefusedAndFailedPutsAnswerError) {
  const std::string key = "u4@7@x@y@z@w@v";
  MakeFile("u4", key + ".webm", 2000);
  runner_.SetOssInfo("id1", "wrong", "bucket1", "");
  Send(key, 3);
  auto replies = WaitForFinal();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], "3|" + key + "|0|VBX_ERROR");
  EXPECT_EQ(g_store->Requests().back().status, 403);

  browser_->ClearSent();
  runner_.SetOssInfo("id1", "key1", "bucket1", "");
  g_store->SetScenario(object_store::Scenario::kError500);
  Send(key, 3);
  EXPECT_EQ(WaitForFinal().back(), "3|" + key + "|0|VBX_ERROR");

  // A stalled store ends at the low-speed limit instead of holding the pool thread.
  browser_->ClearSent();
  g_store->SetScenario(object_store::Scenario::kStall);
  binding_wavupload::SetLowSpeedTime(1);
  Send(key, 3);
  EXPECT_EQ(WaitForFinal(20).back(), "3|" + key + "|0|VBX_ERROR");
  binding_wavupload::SetLowSpeedTime(60);
  g_store->SetScenario(object_store::Scenario::kNormal);
}

TEST_F(WavUploadTest, ProgressRepliesComeAtLeastASecondApartAndNeverForCallbackZero) {
  const std::string key = "u5@7@x@y@z@w@v";
  MakeFile("u5", key + ".mp3", 2 * 1024 * 1024);
  g_store->SetScenario(object_store::Scenario::kSlowReader);
  g_store->SetSlowReadPauseMs(2);
  for (int id : {0, 6}) {
    browser_->ClearSent();
    std::vector<std::chrono::steady_clock::time_point> times;
    Send(key, id);
    size_t seen = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::string> texts;
    while (std::chrono::steady_clock::now() < end) {
      auto sent = browser_->sent();
      for (; seen < sent.size(); ++seen) {
        times.push_back(std::chrono::steady_clock::now());
        texts.push_back(Text(sent[seen]));
      }
      if (!texts.empty() && (texts.back().ends_with("|VBX_OK") || texts.back().ends_with("|VBX_ERROR"))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(texts.empty());
    EXPECT_TRUE(texts.back().ends_with("|VBX_OK")) << texts.back();
    if (id == 0) {
      EXPECT_EQ(texts.size(), 1u);
      continue;
    }
    ASSERT_GE(texts.size(), 2u) << "the slowed upload reports progress";
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
      EXPECT_TRUE(texts[i].starts_with("6|" + key + "|")) << texts[i];
      EXPECT_FALSE(texts[i].ends_with("VBX_OK"));
      if (i > 0) {
        EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(950));
      }
    }
  }
  g_store->SetScenario(object_store::Scenario::kNormal);
}

TEST_F(WavUploadTest, AnAccountWithoutBucketPostsTheFormToTheService) {
  SendDataService service;
  runner_.SetServerUrl(service.Url());
  runner_.SetOssInfo("id1", "key1", "", "");
  const std::string key = "u6@42@x@y@z@w@v";
  const std::string data = MakeFile("u6", key + ".mp3", 30000);
  struct Case {
    int status;
    const char* reply;
    const char* result;
  } cases[] = {
      {200, R"({"result":true})", "VBX_OK"},
      {200, R"({"result":"true"})", "VBX_ERROR"},
      {200, R"({"result":false})", "VBX_ERROR"},
      {200, R"({"result":tr)", "VBX_ERROR"},
      {500, "<html>error</html>", "VBX_ERROR"},
  };
  for (const auto& c : cases) {
    browser_->ClearSent();
    service.Answer(c.status, c.reply);
    Send(key, 8);
    EXPECT_EQ(WaitForFinal().back(), "8|" + key + "|0|" + c.result) << c.reply;
  }
  // A reply past 1 MiB ends the transfer.
  browser_->ClearSent();
  service.Answer(200, R"({"result":true,"pad":")" + std::string(1100000, 'a') + "\"}");
  Send(key, 8);
  EXPECT_EQ(WaitForFinal().back(), "8|" + key + "|0|VBX_ERROR");

  auto requests = service.Requests();
  ASSERT_FALSE(requests.empty());
  const auto& r = requests[0];
  EXPECT_EQ(r.target, "/index.do?action=sendData");
  EXPECT_FALSE(r.has_header("Expect"));
  ASSERT_TRUE(r.has_file("file"));
  EXPECT_EQ(r.get_file_value("userId").content, "42");
  EXPECT_EQ(r.get_file_value("UUID").content, "u6");
  EXPECT_EQ(r.get_file_value("submit").content, "OK");
  EXPECT_EQ(r.get_file_value("file").filename, key + ".mp3");
  EXPECT_TRUE(r.get_file_value("file").content == data);
  EXPECT_TRUE(g_store->Requests().empty());
}

}  // namespace
