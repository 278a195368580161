// Evaluation-log records: their exact text per form, and their delivery as exam message 110.
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/window_messages/window_messages.h"
#include "vbxclient/voxbee/runner/tests/runner_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using runner_test::RunnerTest;

// A receiver stands in for the companion's window, so each test sees the text as it comes out at
// the far end rather than the builder's own string. Tests go through Received; mutex_ guards
// texts_ because the receiver's callback and the test both touch it.
class EvalLogTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    companion_ = window_messages::Receiver::Listen(
        "VBXEXAMPROTECT", "VbxExamProtect-OSS", {.max_record = 1024}, [this](uint64_t code, std::string_view r) {
          int32_t id = 0, length = 0;
          std::memcpy(&id, r.data() + 4, 4);
          std::memcpy(&length, r.data() + 8, 4);
          std::lock_guard<std::mutex> lock(mutex_);
          // The length field must count all that follows the 12-byte header, NUL included. A
          // record with another code, id or length is skipped, so the test sees an empty text and
          // its comparison fails.
          if (code == 2024 && id == 110 && length == static_cast<int32_t>(r.size() - 12)) {
            // Taking 13 off the size drops the 12 header bytes and the closing NUL: a 25-byte
            // record yields 12 characters.
            texts_.push_back(std::string(r.substr(12, r.size() - 13)));
          }
          return int64_t{1};
        });
    ASSERT_NE(companion_, nullptr);
    runner_.Init("");
  }
  void TearDown() override {
    runner_.Shutdown();
    // The callback uses mutex_ and texts_, which are declared after companion_ and would be
    // destroyed before it. Resetting the receiver here ends the callbacks while both still exist.
    companion_.reset();
    RunnerTest::TearDown();
  }
  // The text the companion received for one builder call.
  std::string Received(const std::function<bool()>& send) {
    EXPECT_TRUE(send());
    // Sending only queues the message, so the pending count is polled until it is zero, for at
    // most 500 × 5 ms = 2.5 s.
    for (int i = 0; i < 500 && runner_.PendingExamMessageCount() != 0; ++i) std::this_thread::sleep_for(5ms);
    std::lock_guard<std::mutex> lock(mutex_);
    std::string last = texts_.empty() ? "" : texts_.back();
    // Emptied for the next call, so that an empty result means that this very call delivered
    // nothing.
    texts_.clear();
    return last;
  }

  runner_test::RuntimeFolder run_;
  std::unique_ptr<window_messages::Receiver> companion_;
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

TEST_F(EvalLogTest, EachFormWritesItsKeysInOrderWithTheirTypes) {
  VbxRunner& r = runner_;
  // Distinct numbers show which argument lands under which key: in the task form the closing 1, 2,
  // 3, 4, 5 come out as evalType, spendTime, evalModel, taskId and actionType. Scores carry six
  // significant digits, so 66.66666 is written as 66.6667 and 100.0 as 100. The user id is -1
  // because no user was set.
  struct Case {
    std::function<bool()> send;
    const char* text;
  } cases[] = {
      {[&] { return r.SendEvalLog(5, 37, "12_3", "wav-uuid", "C:\\a\\b.dat", 85.5, 2, 1234); },
       R"({"userId": -1, "unitType": "5", "unitId": "37", "senId": "12_3", "wavFileName": "wav-uuid", )"
       R"("datFileName": "C:\\a\\b.dat", "score": 85.5, "evalType": 2, "spendTime": 1234, )"
       R"("appEvaluationDebug": false})"},
      {[&] { return r.SendEvalLogUnitTypeText("act7", "12", "w", "C:\\\\a\\\\b.dat", 100.0, 3, 5); },
       R"({"userId": -1, "unitType": "act7", "unitId": "12", "senId": "12", "wavFileName": "w", )"
       R"("datFileName": "C:\\a\\b.dat", "score": 100, "evalType": 3, "spendTime": 5, "appEvaluationDebug": false})"},
      {[&] { return r.SendTaskEvalLog(5, 37, "s", "w", "", 66.66666, 1, 2, 3, 4, 5); },
       R"({"userId": -1, "unitType": "5", "unitId": "37", "senId": "s", "wavFileName": "w", "datFileName": "", )"
       R"("actionType": "5", "taskId": "4", "evalModel": 3, "score": 66.6667, "evalType": 1, "spendTime": 2, )"
       R"("appEvaluationDebug": false})"},
      {[&] {
         // This form takes the unit id as text, where SendOpenEvalLogEx takes a number and adds
         // scoreType between score and evalType.
         return r.SendOpenEvalLog(9, "u-9", "s", "w", "D:\\x.dat", 0.1234567, 1, 2, 3, 4, 5, 6, 7,
                                  "0f8fad5b-d9cb-469f-a165-70867728950e");
       },
       R"({"userId": -1, "unitType": "9", "unitId": "u-9", "senId": "s", "wavFileName": "w", )"
       R"("datFileName": "D:\\x.dat", "actionType": "5", "taskId": "4", "evalModel": 3, "score": 0.123457, )"
       R"("evalType": 1, "spendTime": 2, "questionType": 6, "openEvalType": 7, )"
       R"("recordId": "0f8fad5b-d9cb-469f-a165-70867728950e", "appEvaluationDebug": false})"},
      {[&] { return r.SendOpenEvalLogEx(9, 10, "s", "w", "", 85, 1, 2, 3, 4, 5, 6, 7, "rid", 8); },
       R"({"userId": -1, "unitType": "9", "unitId": "10", "senId": "s", "wavFileName": "w", "datFileName": "", )"
       R"("actionType": "5", "taskId": "4", "evalModel": 3, "score": 85, "scoreType": 8, "evalType": 1, )"
       R"("spendTime": 2, "questionType": 6, "openEvalType": 7, "recordId": "rid", "appEvaluationDebug": false})"},
  };
  for (const Case& c : cases) {
    const std::string text = Received(c.send);
    EXPECT_EQ(text, c.text);
    // The parse guards the expected texts themselves: a literal with a broken escape could match
    // the output and still not be JSON.
    rapidjson::Document doc;
    EXPECT_FALSE(doc.Parse(text.c_str()).HasParseError()) << text;
  }
}

