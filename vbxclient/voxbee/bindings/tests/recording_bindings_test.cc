// The recording and record-saving messages on a browser-process runner, recording from the test
// ALSA devices and running the real ffmpeg; replies read from the browser's sent messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/whole_file/whole_file.h"
#include "testing/alsa_devices/alsa_devices.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/dispatch/tests/fake_browser.h"
#include "vbxclient/voxbee/dispatch/tests/file_thread_test.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace {

namespace fs = std::filesystem;
using embed::RefPtr;

// Gives a signal that can be computed again, so a recording can be compared byte for byte. Sample
// 0 is -12000, sample 1 is -11947, and sample 453 wraps around to -11991. As 53 and 24000 share no
// factor, the pattern repeats only after 24000 samples, half a second at 48000 Hz, so a lost or
// shifted block shows.
std::string Ramp(int samples) {
  std::string pcm;
  for (int i = 0; i < samples; ++i) {
    int16_t v = static_cast<int16_t>((i * 53) % 24000 - 12000);
    pcm.append(reinterpret_cast<const char*>(&v), 2);
  }
  return pcm;
}

// When ffprobe prints no number, atof gives 0, so a missing or unreadable file fails the length
// checks.
double Duration(const std::string& file) {
  return std::atof(vbx_fixtures::ProgramOutput({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                                "csv=p=0", file})
                       .c_str());
}

// A reply as "status|key|id|level|file|error|rate", or its one text.
std::string Text(const RefPtr<embed::ProcessMessage>& m) {
  // A single value is returned as it is, without a bar. WaitForFinal relies on that to tell a text
  // reply from a status line.
  auto a = m->GetArgumentList();
  if (a->GetSize() == 1) return a->GetString(0);
  std::string out;
  for (size_t i = 0; i < a->GetSize(); ++i) {
    if (i) out += "|";
    out += a->GetType(i) == embed::ValueType::kInt ? std::to_string(a->GetInt(i)) : a->GetString(i);
  }
  return out;
}

// Runs the recording messages on one runner per test, with a 48000 Hz capture device playing three
// seconds of the ramp. Send() hands a message to the bindings together with browser_, and
// WaitForFinal() reads the answers from that same object. Tests put a new FakeBrowser in place
// before a further message, or the old final reply would end the wait at once.
class RecordingBindingsTest : public FileThreadTest {
 protected:
  void SetUp() override {
    FileThreadTest::SetUp();
    // Two tests below put a script named ffmpeg into this folder to stand between the runner and
    // the real program.
    fs::create_directories(dir_ / "ffmpeg");
    devices_.AddCapture("default", 48000, pcm_);
    ASSERT_TRUE(devices_.Install());
    runner_.SetAppFolder(path::FsPath::FromSystem(dir_.path()));
    runner_.Init("");
  }
  void TearDown() override {
    // The runner is shut down first, while everything the base fixture prepared still exists.
    runner_.Shutdown();
    FileThreadTest::TearDown();
  }

