// Recordings and staging folders of a logged-in user's page: recordings spoken by espeak-ng and
// sox in "temp", a placeholder by sox, staged MP3 files read by ffprobe and compared by cmp.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "testing/fixtures/audio.h"
#include "vbxclient/voxbee/dispatch/tests/row_queries_fixture.h"
#include "vbxclient/voxbee/runner/web_session.h"

namespace fs = std::filesystem;

class TrackQueriesTest : public RowQueriesTest {
 protected:
  void SetUp() override {
    RowQueriesTest::SetUp();
    fs::create_directories(app_dir_ + "/temp");
    runner::SetCurUserName("Lily");
  }
  // A spoken recording temp/<key>.wav; answers its seconds.
  double Record(const std::string& key, const std::string& text) {
    const std::string pcm = vbx_fixtures::SpeechPcm(text, app_temp_->path());
    EXPECT_FALSE(pcm.empty()) << "espeak-ng and sox";
    std::ofstream(app_dir_ + "/temp/" + key + ".wav", std::ios::binary) << vbx_fixtures::WavFile(pcm);
    return static_cast<double>(pcm.size()) / 2 / 16000;
  }
  // A placeholder made by sox (its bytes are only copied).
  void MakeBlank() {
    ASSERT_EQ(vbx_fixtures::RunProgram({"sox", "-n", "-r", "16000", "-c", "1", "-b", "16",
                                        app_dir_ + "/blank.mp3.wav", "trim", "0", "0.2"}),
              0);
    fs::rename(app_dir_ + "/blank.mp3.wav", app_dir_ + "/blank.mp3");
  }
  // ffprobe's codec, channels, sample rate, bit rate and duration of an MP3 file.
  std::map<std::string, std::string> Probe(const std::string& file) {
    std::string out = vbx_fixtures::ProgramOutput({"ffprobe", "-v", "error", "-show_entries",
                                                   "stream=channels,sample_rate,bit_rate,codec_name:format=duration",
                                                   "-of", "default=nw=1", file});
    std::map<std::string, std::string> fields;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
      if (auto eq = line.find('='); eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    return fields;
  }
  void ExpectTrackOf(const std::string& file, double seconds) {
    auto p = Probe(file);
    EXPECT_EQ(p["codec_name"], "mp3") << file;
    EXPECT_EQ(p["channels"], "1") << file;
    EXPECT_EQ(p["sample_rate"], "16000") << file;
    EXPECT_EQ(p["bit_rate"], "32000") << file;
    // The frames hold LAME's fixed delay (576 + 529 samples) before the input, then the input padded
    // to a whole frame of 576 samples: a 144-byte frame has no room for a tag that would mark them.
    const double extra = (std::stod(p["duration"].empty() ? "0" : p["duration"]) - seconds) * 16000 - 1105;
    EXPECT_GE(extra, -0.5) << file;
    EXPECT_LT(extra, 576) << file;
  }
  bool Same(const std::string& a, const std::string& b) {
    return vbx_fixtures::RunProgram({"cmp", "-s", a, b}) == 0;
  }
  // Every file under the application folder's staging folders, relative to it.
  std::vector<std::string> Staged() {
    std::vector<std::string> out;
    for (const char* top : {"task_wav_up", "film_wav_dl"}) {
      std::error_code ec;
      for (auto it = fs::recursive_directory_iterator(app_dir_ + "/" + top, ec); it != fs::end(it); ++it)
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), app_dir_).string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Base() { return ReadOssBaseUrlSetting(); }
};
