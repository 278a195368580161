// The messages that show a dialog, answered by the scripted picker: an essay image picked and
// uploaded to the object-store double, the correction requests against the school-service
// double, and the exam recordings exported into a chosen folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/dialogs/dialogs.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "testing/fixtures/process.h"
#include "testing/object_store/object_store.h"
#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"
#include "vbxclient/voxbee/bindings/tests/object_store_setting.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/tests/outside_tools.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// The dialog's answer: the path as the system gives it.
dialogs::ScriptedPicker::Answer Chosen(const fs::path& p, bool hold = false) {
  return {path::FsPath::FromSystem(p.string()), hold};
}

std::string Text(const embed::RefPtr<embed::ProcessMessage>& m) {
  auto a = m->GetArgumentList();
  std::string out;
  for (size_t i = 0; i < a->GetSize(); ++i) {
    if (i) out += "|";
    switch (a->GetType(i)) {
      case embed::ValueType::kBool: out += a->GetBool(i) ? "true" : "false"; break;
      case embed::ValueType::kInt: out += std::to_string(a->GetInt(i)); break;
      default: out += a->GetString(i);
    }
  }
  return out;
}

class DialogBindingsTest : public CatalogTest {
 protected:
  void SetUp() override {
    Store().SetScenario(object_store::Scenario::kNormal);
    Store().ClearRequests();
    CatalogTest::SetUp();
    instance_->Init("");
    runner::SetOssInfo("id1", "key1", "bucket1", "");
    dialogs::SetPicker(picker_);
    pictures_ = fs::path(app_dir_) / "pictures";
    fs::create_directories(pictures_);
    std::string bytes;
    for (int i = 0; i < 50000; ++i) bytes.push_back(static_cast<char>(i * 31 + i / 97));
    std::ofstream(pictures_ / "essay.png", std::ios::binary) << bytes;
  }
  void TearDown() override {
    dialogs::Shutdown();
    instance_->Shutdown();
    CatalogTest::TearDown();
  }
  // Offers the message from this thread and waits for FILE; the replies sent until `count`
  // came, or the seconds passed.
  Strings Ask(std::span<const dispatch::MessageBinding> module, const std::string& name, size_t count,
              double seconds = 10, const std::function<void(embed::ListValue&)>& fill = {}) {
    browser_->ClearSent();
    auto delegate = embed::MakeRef<dispatch::BindingDelegate>(module);
    auto message = embed::ProcessMessage::Create(name);
    if (fill) fill(*message->GetArgumentList());
    EXPECT_TRUE(delegate->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, message));
    return Collect(name, count, seconds);
  }
  Strings Collect(const std::string& name, size_t count, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (browser_->sent().size() < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Strings out;
    for (const auto& m : browser_->sent()) {
      EXPECT_EQ(m->GetName(), name);
      out.push_back(Text(m));
    }
    return out;
  }

  std::shared_ptr<dialogs::ScriptedPicker> picker_ = std::make_shared<dialogs::ScriptedPicker>();
  fs::path pictures_;
};