  // Offers the message to the two recording modules only, and once one has taken it the other is
  // not asked. The result says that the name was recognised, not that the arguments fit or that an
  // answer will come.
  bool Send(const std::string& name, const std::function<void(embed::ListValue&)>& fill) {
    auto m = embed::ProcessMessage::Create(name);
    fill(*m->GetArgumentList());
    bool taken = false;
    for (auto modules : AllBindingModules()) {
      if (modules.name != "binding_recording" && modules.name != "binding_recordsave") continue;
      auto delegate = embed::MakeRef<dispatch::BindingDelegate>(modules.messages);
      taken = taken || delegate->OnProcessMessageReceived(browser_, embed::ProcessId::kRenderer, m);
    }
    return taken;
  }
  // The replies once one is final (a text reply, or a VBX_OK / VBX_ERROR status).
  std::vector<RefPtr<embed::ProcessMessage>> WaitForFinal(double seconds = 20) {
    // Looks every 20 ms at the last reply alone. Level reports contain bars and start with
    // VBX_DECIBEL, so they do not end the wait, while an empty text does. When the time is up the
    // test is marked failed and whatever has arrived is returned.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      auto sent = browser_->sent();
      if (!sent.empty()) {
        const std::string last = Text(sent.back());
        if (last.find('|') == std::string::npos || last.starts_with("VBX_OK") || last.starts_with("VBX_ERROR"))
          return sent;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no final reply";
    return browser_->sent();
  }
  // The folders are 3 and then 42, while the messages pass 42 before 3.
  std::string UnitFile(const std::string& name) { return dir_ / ("unit_zip_dl/3/42/" + name); }
  // The unit's "first.mp3" mixed with "film_wav_dl/second.mp3" delayed by 0.75 s.
  bool MixFirstAndSecond(const std::string& name) {
    // The 1 at index 4 makes the first file come from the unit folder; with 0 it would be looked
    // up in film_wav_dl, as the second is.
    return Send(name, [](embed::ListValue& a) {
      a.SetString(0, "first.mp3@second.mp3");
      a.SetInt(1, 42);
      a.SetInt(2, 3);
      a.SetDouble(3, 0.75);
      a.SetInt(4, 1);
      a.SetInt(5, 1);
    });
  }
  // Makes a mono 500 Hz tone of the given length, about 4000 bytes a second at 32 kbit/s. A failed
  // ASSERT leaves only this helper, and the calling test goes on.
  void Mp3(const std::string& file, double seconds) {
    fs::create_directories(fs::path(file).parent_path());
    ASSERT_EQ(vbx_fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "sine=frequency=500:sample_rate=16000", "-t", std::to_string(seconds), "-ac",
                                        "1", "-ab", "32k", file}),
              0);
  }

  const std::string pcm_ = Ramp(48000 * 3);
  // Members are built in the order written and devices_ takes its path from dir_, so dir_ has to
  // stay above it.
  vbx_fixtures::TempDir dir_{"vbx_recbind"};
  vbx_fixtures::AlsaDevices devices_{dir_.path()};
  VbxRunner runner_;
  RefPtr<FakeBrowser> browser_ = embed::MakeRef<FakeBrowser>();
};

TEST_F(RecordingBindingsTest, RecordingReportsLevelsThenTheFileWhichSavesAs16kWav) {
  ASSERT_TRUE(Send("JsExt.Recording", [](embed::ListValue& a) {
    a.SetString(0, "cb");
    a.SetInt(1, 7);
    a.SetDouble(2, 1.5);
  }));
  auto replies = WaitForFinal();
  ASSERT_GE(replies.size(), 2u);
  // All replies but the last are level reports. Their level is negative, and the ending "|||0"
  // stands for an empty file, an empty error and rate 0.
  for (size_t i = 0; i + 1 < replies.size(); ++i) {
    EXPECT_EQ(replies[i]->GetName(), "JsExt.Recording");
    EXPECT_TRUE(Text(replies[i]).starts_with("VBX_DECIBEL|cb|7|-")) << Text(replies[i]);
    EXPECT_TRUE(Text(replies[i]).ends_with("|||0")) << Text(replies[i]);
  }
  auto final_args = replies.back()->GetArgumentList();
  const std::string uuid = final_args->GetString(4);
  EXPECT_EQ(Text(replies.back()), "VBX_OK|cb|7|0|" + uuid + "||48000");
  const std::string raw = vbx_fixtures::ReadFile(dir_ / ("temp/" + uuid));
  // More than one second of the 1.5 asked for must be there, which leaves room for a slow start.
  // The bytes equal the beginning of the ramp, so the temp file is bare samples without a header
  // and nothing was dropped.
  ASSERT_GT(raw.size(), 48000u * 2);
  EXPECT_EQ(raw, pcm_.substr(0, raw.size()));

  browser_ = embed::MakeRef<FakeBrowser>();
  ASSERT_TRUE(Send("JsExt.RecordSave#p", [&](embed::ListValue& a) {
    a.SetString(0, uuid);
    a.SetInt(1, 48000);
  }));
  replies = WaitForFinal();
  // The reply keeps the tag of the request, "#p", so the page can match the two.
  EXPECT_EQ(replies.back()->GetName(), "JsExt.RecordSave#p");
  EXPECT_EQ(Text(replies.back()), uuid);
  EXPECT_EQ(vbx_fixtures::ProgramOutput({"ffprobe", "-v", "error", "-show_entries",
                                         "stream=codec_name,sample_rate,channels", "-of", "csv=p=0",
                                         dir_ / ("temp/" + uuid + ".wav")}),
            "pcm_s16le,16000,1\n");
  // Two bytes make a sample: 144000 bytes are 72000 samples, or 1.5 s at 48000 Hz. The WAV must
  // last as long although it was resampled to 16000.
  EXPECT_NEAR(Duration(dir_ / ("temp/" + uuid + ".wav")), raw.size() / 2 / 48000.0, 0.01);
}