TEST_F(EvalLogTest, UserIdAndDebugFlagAreTakenAtTheCall) {
  // Both values are set after Init, so the record can show them only if the builder reads them
  // when it is called.
  runner_.SetCurUserId(10256);
  runner_.SetAppEvaluationDebug(true);
  EXPECT_EQ(Received([&] { return runner_.SendEvalLog(1, 2, "s", "w", "", 1, 0, 0); }),
            R"({"userId": 10256, "unitType": "1", "unitId": "2", "senId": "s", "wavFileName": "w", )"
            R"("datFileName": "", "score": 1, "evalType": 0, "spendTime": 0, "appEvaluationDebug": true})");
}

TEST_F(EvalLogTest, PathsAreDoubledOnceAndOtherTextsStayReadable) {
  // A pair of backslashes is first made one, then each one left is doubled for JSON. In the last
  // path the byte after 0xB1 belongs to that character, so it forms no pair with the separator
  // behind it; both stay and are doubled, which gives four.
  struct Case {
    const char* path;
    const char* written;
  } paths[] = {
      {"C:\\a\\b.dat", R"(C:\\a\\b.dat)"},
      {"C:\\\\a\\\\b.dat", R"(C:\\a\\b.dat)"},
      {"C:\\\\\\a", R"(C:\\\\a)"},  // three: the first two made one, then both doubled
      {"/unix/path.dat", "/unix/path.dat"},
      {"C:\\\xB1\\\\x.dat", "C:\\\\\xB1\\\\\\\\x.dat"},  // a GBK trail byte 0x5C is no separator
  };
  for (const Case& c : paths) {
    const std::string text = Received([&] { return runner_.SendEvalLog(1, 2, "s", "w", c.path, 1, 0, 0); });
    // The closing quote and comma are part of the search, so a value that merely starts with the
    // expected path does not match.
    EXPECT_NE(text.find(std::string("\"datFileName\": \"") + c.written + "\","), std::string::npos) << text;
  }
  // A quote or a backslash in an identifier would end its string early.
  const std::string text = Received([&] { return runner_.SendEvalLog(1, 2, "a\"b\\c", "w", "", 1, 0, 0); });
  EXPECT_NE(text.find(R"("senId": "a\"b\\c")"), std::string::npos) << text;
  rapidjson::Document doc;
  ASSERT_FALSE(doc.Parse(text.c_str()).HasParseError()) << text;
  EXPECT_STREQ(doc["senId"].GetString(), "a\"b\\c");
}

TEST_F(EvalLogTest, ARecordTooLongForTheCompanionIsRefusedWhole) {
  // Received also expects the builder to return true: a refusal for length shows only in the
  // missing record, not in the return value.
  EXPECT_EQ(Received([&] { return runner_.SendEvalLog(1, 2, std::string(1100, 's'), "w", "", 1, 0, 0); }), "");
  // One that just fits arrives whole.
  const std::string base = Received([&] { return runner_.SendEvalLog(1, 2, "", "w", "", 1, 0, 0); });
  // 1024 bytes less the 12-byte header and the NUL leave 1011 for text. The base record has an
  // empty senId, and each 's' adds one byte, so this padding fills the record exactly.
  const std::string sen(1011 - base.size(), 's');
  EXPECT_EQ(Received([&] { return runner_.SendEvalLog(1, 2, sen, "w", "", 1, 0, 0); }).size(), 1011u);
}

}  // namespace