// The image goes through the client to the bucket under userId_uuid_time; the one reply names
// its address, and curl fetches the same bytes from there.
TEST_F(DialogBindingsTest, PickedImageIsStoredAndItsAddressAnswered) {
  const std::string picked = (pictures_ / "essay.png").string();
  picker_->Push(Chosen(picked));
  const Strings replies = Ask(binding_correct::Messages(), "JsExt.CorrectSelectImg#i", 1);
  ASSERT_EQ(replies.size(), 1u);
  std::smatch m;
  const std::regex form("true\\|http://bucket1\\." + std::regex_replace(Store().Endpoint(), std::regex("\\."), "\\.") +
                        "/(10086_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}_20[0-9]{12})\\|true");
  ASSERT_TRUE(std::regex_match(replies[0], m, form)) << replies[0];
  const std::string key = m[1];
  const std::string address = replies[0].substr(5, replies[0].size() - 10);
  // curl reaches the virtual-hosted bucket at the double's loopback address.
  const std::string fetched = app_dir_ + "/fetched.png";
  EXPECT_EQ(vbx_fixtures::RunProgram({"curl", "-sf", "--connect-to",
                                      "bucket1." + Store().Endpoint() + ":" + Store().Endpoint(), "-o", fetched,
                                      address}),
            0);
  EXPECT_EQ(vbx_fixtures::RunProgram({"cmp", picked, fetched}), 0);
  const auto requests = Store().Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].method, "PUT");
  EXPECT_EQ(requests[0].key, key);
  EXPECT_EQ(requests[0].status, 200);
  // The dialog as the page asks for it, a child of the browser's window.
  const auto asked = picker_->asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].owner.id, browser_->GetIdentifier());
  EXPECT_EQ(asked[0].request.kind, dialogs::Kind::kOpenFile);
  EXPECT_EQ(asked[0].request.title, "\xE9\x80\x89\xE6\x8B\xA9\xE5\x9B\xBE\xE7\x89\x87...");
  EXPECT_EQ(asked[0].request.filter_patterns, "*.jpg;*.jpeg;*.png;*.bmp");
}

// An image picked in folders whose names have Chinese and a character GBK lacks, beside folders
// that GBK would write alike, is read where the system named it: its bytes are stored, and the
// reply without an upload names it.
TEST_F(DialogBindingsTest, APickedImageIsReadWhereTheSystemNamedIt) {
  const fs::path folder = pictures_ / "J\u00f6rg \u5b66\u6821", alike = pictures_ / "J?rg \u5b66\u6821";
  const fs::path picked = folder / "essay \u4dae.png";
  fs::create_directories(folder);
  fs::create_directories(alike);
  fs::copy_file(pictures_ / "essay.png", picked);
  std::ofstream(alike / "essay ?.png") << "another picture";
  picker_->Push(Chosen(picked));
  const Strings replies = Ask(binding_correct::Messages(), "JsExt.CorrectSelectImg#i", 1);
  ASSERT_EQ(replies.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(replies[0], m, std::regex("true\\|http://bucket1\\.[^/]*/(10086_[^|]*)\\|true")))
      << replies[0];
  EXPECT_EQ(Store().Object("bucket1", m[1]), vbx_fixtures::ReadFile(picked.string()));

  runner::SetOssInfo("id1", "key1", "", "");
  picker_->Push(Chosen(picked));
  EXPECT_EQ(Ask(binding_correct::Messages(), "JsExt.CorrectSelectImg#n", 1),
            Strings{"true|" + picked.string() + "|true"});
}