TEST_F(RecordingBindingsTest, StopEndsALongRecordingEarly) {
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(Send("JsExt.Recording", [](embed::ListValue& a) {
    a.SetString(0, "long");
    a.SetInt(1, 1);
    a.SetDouble(2, 10.0);
  }));
  // Gives the recording time to get going before it is stopped.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_TRUE(Send("JsExt.RecordingStop", [](embed::ListValue& a) { a.SetString(0, "x"); }))
      << "taken, but the list does not fit";
  EXPECT_TRUE(Send("JsExt.RecordingStop", [](embed::ListValue& a) {
    a.SetString(0, "long");
    a.SetInt(1, 1);
  }));
  auto replies = WaitForFinal();
  // WaitForFinal would wait up to 20 s, and a recording that was not stopped ends by itself with
  // VBX_OK after 10 s. Only this time check shows that the stop worked.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_TRUE(Text(replies.back()).starts_with("VBX_OK|long|1|0|")) << Text(replies.back());
}

TEST_F(RecordingBindingsTest, ForeignFormsAreNotTakenOrNotAnswered) {
  // Unlike RecordSave and RecordCombineEx, this name is not taken with a tag behind it.
  EXPECT_FALSE(Send("JsExt.Recording#tag", [](embed::ListValue& a) {
    a.SetString(0, "cb");
    a.SetInt(1, 7);
    a.SetDouble(2, 1.0);
  }));
  // Here the length is the int 1 instead of a double: the message counts as taken, yet nothing is
  // recorded and no reply follows.
  EXPECT_TRUE(Send("JsExt.Recording", [](embed::ListValue& a) {
    a.SetString(0, "cb");
    a.SetInt(1, 7);
    a.SetInt(2, 1);
  }));
  Flush();
  // An absent reply cannot be waited for, so late ones get a short time to turn up before the list
  // is checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(browser_->sent().empty());
}

TEST_F(RecordingBindingsTest, WithoutAChosenMicrophoneTheRecordingFails) {
  // With the one "default" device the other tests record without choosing. A second device and no
  // choice made is what brings the error here.
  devices_.AddCapture("second", 16000, Ramp(1600));
  ASSERT_TRUE(devices_.Install());
  ASSERT_TRUE(Send("JsExt.Recording", [](embed::ListValue& a) {
    a.SetString(0, "cb");
    a.SetInt(1, 2);
    a.SetDouble(2, 1.0);
  }));
  auto replies = WaitForFinal();
  ASSERT_EQ(replies.size(), 1u);
  // The name is read from the reply and put into the expected text, so the comparison does not
  // judge it. The failure is the only reply, with no level report before it, and its rate is 0.
  const std::string uuid = replies[0]->GetArgumentList()->GetString(4);
  EXPECT_EQ(Text(replies[0]), "VBX_ERROR|cb|2|0|" + uuid + "|\xE9\x94\x99\xE8\xAF\xAF\xEF\xBC\x9A\xE9\xBB\x98\xE8\xAE"
                                                           "\xA4\xE9\xBA\xA6\xE5\x85\x8B\xE9\xA3\x8E\xE4\xB8\x8D\xE5"
                                                           "\x8F\xAF\xE7\x94\xA8|0");
}

TEST_F(RecordingBindingsTest, RecordSaveAnswersEmptyForBadNamesAndUnwrittenFiles) {
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir_ / "temp/plain", Ramp(1600)));
  // This file really exists outside temp, so the empty answer to "../secret" comes from the name
  // and not from a missing file.
  ASSERT_TRUE(vbx_fixtures::WriteFile(dir_ / "secret", Ramp(1600)));
  struct Case {
    const char* name;
    int rate;
    const char* reply;
  };
  for (const Case& c : {Case{"plain", 16000, "plain"}, Case{"../secret", 16000, ""}, Case{"missing", 16000, ""},
                        Case{"..", 48000, ""}}) {
    browser_ = embed::MakeRef<FakeBrowser>();
    ASSERT_TRUE(Send("JsExt.RecordSave", [&](embed::ListValue& a) {
      a.SetString(0, c.name);
      a.SetInt(1, c.rate);
    }));
    EXPECT_EQ(Text(WaitForFinal().back()), c.reply) << c.name;
  }
  EXPECT_TRUE(fs::exists(dir_ / "temp/plain.wav"));
  EXPECT_FALSE(fs::exists(dir_ / "temp/plain1.wav"));
  EXPECT_FALSE(fs::exists(dir_ / "secret.wav"));
}

