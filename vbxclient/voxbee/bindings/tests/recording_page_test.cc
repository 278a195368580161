// A page of the headless twin records through the browser process: "JsExt.Recording" on the test
// device reports levels and the file, "JsExt.RecordSave#p" makes its 16 kHz WAV, and
// "JsExt.RecordingStop" ends a long recording early.
#include <filesystem>
#include <string>

#include "testing/alsa_devices/alsa_devices.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/dispatch/tests/page_fixture.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

// Callback arguments with their ints written out.
class TypedRenderer : public page_fixture::Renderer {
 protected:
  // The message name becomes the first callback argument. Ints pass through to_string, so the log
  // shows 7 or 48000 as plain digits that the tests can compare as text.
  embed::ScriptValueList CallbackArguments(embed::ProcessMessage& m) override {
    embed::ScriptValueList args{embed::ScriptValue::CreateString(m.GetName())};
    auto list = m.GetArgumentList();
    for (size_t i = 0; i < list->GetSize(); ++i)
      args.push_back(embed::ScriptValue::CreateString(
          list->GetType(i) == embed::ValueType::kInt ? std::to_string(list->GetInt(i)) : list->GetString(i)));
    return args;
  }
};

class RecordingPageTest : public page_fixture::PageTest {
 protected:
  void SetUp() override {
    std::string pcm;
    // At 48000 samples a second this is 12 seconds of sound, more than the 10.5 the stop test asks
    // for.
    for (int i = 0; i < 48000 * 12; ++i) {
      // A sawtooth from -8000 to 7999, so the input isn't silent: i = 516 gives 7996, and i = 517
      // wraps to -7973.
      int16_t v = static_cast<int16_t>((i * 31) % 16000 - 8000);
      pcm.append(reinterpret_cast<const char*>(&v), 2);
    }
    devices_.AddCapture("default", 48000, pcm);
    ASSERT_TRUE(devices_.Install());
    runner_.SetAppFolder(path::FsPath::FromSystem(dir_.path()));
    runner_.Init("");
    // Set before the browser is created, so that its page gets the renderer that writes ints out.
    embed::headless::SetRendererAppFactory([](embed::RefPtr<embed::DictionaryValue>) {
      return embed::MakeRef<embed::testing::RendererAppOf<TypedRenderer>>();
    });
    ASSERT_TRUE(embed::Initialize(embed::Settings(), nullptr));
    client_ = embed::MakeRef<page_fixture::Client>();
    browser_ = embed::CreateBrowserSync(embed::WindowInfo(), client_, "", embed::BrowserSettings());
    ASSERT_TRUE(browser_);
    Navigate("http://webapps/web/index.html");
    // Each callback becomes one log line with its arguments joined by '|'; an empty argument
    // leaves an empty field, hence the "||" in the checks.
    Eval("var log = [];"
         "function logged(name) { t.on(name, function() { log.push(Array.prototype.join.call(arguments, '|')); }); }"
         "logged('JsExt.Recording'); logged('JsExt.RecordSave#p');");
  }
  void TearDown() override {
    page_fixture::PageTest::TearDown();
    runner_.Shutdown();
  }
  // The condition must yield a JavaScript boolean: a merely truthy value such as a length never
  // equals "true".
  bool WaitFor(const std::string& condition, int ms) {
    return embed::headless::RunUntil([&] { return Eval(condition) == "true"; }, ms);
  }

  // Declared before devices_, whose initialiser uses its path.
  vbx_fixtures::TempDir dir_{"vbx_recpage"};
  vbx_fixtures::AlsaDevices devices_{dir_.path()};
  VbxRunner runner_;
};

TEST_F(RecordingPageTest, RecordingReportsLevelsAndTheFileThatSavesAsWav) {
  Eval("t.send('JsExt.Recording', ['cb', 7, 1.5]);");
  ASSERT_TRUE(WaitFor("log.some(function(l) { return l.indexOf('|VBX_OK|') > 0; })", 10000));
  auto log = Log();
  ASSERT_GE(log.size(), 2u);
  // Stops before the last line, which is the VBX_OK result checked below.
  for (size_t i = 0; i + 1 < log.size(); ++i)
    EXPECT_TRUE(log[i].starts_with("JsExt.Recording|VBX_DECIBEL|cb|7|-") && log[i].ends_with("|||0")) << log[i];
  const std::string& last = log.back();
  ASSERT_TRUE(last.starts_with("JsExt.Recording|VBX_OK|cb|7|0|")) << last;
  ASSERT_TRUE(last.ends_with("||48000")) << last;
  // 36 is the length of a UUID in text form.
  const std::string uuid = last.substr(std::string("JsExt.Recording|VBX_OK|cb|7|0|").size(), 36);
  EXPECT_TRUE(std::filesystem::exists(dir_ / ("temp/" + uuid)));

  // The handlers look log up when called, so they push to this new array.
  Eval("log = []; t.send('JsExt.RecordSave#p', ['" + uuid + "', 48000]);");
  ASSERT_TRUE(WaitFor("log.length == 1", 10000));
  EXPECT_EQ(Log(), std::vector<std::string>{"JsExt.RecordSave#p|" + uuid});
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_name,sample_rate,channels", "-of", "csv=p=0",
                                         dir_ / ("temp/" + uuid + ".wav")}),
            "pcm_s16le,16000,1\n");
}

TEST_F(RecordingPageTest, RecordingStopEndsALongRecordingEarly) {
  auto start = std::chrono::steady_clock::now();
  Eval("t.send('JsExt.Recording', ['long', 3, 10.5]);");
  // A first report shows that the recording is running before the stop is sent.
  ASSERT_TRUE(WaitFor("log.length > 0", 10000));
  Eval("t.send('JsExt.RecordingStop', ['long', 3]);");
  ASSERT_TRUE(WaitFor("log.some(function(l) { return l.indexOf('|VBX_OK|') > 0; })", 10000));
  // Five seconds is under the 10.5 requested, so a recording that ran its full length would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