// Nothing to upload (a cancelled dialog, an incomplete account) or a refused store: exactly one
// reply each, and only a real upload reaches the store; a failed one is logged.
TEST_F(DialogBindingsTest, EveryPickGetsOneReply) {
  const std::string picked = (pictures_ / "essay.png").string();
  struct Case {
    std::optional<path::FsPath> answer;
    std::string bucket;
    bool store_fails;
    std::string reply;  // "URL": the object address
    bool uploads;
  } cases[] = {
      {std::nullopt, "bucket1", false, "false||false", false},
      {path::FsPath::FromSystem(picked), "", false, "true|" + picked + "|true", false},
      {std::nullopt, "", false, "false||false", false},
      {path::FsPath::FromSystem(picked), "bucket1", true, "false|URL|true", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Store().ClearRequests();
    Store().SetScenario(c.store_fails ? object_store::Scenario::kError500 : object_store::Scenario::kNormal);
    runner::SetOssInfo("id1", "key1", c.bucket, "");
    picker_->Push({c.answer});
    sysinfo::SetDebugOutputEnabled(true);
    ::testing::internal::CaptureStderr();
    Strings replies = Ask(binding_correct::Messages(), "JsExt.CorrectSelectImg", 1);
    // A second reply would come from a job: give it time.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    replies = Collect("JsExt.CorrectSelectImg", 2, 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    sysinfo::SetDebugOutputEnabled(false);
    ASSERT_EQ(replies.size(), 1u) << ::testing::PrintToString(replies);
    std::string reply = replies[0];
    if (c.reply.find("URL") != std::string::npos)
      reply = std::regex_replace(reply, std::regex("http://bucket1\\.[^|]*/10086_[^|]*"), "URL");
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(Store().Requests().empty(), !c.uploads);
    EXPECT_EQ(err.find("localfile:" + picked) != std::string::npos, c.store_fails) << err;
  }
}

// Closing the browser and shutting down end an open dialog: the one
// reply of a cancelled dialog, no upload.
TEST_F(DialogBindingsTest, ClosingTheBrowserOrShuttingDownCancelsTheDialog) {
  for (bool close_browser : {true, false}) {
    SCOPED_TRACE(close_browser);
    picker_->Push(Chosen(pictures_ / "essay.png", true));
    browser_->ClearSent();
    auto delegate = embed::MakeRef<dispatch::BindingDelegate>(binding_correct::Messages());
    ASSERT_TRUE(delegate->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer,
                                                   embed::ProcessMessage::Create("JsExt.CorrectSelectImg")));
    ASSERT_TRUE(picker_->WaitUntilHeld(5000));
    EXPECT_TRUE(browser_->sent().empty());
    if (close_browser) {
      dialogs::Cancel(browser_->GetIdentifier());  // what the road does when a browser closes
    } else {
      dialogs::Shutdown();
    }
    EXPECT_EQ(Collect("JsExt.CorrectSelectImg", 1, 10), Strings{"false||false"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(browser_->sent().size(), 1u);
  }
  EXPECT_TRUE(Store().Requests().empty());
}

// The forwarding messages: the whole reply text on success; a wrong list or a refusal gives
// [false, ""] (a wrong list without a request).
TEST_F(DialogBindingsTest, CorrectionRequestsHandTheirReplyToThePage) {
  service_.SetReplyBody("vbxGate/api/data/correct/viewModel", R"({"code":0,"data":{"model":"m"}})");
  EXPECT_EQ(Ask(binding_correct::Messages(), "JsExt.CorrectViewModel#v", 1, 10,
                [](embed::ListValue& l) {
                  l.SetInt(0, 31);
                  l.SetInt(1, 5);
                }),
            Strings{R"(true|{"code":0,"data":{"model":"m"}})"});
  const auto view = service_.RequestsTo("vbxGate/api/data/correct/viewModel").at(0);
  EXPECT_EQ(view.Param("taskId"), "31");
  EXPECT_EQ(view.Param("exerciseId"), "5");

  EXPECT_EQ(Ask(binding_correct::Messages(), "JsExt.CorrectSubmitContent", 1, 10,
                [](embed::ListValue& l) {
                  l.SetInt(0, 31);
                  l.SetString(1, "a b");
                }),
            Strings{R"(true|{"code":0,"msg":"ok"})"});
  const auto submit = service_.RequestsTo("vbxGate/api/data/task/submitTaskResult").at(0);
  EXPECT_NE(submit.body.find("&data=a%2520b"), std::string::npos) << submit.body;
  EXPECT_EQ(submit.Param("taskType"), "7");

  service_.SetReplyBody("vbxGate/api/data/correct/imgDiscern", R"({"code":0,"data":"text"})");
  EXPECT_EQ(Ask(binding_correct::Messages(), "JsExt.CorrectImgDiscern", 1, 10,
                [](embed::ListValue& l) { l.SetString(0, "img/1.png"); }),
            Strings{R"(true|{"code":0,"data":"text"})"});
  EXPECT_EQ(service_.RequestsTo("vbxGate/api/data/correct/imgDiscern").at(0).Param("filePath"), "img/1.png");

  // A text where a number belongs: the defaults at once, nothing sent.
  EXPECT_EQ(Ask(binding_correct::Messages(), "JsExt.CorrectRecordDetail", 1, 10,
                [](embed::ListValue& l) {
                  l.SetInt(0, 31);
                  l.SetString(1, "9");
                }),
            Strings{"false|"});
  EXPECT_TRUE(service_.RequestsTo("vbxGate/api/data/correct/recordDetail").empty());
  expect_no_problems_ = false;
  service_.SetFailure("vbxGate/api/data/correct/recordDetail", school_service::Failure::kRefuse);
  EXPECT_EQ(Ask(binding_correct::Messages(), "JsExt.CorrectRecordDetail", 1, 10,
                [](embed::ListValue& l) {
                  l.SetInt(0, 31);
                  l.SetInt(1, 9);
                }),
            Strings{"false|"});
  EXPECT_EQ(service_.RequestsTo("vbxGate/api/data/correct/recordDetail").at(0).Param("resultId"), "9");
}

class ExamExportTest : public DialogBindingsTest {
 protected:
  void SetUp() override {
    DialogBindingsTest::SetUp();
    backup_ = fs::path(app_dir_) / "exam_backup";
    chosen_ = fs::path(app_dir_) / "chosen folder";
    fs::create_directories(backup_ / "1207" / "wav");
    fs::create_directories(backup_ / ".cache");
    std::ofstream(backup_ / "eval.log") << "log";
    std::ofstream(backup_ / "1207" / "wav" / "1.wav", std::ios::binary) << std::string(40000, '\x11');
    std::ofstream(backup_ / ".cache" / "tmp") << "skip";
    // Links out of the folder are not followed.
    fs::create_directories(outside_);
    std::ofstream(outside_ / "secret.txt") << "outside";
    fs::create_symlink(outside_ / "secret.txt", backup_ / "linked.txt");
    fs::create_symlink(outside_, backup_ / "linked_dir");
    fs::create_directories(chosen_);
  }
  void TearDown() override {
    fs::remove_all(outside_);
    DialogBindingsTest::TearDown();
  }
  Strings Export() { return Ask(binding_exportexamrecord::Messages(), "JsExt.ExportExamRecord#e", 1); }

  fs::path backup_;
  fs::path chosen_;
  fs::path outside_ = fs::temp_directory_path() / ("vbx_export_outside_" + std::to_string(getpid()));
};

// Two exports into the chosen folder: two uuid folders under "voxbee", each the same as
// exam_backup but for its dot folder and its links (diff -r).
TEST_F(ExamExportTest, RecordingsLandInANewFolderOfTheChosenOne) {
  std::vector<fs::path> targets;
  for (int i = 0; i < 2; ++i) {
    picker_->Push(Chosen(chosen_));
    const Strings replies = Export();
    ASSERT_EQ(replies.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(replies[0], m, std::regex("true\\|(.*/voxbee/[0-9a-f]{8}-[0-9a-f-]{27})")))
        << replies[0];
    targets.emplace_back(m[1].str());
    EXPECT_EQ(targets.back().parent_path().parent_path(), chosen_);
    EXPECT_EQ(vbx_fixtures::RunProgram({"diff", "-r", "--no-dereference", "-x", ".cache", "-x", "linked.txt", "-x",
                                        "linked_dir", backup_.string(), targets.back().string()}),
              0);
    EXPECT_FALSE(fs::exists(targets.back() / ".cache"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(targets.back() / "linked.txt")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(targets.back() / "linked_dir")));
  }
  EXPECT_NE(targets[0], targets[1]);
  const auto asked = picker_->asked();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].request.kind, dialogs::Kind::kSelectFolder);
  EXPECT_EQ(asked[0].request.title,
            "\xE9\x80\x89\xE6\x8B\xA9\xE6\xB5\x8B\xE8\xAF\x84\xE5\xBD\x95\xE9\x9F\xB3\xE4\xBF\x9D\xE5\xAD\x98\xE6\x96"
            "\x87\xE4\xBB\xB6\xE5\xA4\xB9");
}