TEST_F(RecordingBindingsTest, CombineJoinsTheListedUnitFilesAndInterceptCutsOne) {
  Mp3(UnitFile("a.mp3"), 1.0);
  Mp3(UnitFile("b.mp3"), 2.0);
  ASSERT_TRUE(Send("JsExt.RecordCombine", [](embed::ListValue& a) {
    // Empty parts and names without a file are skipped, leaving a.mp3 and b.mp3: 1.0 + 2.0 = 3.0
    // s. The tolerance allows for the padding MP3 adds.
    a.SetString(0, "a.mp3@@missing.mp3@b.mp3@");
    a.SetInt(1, 42);
    a.SetInt(2, 3);
  }));
  const std::string joined = Text(WaitForFinal().back());
  ASSERT_TRUE(joined.ends_with(".mp3")) << joined;
  EXPECT_NEAR(Duration(UnitFile(joined)), 3.0, 0.25);

  browser_ = embed::MakeRef<FakeBrowser>();
  ASSERT_TRUE(Send("JsExt.RecordCombine", [](embed::ListValue& a) {
    // The second entry is "b.mp3|/etc/passwd". It is not passed over like the missing name above:
    // the whole join answers empty, although a.mp3 is there.
    a.SetString(0, "a.mp3@b.mp3|/etc/passwd");
    a.SetInt(1, 42);
    a.SetInt(2, 3);
  }));
  EXPECT_EQ(Text(WaitForFinal().back()), "");

  struct Cut {
    const char* file;
    double length;
    const char* reply;
  };
  // Each cut starts at 0.5 s, so 1.5 s reaches exactly the end of the 2 s file. The last argument,
  // 5, names the result "5.mp3". Zero, negative, NaN and huge lengths are answered with an empty
  // text, as are a missing file and a path with "..".
  for (const Cut& c : {Cut{"b.mp3", 1.5, "5.mp3"}, Cut{"b.mp3", 0, ""}, Cut{"missing.mp3", 1, ""},
                       Cut{"../3/b.mp3", 1, ""}, Cut{"b.mp3", 1e10, ""}, Cut{"b.mp3", std::nan(""), ""},
                       Cut{"b.mp3", -1, ""}}) {
    browser_ = embed::MakeRef<FakeBrowser>();
    ASSERT_TRUE(Send("JsExt.RecordIntercept", [&](embed::ListValue& a) {
      a.SetString(0, c.file);
      a.SetDouble(1, 0.5);
      a.SetDouble(2, c.length);
      a.SetInt(3, 42);
      a.SetInt(4, 3);
      a.SetInt(5, 5);
    }));
    EXPECT_EQ(Text(WaitForFinal().back()), c.reply) << c.file << " " << c.length;
    if (*c.reply) {
      EXPECT_NEAR(Duration(UnitFile(c.reply)), 1.5, 0.1);
    }
  }
}

