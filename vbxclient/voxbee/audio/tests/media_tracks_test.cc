/*
 * Checks the track counts of ReadMediaTracks against small files that ffmpeg encodes during the
 * test. A table row holds ffmpeg's arguments, whether the file must be readable, and its video and
 * audio counts. The ffmpeg in use needs the libx264, libvpx and libopus encoders, or the test
 * stops at the first row it cannot make.
 */
#include "vbxclient/voxbee/audio/media_tracks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "testing/fixtures/process.h"

namespace {

// Files made by ffmpeg from lavfi sources, and what the reader must find in them.
TEST(MediaTracksTest, TracksOfMp4AndWebmFiles) {
  vbx_fixtures::TempDir dir("vbx_tracks");
  const std::string video = "testsrc=size=64x48:rate=10:duration=1", sound = "sine=duration=1";
  // ffmpeg writes an MP4's moov box, which describes the tracks, behind the media data;
  // "+faststart" moves it to the front, so both layouts are read. "two.mp4" maps the sound input
  // twice, hence 2 audio tracks.
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool readable;
    int video, audio;
  } cases[] = {
      {"av.mp4", {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", sound, "-c:v", "libx264", "-c:a", "aac"}, true, 1, 1},
      {"faststart.mp4",
       {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", sound, "-c:v", "libx264", "-c:a", "aac", "-movflags",
        "+faststart"},
       true, 1, 1},
      {"two.mp4",
       {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", sound, "-map", "0", "-map", "1", "-map", "1", "-c:v",
        "libx264", "-c:a", "aac"},
       true, 1, 2},
      {"sound.mp4", {"-f", "lavfi", "-i", sound, "-c:a", "aac"}, true, 0, 1},
      {"av.webm", {"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", sound, "-c:v", "libvpx", "-c:a", "libopus"}, true, 1, 1},
      {"still.webm", {"-f", "lavfi", "-i", video, "-c:v", "libvpx"}, true, 1, 0},
      {"sound.mp3", {"-f", "lavfi", "-i", sound}, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.path() + "/" + c.name;
    std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-y"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The output name comes last because ffmpeg applies the options before it to that file; its
    // extension also picks the container.
    argv.push_back(file);
    ASSERT_EQ(vbx_fixtures::RunProgram(argv), 0);
    MediaTracks tracks;
    EXPECT_EQ(ReadMediaTracks(file, tracks), c.readable);
    // For the MP3 the refusal is the whole check, as there are no counts to compare.
    if (!c.readable) continue;
    EXPECT_EQ(tracks.video, c.video);
    EXPECT_EQ(tracks.audio, c.audio);
    // Cut short before the header ends: no answer.
    const std::string bytes = vbx_fixtures::ReadFile(file);
    const std::string cut = dir.path() + "/cut";
    vbx_fixtures::WriteFile(cut, bytes.substr(0, 40));
    EXPECT_FALSE(ReadMediaTracks(cut, tracks));
  }
  MediaTracks tracks;
  EXPECT_FALSE(ReadMediaTracks(dir.path() + "/missing.mp4", tracks));
}

}  // namespace