// Chosen folders whose names have Chinese or characters GBK lacks, beside a folder that GBK
// writes alike: the recordings land in the chosen one, the reply names it, the other stays empty.
TEST_F(ExamExportTest, RecordingsLandInTheChosenFolderWhateverItsName) {
  const struct {
    const char* name;
    const char* alike;  // as GBK writes it; "" when GBK has every character
  } cases[] = {{"\u5f20\u4e09", ""}, {"K\u00f6ln", "K?ln"}, {"\u5b66\u6821 \u4dae", "\u5b66\u6821 ?"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path chosen = chosen_ / c.name;
    fs::create_directories(chosen);
    if (*c.alike) fs::create_directories(chosen_ / c.alike);
    picker_->Push(Chosen(chosen));
    const Strings replies = Export();
    ASSERT_EQ(replies.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(replies[0], m, std::regex("true\\|(.*/voxbee/[0-9a-f-]{36})"))) << replies[0];
    const fs::path target = m[1].str();
    EXPECT_EQ(target.parent_path().parent_path(), chosen);
    EXPECT_EQ(vbx_fixtures::ReadFile((target / "1207" / "wav" / "1.wav").string()), std::string(40000, '\x11'));
    EXPECT_TRUE(!*c.alike || fs::is_empty(chosen_ / c.alike));
  }
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name: each runner exports the recordings of its own folder.
TEST_F(ExamExportTest, RecordingsComeFromTheFolderTheSystemNamed) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(app_dir_);
  for (int i = 0; i < 2; ++i) {
    fs::create_directories(folders[i] / "exam_backup");
    std::ofstream(folders[i] / "exam_backup" / "1.wav") << "recording " << i;
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    instance_->SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    picker_->Push(Chosen(chosen_));
    const Strings replies = Export();
    ASSERT_EQ(replies.size(), 1u);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(replies[0], m, std::regex("true\\|(.*/voxbee/[0-9a-f-]{36})"))) << replies[0];
    EXPECT_EQ(vbx_fixtures::ReadFile(m[1].str() + "/1.wav"), "recording " + std::to_string(i));
  }
}