TEST_F(RecordingBindingsTest, CombineExMixesTheDelayedSecondUnderTheFirst) {
  Mp3(UnitFile("first.mp3"), 2.0);
  Mp3(dir_ / "film_wav_dl/second.mp3", 1.0);
  Mp3(dir_ / "film_wav_dl/mine.mp3", 2.0);
  struct Case {
    const char* files;
    int first_in_unit;
    const char* deleted;  // the first file, when it goes
  };
  // The second case takes its first file from film_wav_dl, and that file is deleted after the mix;
  // the file from the unit folder in the first case is kept.
  for (const Case& c : {Case{"first.mp3@second.mp3", 1, nullptr}, Case{"mine.mp3@second.mp3", 0, "mine.mp3"}}) {
    browser_ = embed::MakeRef<FakeBrowser>();
    ASSERT_TRUE(Send("JsExt.RecordCombineEx#d", [&](embed::ListValue& a) {
      a.SetString(0, c.files);
      a.SetInt(1, 42);
      a.SetInt(2, 3);
      a.SetDouble(3, 0.75);
      a.SetInt(4, c.first_in_unit);
      a.SetInt(5, 1);
    }));
    auto replies = WaitForFinal(30);
    EXPECT_EQ(replies.back()->GetName(), "JsExt.RecordCombineEx#d");
    const std::string mixed = Text(replies.back());
    ASSERT_TRUE(mixed.ends_with(".mp3")) << mixed;
    EXPECT_NEAR(Duration(dir_ / ("film_wav_dl/" + mixed)), 2.0, 0.15);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_ / "film_wav_dl")) left.push_back(e.path().filename().string());
    // Three files after either pass: first second.mp3, mine.mp3 and the new mix, then second.mp3
    // and the two mixes, as mine.mp3 is gone. A delayed copy left behind would make it four.
    EXPECT_EQ(left.size(), 3u) << "the delayed copy is gone";
    if (c.deleted) {
      EXPECT_FALSE(fs::exists(dir_ / ("film_wav_dl/" + std::string(c.deleted))));
    }
  }
  EXPECT_TRUE(fs::exists(UnitFile("first.mp3"))) << "a package file stays";

  // Delays no float holds, and NaN: the mix fails and nothing is made.
  for (double delay : {1e300, -1e300, std::nan("")}) {
    browser_ = embed::MakeRef<FakeBrowser>();
    ASSERT_TRUE(Send("JsExt.RecordCombineEx", [&](embed::ListValue& a) {
      a.SetString(0, "first.mp3@second.mp3");
      a.SetInt(1, 42);
      a.SetInt(2, 3);
      a.SetDouble(3, delay);
      a.SetInt(4, 1);
      a.SetInt(5, 1);
    }));
    // The mix reports failure as "0.0", where the join and the cut answer with an empty text.
    EXPECT_EQ(Text(WaitForFinal().back()), "0.0") << delay;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "film_wav_dl"), {}), 3);

  browser_ = embed::MakeRef<FakeBrowser>();
  // This list has a text at index 2 and an int as the delay. It is still answered, with the
  // failure text, for a first file whose name climbs out of the folder.
  ASSERT_TRUE(Send("JsExt.RecordCombineEx", [](embed::ListValue& a) {
    a.SetString(0, "../../x.mp3@second.mp3");
    a.SetInt(1, 0);
    a.SetString(2, "act");
    a.SetInt(3, 1);
    a.SetInt(4, 1);
    a.SetInt(5, 1);
  }));
  EXPECT_EQ(Text(WaitForFinal().back()), "0.0");
}

// What a kill during each ffmpeg run of the mix would leave in the kept folder: an ffmpeg that
// notes the folder once its output is written, then answers as the real one did. Nothing but the
// inputs and scratch files (removed at the next start) is ever there under a name.
TEST_F(RecordingBindingsTest, CombineExLeavesNoFileUnderAKeptNameWhileItRuns) {
  Mp3(UnitFile("first.mp3"), 2.0);
  Mp3(dir_ / "film_wav_dl/second.mp3", 1.0);
  // The notes are written outside film_wav_dl, so they never appear in the listings themselves.
  const fs::path noted = dir_ / "noted.txt";
  const fs::path fake = dir_ / "ffmpeg/ffmpeg";
  // The checks of what was written decode to "-": they write nothing.
  vbx_fixtures::WriteFile(fake.string(), "#!/bin/sh\nffmpeg \"$@\"; rc=$?\nfor a; do out=$a; done\n"
                                         "[ \"$out\" = - ] || ls \"$(dirname \"$out\")\" >> '" + noted.string() +
                                             "'\nexit $rc\n");
  // Without the execute permission the script could not be started.
  fs::permissions(fake, fs::perms::owner_all);
  ASSERT_TRUE(MixFirstAndSecond("JsExt.RecordCombineEx#k"));
  const std::string mixed = Text(WaitForFinal(30).back());
  ASSERT_TRUE(mixed.ends_with(".mp3")) << mixed;
  EXPECT_NEAR(Duration(dir_ / ("film_wav_dl/" + mixed)), 2.0, 0.15);
  const std::vector<std::string> names = SplitString(vbx_fixtures::ReadFile(noted.string()), "\n", false);
  // The first run notes second.mp3 and one scratch file, the second run these and one more, which
  // makes 2 + 3 names.
  EXPECT_EQ(names.size(), 2u + 3u) << "the folder noted after each of the two runs";
  for (const std::string& name : names)
    EXPECT_TRUE(name == "second.mp3" || whole_file::IsScratchName(name)) << name;
}

