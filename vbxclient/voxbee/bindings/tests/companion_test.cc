// The service configuration, the exam message to a stand-in companion and the system buttons.
// The companion's record is read back with python3's struct.
#include <gmock/gmock.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window_messages/window_messages.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/bindings/tests/catalog_fixture.h"

namespace {

// Listen() plays the companion within the test process, and a test that has not called it yet sees
// the state without a companion.
class CompanionBindingsTest : public CatalogTest {
 protected:
  void SetUp() override {
    // Set before CatalogTest::SetUp starts the FILE thread, as setenv must not run while another
    // thread may read the environment.
    setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
    CatalogTest::SetUp();
  }
  void TearDown() override {
    // The receiver's callback uses mutex_, codes_ and records_, which are declared after
    // companion_ and so destroyed before it. Ending the receiver here keeps a late record from
    // reaching members that are gone.
    companion_.reset();
    CatalogTest::TearDown();
  }
  // Returns void because ASSERT_TRUE needs it. A failed assertion leaves only this function, not
  // the test that called it.
  void Listen() {
    companion_ = window_messages::Receiver::Listen("VBXEXAMPROTECT", "VbxExamProtect-OSS", {.max_record = 1024},
                                                   [this](uint64_t code, std::string_view record) {
                                                     // The callback may run on a thread other than the
                                                     // test's, so both sides take the lock.
                                                     std::lock_guard<std::mutex> lock(mutex_);
                                                     codes_.push_back(code);
                                                     // Builds a string of its own, since a string_view
                                                     // does not own its bytes.
                                                     records_.emplace_back(record);
                                                     return int64_t{1};
                                                   });
    ASSERT_TRUE(companion_);
  }
  // (sender role, message id, text length, text) of a record as python3's struct reads it.
  std::string Decode(const std::string& record) {
    const std::string file = runtime_ / "record.bin";
    EXPECT_TRUE(vbx_fixtures::WriteFile(file, record));
    // The header is three little-endian 32-bit numbers, 12 bytes in all. The length n counts the
    // closing zero byte, so the text is n-1 bytes long and the last number printed is that zero.
    // print ends the line, hence the "\n" in the expected text.
    return vbx_fixtures::ProgramOutput(
        {"/usr/bin/python3", "-c",
         "import struct,sys; d=open(sys.argv[1],'rb').read(); r,i,n=struct.unpack('<iii',d[:12]); "
         "print(len(d), r, i, n, d[12:12+n-1].decode(), d[12+n-1])",
         file});
  }
  // Null when no reply or more than one came, so callers assert the pointer before reading the
  // value.
  embed::RefPtr<embed::ProcessMessage> Exam(int id, const std::string& text) {
    return Send(binding_exammessage::Messages(), "JsExt.SendExamMessage#e", [&](embed::ListValue& a) {
      a.SetInt(0, id);
      a.SetString(1, text);
    });
  }

  vbx_fixtures::TempDir runtime_{"vbx_rt"};
  std::unique_ptr<window_messages::Receiver> companion_;
  std::mutex mutex_;
  // Filled together in the callback, so the same index in both lists belongs to one message.
  std::vector<uint64_t> codes_;
  std::vector<std::string> records_;
};

TEST_F(CompanionBindingsTest, TheExamMessageReachesTheCompanionAsOneRecord) {
  // Not running: [false].
  auto reply = Exam(101, "{}");
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->GetArgumentList()->GetBool(0));
  Listen();
  const std::string text = R"({"a":"1234567890ab"})";
  // Pins the numbers expected below: 20 characters and the zero byte give a length of 21, and with
  // the 12-byte header a record of 33 bytes.
  ASSERT_EQ(text.size(), 20u);
  reply = Exam(101, text);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->GetArgumentList()->GetBool(0));
  // A text the companion cannot take is not sent and answers [false]; 1011 bytes still fit.
  reply = Exam(102, std::string(2000, 'x'));
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->GetArgumentList()->GetBool(0));
  // The largest text that fits: 12 + 1011 + 1 = 1024, the receiver's max_record. The 2000
  // characters above would have needed 2013.
  reply = Exam(103, std::string(1011, 'y'));
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->GetArgumentList()->GetBool(0));
  std::lock_guard<std::mutex> lock(mutex_);
  // Four messages were sent, but 101 without a listener and the oversized 102 left no record. The
  // first record is thus the second 101, the other one 103.
  ASSERT_EQ(records_.size(), 2u);
  EXPECT_EQ(codes_[0], 2024u);
  EXPECT_EQ(Decode(records_[0]), "33 0 101 21 " + text + " 0\n");
  EXPECT_EQ(records_[1].size(), 1024u);
}

TEST_F(CompanionBindingsTest, OtherArgumentListsGetNoReply) {
  // Send itself expects the delegate to take the message and waits for FILE, so null here means it
  // was handled without a reply, not that the reply is late. The cases are swapped types, a
  // missing text and a number in place of the flag.
  EXPECT_FALSE(Send(binding_exammessage::Messages(), "JsExt.SendExamMessage", [](embed::ListValue& a) {
    a.SetString(0, "t");
    a.SetInt(1, 1);
  }));
  EXPECT_FALSE(Send(binding_exammessage::Messages(), "JsExt.SendExamMessage", [](embed::ListValue& a) { a.SetInt(0, 1); }));
  EXPECT_FALSE(Send(binding_sysbtn::Messages(), "JsExt.ShowSysBtn", [](embed::ListValue& a) { a.SetInt(0, 1); }));
  for (bool flag : {true, false}) {
    auto reply = Send(binding_sysbtn::Messages(), "JsExt.ShowSysBtn#s", [&](embed::ListValue& a) { a.SetBool(0, flag); });
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->GetArgumentList()->GetSize(), 1u);
    // The answer is false for either flag; it does not echo the argument.
    EXPECT_FALSE(reply->GetArgumentList()->GetBool(0));
  }
}

TEST_F(CompanionBindingsTest, TheServiceConfigurationAsReceivedOrNothing) {
  const std::string path = "vbxGate/api/common/getConfig";
  // An argument is passed here and none in the loop below; both forms are answered.
  auto reply = Send(binding_safetyconfig::Messages(), "JsExt.SafetyGetConfig#c", [](embed::ListValue& a) { a.SetInt(0, 5); });
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->GetArgumentList()->GetBool(0));
  // The page gets the body exactly as the service sent it, as text.
  EXPECT_EQ(reply->GetArgumentList()->GetString(1), service_.fixture().replies[path]);
  ASSERT_EQ(service_.RequestsTo(path).size(), 1u);
  // 14 characters, the length of a stamp such as 20200101000000.
  EXPECT_EQ(service_.RequestsTo(path)[0].Param("timestamp").size(), 14u);
  EXPECT_TRUE(service_.Problems().empty()) << service_.Problems().front();
  // A nonzero code counts as a failure even when data comes with it, and the page then gets an
  // empty text instead of the body.
  for (const char* body : {R"({"code":1,"data":{"safety":1}})", "<html>busy</html>"}) {
    service_.SetReplyBody(path, body);
    reply = Send(binding_safetyconfig::Messages(), "JsExt.SafetyGetConfig");
    ASSERT_TRUE(reply);
    EXPECT_FALSE(reply->GetArgumentList()->GetBool(0)) << body;
    EXPECT_EQ(reply->GetArgumentList()->GetString(1), "") << body;
  }
}

}  // namespace