// A cancelled dialog creates nothing; a missing exam_backup answers [false, ""]; a message
// with arguments is not answered.
TEST_F(ExamExportTest, CancelledOrFailedExportsAnswerFalse) {
  picker_->Push({std::nullopt});
  EXPECT_EQ(Export(), Strings{"false|"});
  EXPECT_TRUE(fs::is_empty(chosen_));
  fs::remove_all(backup_);
  picker_->Push(Chosen(chosen_));
  EXPECT_EQ(Export(), Strings{"false|"});
  EXPECT_EQ(Ask(binding_exportexamrecord::Messages(), "JsExt.ExportExamRecord", 1, 0.5,
                [](embed::ListValue& l) { l.SetInt(0, 1); }),
            Strings{});
  EXPECT_EQ(picker_->asked().size(), 2u);
}

// Sent without a browser, both dialog messages show no dialog and answer as cancelled (to no
// page); the next message with its browser is served as usual.
TEST_F(ExamExportTest, WithoutABrowserNoDialogIsShown) {
  for (auto [module, name] : {std::pair{binding_exportexamrecord::Messages(), "JsExt.ExportExamRecord#e"},
                              std::pair{binding_correct::Messages(), "JsExt.CorrectSelectImg#c"}}) {
    auto delegate = embed::MakeRef<dispatch::BindingDelegate>(module);
    EXPECT_TRUE(delegate->OnProcessMessageReceived(nullptr, embed::ProcessId::kRenderer,
                                                   embed::ProcessMessage::Create(name)));
  }
  // FILE runs one task at a time: this reply comes after both were handled.
  picker_->Push({std::nullopt});
  EXPECT_EQ(Export(), Strings{"false|"});
  EXPECT_EQ(picker_->asked().size(), 1u);
  EXPECT_TRUE(fs::is_empty(chosen_));
}

}  // namespace