// A disk that fills while ffmpeg writes (a file-size limit, ffmpeg ignoring SIGXFSZ as it would
// meet a full disk): the mix, the join and the cut answer their failure, and nothing but the
// inputs stays under a name, at any share of the output written.
TEST_F(RecordingBindingsTest, OutputsCutByAFullDiskAnswerTheFailureAndLeaveNothing) {
  // The inputs are made before a limit applies; the 10 s file alone is about 40000 bytes, more
  // than the largest limit below.
  Mp3(UnitFile("first.mp3"), 10.0);
  Mp3(UnitFile("b.mp3"), 4.0);
  Mp3(dir_ / "film_wav_dl/second.mp3", 3.0);
  const fs::path fake = dir_ / "ffmpeg/ffmpeg";
  // An ignored signal stays ignored across exec, so ffmpeg sees a failing write instead of being
  // killed by the signal.
  vbx_fixtures::WriteFile(fake.string(), "#!/bin/sh\ntrap '' XFSZ\nexec ffmpeg \"$@\"\n");
  fs::permissions(fake, fs::perms::owner_all);
  // The order of a directory_iterator is unspecified, so the names are sorted to make two listings
  // comparable.
  auto names = [](const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const std::vector<std::string> dubbing = names(dir_ / "film_wav_dl"), unit = names(dir_ / "unit_zip_dl/3/42");
  for (long long limit : {0LL, 8192LL, 24576LL}) {
    SCOPED_TRACE(limit);
    // Lives for one pass of the loop, and the programs started meanwhile inherit the limit. The 0
    // stops an output at its first byte, the larger limits partway.
    vbx_fixtures::FileSizeLimit full(limit);
    browser_ = embed::MakeRef<FakeBrowser>();
    ASSERT_TRUE(MixFirstAndSecond("JsExt.RecordCombineEx"));
    EXPECT_EQ(Text(WaitForFinal(30).back()), "0.0");
    browser_ = embed::MakeRef<FakeBrowser>();
    ASSERT_TRUE(Send("JsExt.RecordCombine", [](embed::ListValue& a) {
      a.SetString(0, "first.mp3@b.mp3");
      a.SetInt(1, 42);
      a.SetInt(2, 3);
    }));
    EXPECT_EQ(Text(WaitForFinal().back()), "");
    browser_ = embed::MakeRef<FakeBrowser>();
    ASSERT_TRUE(Send("JsExt.RecordIntercept", [](embed::ListValue& a) {
      a.SetString(0, "first.mp3");
      a.SetDouble(1, 0.5);
      a.SetDouble(2, 9);
      a.SetInt(3, 42);
      a.SetInt(4, 3);
      a.SetInt(5, 5);
    }));
    EXPECT_EQ(Text(WaitForFinal().back()), "");
    // Both folders must match the listing taken before the loop, so neither a partial output nor a
    // scratch file may remain after the three failures.
    EXPECT_EQ(names(dir_ / "film_wav_dl"), dubbing);
    EXPECT_EQ(names(dir_ / "unit_zip_dl/3/42"), unit);
  }
}

// An application folder the system names with characters GBK lacks, and beside it the folder its
// GBK text would name: each folder's recording, its WAV, the join, the cut and the mix are made
// from and into that folder alone.
TEST_F(RecordingBindingsTest, EachMessageWorksInItsOwnFolderBesideALookalike) {
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(dir_.path());
  std::string recorded[2], joined[2], mixed[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    const fs::path unit = folders[i] / "unit_zip_dl/3/42";
    fs::create_directories(folders[i] / "temp");
    // The first file lasts 1 s in one folder and 2 s in the other, so the length of each result
    // tells which folder it was read from.
    Mp3((unit / "a.mp3").string(), 1.0 + i);
    Mp3((unit / "b.mp3").string(), 2.0);
    Mp3((folders[i] / "film_wav_dl/second.mp3").string(), 1.0);
    // The folder is changed on a runner that is already initialised, and the messages that follow
    // must use the new one.
    runner_.SetAppFolder(path::FsPath::FromSystem(folders[i].string()));

    browser_ = embed::MakeRef<FakeBrowser>();
    ASSERT_TRUE(Send("JsExt.Recording", [](embed::ListValue& a) {
      a.SetString(0, "cb");
      a.SetInt(1, 7);
      a.SetDouble(2, 0.5);
    }));
    recorded[i] = WaitForFinal().back()->GetArgumentList()->GetString(4);
    EXPECT_TRUE(fs::exists(folders[i] / "temp" / recorded[i])) << recorded[i];
    browser_ = embed::MakeRef<FakeBrowser>();
    ASSERT_TRUE(Send("JsExt.RecordSave", [&](embed::ListValue& a) {
      a.SetString(0, recorded[i]);
      a.SetInt(1, 48000);
    }));
    EXPECT_EQ(Text(WaitForFinal().back()), recorded[i]);

    browser_ = embed::MakeRef<FakeBrowser>();
    ASSERT_TRUE(Send("JsExt.RecordCombine", [](embed::ListValue& a) {
      a.SetString(0, "a.mp3@b.mp3");
      a.SetInt(1, 42);
      a.SetInt(2, 3);
    }));
    joined[i] = Text(WaitForFinal().back());
    ASSERT_TRUE(joined[i].ends_with(".mp3")) << joined[i];
    EXPECT_NEAR(Duration((unit / joined[i]).string()), 3.0 + i, 0.25);

    browser_ = embed::MakeRef<FakeBrowser>();
    ASSERT_TRUE(Send("JsExt.RecordIntercept", [&](embed::ListValue& a) {
      a.SetString(0, "a.mp3");
      a.SetDouble(1, 0);
      // Five seconds from 0 is more than the file holds; the cut then ends with the file, at 1 + i
      // seconds, and is no failure.
      a.SetDouble(2, 5);
      a.SetInt(3, 42);
      a.SetInt(4, 3);
      // The results are named 5.mp3 and 6.mp3. With one name for both, the check that the other
      // folder lacks it could not hold.
      a.SetInt(5, 5 + i);
    }));
    EXPECT_EQ(Text(WaitForFinal().back()), std::to_string(5 + i) + ".mp3");
    EXPECT_NEAR(Duration((unit / (std::to_string(5 + i) + ".mp3")).string()), 1.0 + i, 0.1);

    browser_ = embed::MakeRef<FakeBrowser>();
    ASSERT_TRUE(Send("JsExt.RecordCombineEx", [](embed::ListValue& a) {
      a.SetString(0, "a.mp3@second.mp3");
      a.SetInt(1, 42);
      a.SetInt(2, 3);
      a.SetDouble(3, 0.25);
      a.SetInt(4, 1);
      a.SetInt(5, 1);
    }));
    mixed[i] = Text(WaitForFinal(30).back());
    ASSERT_TRUE(mixed[i].ends_with(".mp3")) << mixed[i];
    // The delayed second file would end at 0.25 + 1.0 = 1.25 s, beyond the tolerance around 1.0 in
    // the first pass: the mix is as long as its first file.
    EXPECT_NEAR(Duration((folders[i] / "film_wav_dl" / mixed[i]).string()), 1.0 + i, 0.15);
  }
  // Runs after both folders have been used, so a file written to the wrong one in either pass is
  // found.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    const fs::path other = folders[1 - i];
    EXPECT_TRUE(fs::exists(folders[i] / "temp" / (recorded[i] + ".wav")));
    EXPECT_FALSE(fs::exists(other / "temp" / recorded[i]));
    EXPECT_FALSE(fs::exists(other / "temp" / (recorded[i] + ".wav")));
    EXPECT_FALSE(fs::exists(other / "unit_zip_dl/3/42" / joined[i]));
    EXPECT_FALSE(fs::exists(other / "unit_zip_dl/3/42" / (std::to_string(5 + i) + ".mp3")));
    EXPECT_FALSE(fs::exists(other / "film_wav_dl" / mixed[i]));
  }
}

}  // namespace
