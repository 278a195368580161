/*
 * Exercises the practice page against unit folders, task rows and earlier results that the tests
 * write themselves. Clip writes the data.json of the cartoon source, while tests of the list
 * source write a list.xml; Practice then renders the page, which may also create the background
 * MP3 in the unit folder. Files must therefore be in place before Practice is called, and the
 * folder is inspected after it. Sentence records are not in the page: it holds a key, and Stored
 * fetches the JSON kept under that key.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/pages/dubbing/tests/dubbing_fixture.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace {

using dubbing_test::DubbingTest;
using page_templates::PythonCompact;
using page_templates::RunCommand;
using page_templates::Var;

class DubbingPractice : public DubbingTest {
 protected:
  void SetUp() override {
    DubbingTest::SetUp();
    // The remote flag is process-wide and rendering a page can change it, so each test starts and
    // ends with it off.
    runner::SetRemoteUnitResource(false);
  }
  void TearDown() override {
    runner::SetRemoteUnitResource(false);
    DubbingTest::TearDown();
  }
  // The sentences go into detailList as raw JSON, so a caller can pass items of the wrong kind.
  // The space in the video name and the quotes in the title are there to show how the page escapes
  // them.
  void Clip(const std::string& folder, const std::string& bg, const std::string& sentences = "") {
    Write("unit_zip_dl/" + folder + "/data.json",
          R"({"cartoon":{"video":"a b.mp4","bgMusic":")" + bg + R"(","previewImg":"p.jpg","name":"He said \"hi\"",)"
          R"("datFile":"e.dat"},"detailList":[)" + sentences + "]}");
  }
  // A 16 kHz mono WAV of that many seconds, made by sox.
  std::string Wav(const std::string& relative, double seconds) {
    const std::string path = Write(relative, "");
    // The type is forced with "-t wav" because one caller asks for a WAV under a name ending in
    // .mp3. Standard error is captured along with the exit status, so a mere warning from sox
    // fails the check too. It is an EXPECT since gtest's ASSERT macros cannot be used in a
    // function that returns a value.
    EXPECT_EQ(RunCommand("sox -n -r 16000 -c 1 -b 16 -t wav " + path + " synth " + std::to_string(seconds) +
                         " sine 440 2>&1; echo $?"),
              "0\n");
    return path;
  }
  rapidjson::Document Practice(const std::string& query, const char* name = "pop_dubbing_ifm.tpl") {
    return Page("practice.tpl", name, query);
  }
  // The stored text is in the ANSI code page and is converted so that it can be compared with
  // UTF-8 literals.
  std::string Stored(const char* key) { return codepage::AnsiToUtf8(runner::HtmlTemplateData(key)); }
};

TEST_F(DubbingPractice, CartoonSentencesInBothVariants) {
  const std::string s1 =
      R"({"role":"Tom","content":"Hi","senId":3,"startTime":"0:01.5","endTime":"0:03.25","duration":"0:01.750",)"
      R"("priority":1,"audioUrl":"3.mp3"})";
  const std::string s2 =
      R"({"role":"Amy","content":"Bye <b>&","senId":4,"startTime":"1:02.345","endTime":"0:02","duration":"62.5",)"
      R"("priority":2,"audioUrl":"4.mp3","customizedPron":"bai"})";
  // The trailing 7 is not an object. It still yields a record, filled with defaults, so the list
  // keeps its length.
  Clip("131/9", "bg.mp3", s1 + "," + s2 + ",7");
  Write("unit_zip_dl/131/9/bg.mp3", "not audio");
  rapidjson::Document page = Practice("unitType=131&unitId=9&akatonganswerType=1");
  EXPECT_EQ(Var(page, "JSON_MP3RECS"), "JSON_MP3RECS_466");
  // Times are minutes and seconds: "1:02.345" becomes 60 + 2.345 = 62.345. A time without a colon,
  // such as the duration "62.5", gives -1, as a missing one does. This variant leaves mp3 empty
  // even though the sentences have an audioUrl; the other variant fills it in.
  EXPECT_EQ(PythonCompact(Stored("JSON_MP3RECS_466")),
            "[{\"senId\":3,\"stime\":1.5,\"etime\":3.25,\"duration\":1.75,\"priority\":1,\"customizedPron\":\"\",\"mp3\":\"\"},"
            "{\"senId\":4,\"stime\":62.345,\"etime\":2.0,\"duration\":-1.0,\"priority\":2,\"customizedPron\":\"bai\",\"mp3\":\"\"},"
            "{\"senId\":0,\"stime\":-1.0,\"etime\":-1.0,\"duration\":-1.0,\"priority\":0,\"customizedPron\":\"\",\"mp3\":\"\"}]");
  EXPECT_EQ(Var(page, "DATE_DUBBINGTXT"), "<p>Tom:Hi</p><p>Amy:Bye &lt;b&gt;&amp;</p><p>:</p>");
  EXPECT_EQ(Var(page, "EVAL_SID"), "0");
  EXPECT_EQ(Var(page, "DISP_TITLE"), "He said \\\"hi\\\"");
  EXPECT_EQ(Var(page, "DATE_PLAYMP4URL"), "vbxapp://webapps/unit_zip_dl/131/9/a%20b.mp4");
  EXPECT_EQ(Var(page, "DATE_PLAYJPG"), "vbxapp://webapps/unit_zip_dl/131/9/p.jpg");
  page = Practice("unitType=131&unitId=9&akatonganswerType=2");
  EXPECT_EQ(Var(page, "JSON_MP3RECS"), "JSON_MP3RECS_659");
  // Python's json keeps the order of keys, so this checks their order as well as the mp3 values.
  // The line break inside the script is needed, because a for statement cannot follow an import on
  // the same line. The JSON is passed in single quotes and so must not contain an apostrophe.
  const std::string keys = RunCommand(
      "python3 -c 'import json,sys\nfor o in json.loads(sys.argv[1]): sys.stdout.write(\",\".join(o.keys())+\"=\"+o[\"mp3\"]+\";\")' '" +
      Stored("JSON_MP3RECS_659") + "'");
  EXPECT_EQ(keys, "senId,stime,etime,duration,priority,customizedPron,mp3=3.mp3;"
                  "senId,stime,etime,duration,priority,customizedPron,mp3=4.mp3;"
                  "senId,stime,etime,duration,priority,customizedPron,mp3=;");
  // An empty sentence list, and none at all.
  Clip("131/9", "bg.mp3");
  // Without akatonganswerType the records are stored under the same key as for type 2, replacing
  // the earlier list.
  page = Practice("unitType=131&unitId=9");
  EXPECT_EQ(Stored("JSON_MP3RECS_659"), "[]");
  EXPECT_EQ(Var(page, "EVAL_SID") + "|" + Var(page, "DATE_DUBBINGTXT"), "0|");
  Write("unit_zip_dl/131/9/data.json", "{\"cartoon\":{\"bgMusic\":\"bg.mp3\"}}");
  page = Practice("unitType=131&unitId=9");
  EXPECT_EQ(Stored("JSON_MP3RECS_659"), "[]");
  // EVAL_SID tells the two cases apart: "0" for an empty detailList, empty when there is none.
  EXPECT_EQ(Var(page, "EVAL_SID"), "");
}

// With bg.mp3 missing but bg.wav present, rendering the page encodes the one from the other.
TEST_F(DubbingPractice, TheBackgroundMusicMadeFromItsWav) {
  const std::string wav = Wav("unit_zip_dl/131/9/bg.wav", 2.5);
  Clip("131/9", "bg.mp3");
  const rapidjson::Document page = Practice("unitType=131&unitId=9");
  const std::string mp3 = UnitDir(131, 9) + "/bg.mp3";
  // Stops here if there is no MP3, since std::stod would throw on the empty output of the later
  // probes.
  ASSERT_TRUE(std::filesystem::exists(mp3));
  EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate,bit_rate -of "
                       "default=nw=1 " + mp3),
            "codec_name=mp3\nsample_rate=16000\nchannels=1\nbit_rate=32000\n");
  const double wav_seconds = std::stod(RunCommand("soxi -D " + wav));
  // The encoder writes no gapless tag: its delay and the padding of the last frame come on top of
  // the WAV's length, less than three frames of 576 samples.
  const double mp3_seconds =
      std::stod(RunCommand("ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 " + mp3));
  EXPECT_GE(mp3_seconds, wav_seconds);
  EXPECT_LT(mp3_seconds - wav_seconds, 3 * 576.0 / 16000);
  // The MP3 lasts between 2.5 and 2.608 seconds (1728 samples at 16 kHz are 0.108 s), and the page
  // shows whole seconds cut off, not rounded to 3.
  EXPECT_EQ(Var(page, "RECORD_TIME"), "2");
  EXPECT_FALSE(std::filesystem::exists(mp3 + ".part"));
  // The first "mp3" of the name is the one made "wav".
  Wav("unit_zip_dl/131/10/intro_wav.mp3", 1.2);
  Clip("131/10", "intro_mp3.mp3");
  EXPECT_EQ(Var(Practice("unitType=131&unitId=10"), "RECORD_TIME"), "1");
  EXPECT_TRUE(std::filesystem::exists(UnitDir(131, 10) + "/intro_mp3.mp3"));
}

// The MP3 reaches its name by the whole-file rename (synced, with its folder), never by a rename
// of its own after the encoding.
TEST_F(DubbingPractice, TheBackgroundMusicIsPutInPlaceByTheWholeFileSteps) {
  // The hook is a plain function pointer and its lambda can capture nothing, so the lock and the
  // list are static. They outlive a run of the test, hence the clear before use.
  static std::mutex lock;
  static std::vector<std::string> renamed;
  renamed.clear();
  whole_file::SetFaultHook(+[](whole_file::Step step, const std::string& path) {
    std::lock_guard<std::mutex> hold(lock);
    if (step == whole_file::Step::kRename) renamed.push_back(path);
    // True lets the step go ahead, so the file still has to appear.
    return true;
  });
  Wav("unit_zip_dl/131/9/bg.wav", 1);
  Clip("131/9", "bg.mp3");
  Practice("unitType=131&unitId=9");
  // Taken off before the checks, so that later writes do not reach this test's list.
  whole_file::SetFaultHook(nullptr);
  const std::string mp3 = UnitDir(131, 9) + "/bg.mp3";
  EXPECT_TRUE(std::filesystem::exists(mp3));
  std::lock_guard<std::mutex> hold(lock);
  // The WAV and data.json were also written while the hook was on; the MP3 must still be the only
  // rename, and happen once.
  EXPECT_EQ(renamed, std::vector<std::string>{mp3});
}

TEST_F(DubbingPractice, ACutWavLeavesNoMp3) {
  const std::string wav = Wav("unit_zip_dl/131/9/bg.wav", 2);
  // Two seconds of 16-bit mono at 16 kHz are 64000 bytes of samples. The header still announces
  // them all, but only about half remain, so the encoding has to be given up.
  std::filesystem::resize_file(wav, std::filesystem::file_size(wav) / 2);
  Clip("131/9", "bg.mp3");
  const rapidjson::Document page = Practice("unitType=131&unitId=9");
  // 3 is the recording time shown when no usable music gives a length.
  EXPECT_EQ(Var(page, "RECORD_TIME"), "3");
  EXPECT_FALSE(std::filesystem::exists(UnitDir(131, 9) + "/bg.mp3"));
  EXPECT_FALSE(std::filesystem::exists(UnitDir(131, 9) + "/bg.mp3.part"));
  EXPECT_EQ(std::filesystem::directory_iterator(UnitDir(131, 9)) == std::filesystem::directory_iterator(), false);
}

// No case has a music file. A plain name with neither "mp3" nor "wav" in it gives an empty page,
// and the match is case-sensitive, so bg.MP3 is among them. Names with a folder part, even
// a/bg.ogg, still give a page with the default time.
TEST_F(DubbingPractice, MissingMusicOfAnotherKindGivesTheEmptyPage) {
  struct Case {
    const char* bg;
    bool empty;
  } cases[] = {
      {"bg.MP3", true}, {"bg.ogg", true}, {"bg", true}, {"bg.wav", false}, {"../bg.mp3", false}, {"a/bg.ogg", false},
      {"intro_mp3.mp3", false},
  };
  for (const Case& c : cases) {
    Clip("131/9", c.bg);
    const std::string html = Html("practice.tpl", "pop_dubbing_ifm.tpl", "unitType=131&unitId=9");
    EXPECT_EQ(html.empty(), c.empty) << c.bg;
    if (!c.empty) {
      EXPECT_EQ(Var(page_templates::ReadPage(html), "RECORD_TIME"), "3") << c.bg;
    }
  }
}

TEST_F(DubbingPractice, TheSourceByTheTasksLastUnit) {
  const std::string host = "unit.voxbee.example";
  // Tasks 4 and 5 are only meaningful if this host is the built-in default, so the test stops
  // otherwise.
  ASSERT_EQ(std::string(registry::kDefaultUnitResourceServer), "http://" + host);
  // Each folder gets both a data.json and a list.xml with different titles, so DISP_TITLE reveals
  // which source was read.
  Clip("41/9", "bg.mp3");
  Clip("42/9", "bg.mp3");
  Write("unit_zip_dl/41/9/list.xml", "<xml><partName>List</partName></xml>");
  Write("unit_zip_dl/42/9/list.xml", "<xml><partName>List</partName></xml>");
  Task(1, R"([{"zipFile":"http://other.example/a.zip"},{"zipFile":"unit/9.zip"}])");
  Task(2, R"([{"zipFile":"unit/9.zip"},{"zipFile":"http://other.example/a.zip"}])");
  Task(3, R"([{"zipFile":"https://other.example/a.zip"}])");
  Task(4, R"([{"zipFile":"https://)" + host + R"(/res/zip/9.zip"}])");
  Task(5, R"([{"zipFile":"http://)" + host + R"(/res/zip/9.zip"}])");
  Task(6, "not json");
  Task(7, R"([7, {"zip":"http://other.example/a.zip"}])");
  // The last unit's zipFile decides. A foreign host turns the flag on and selects the cartoon. A
  // relative path, the default host under http or https, or a last unit without zipFile turns it
  // off and selects the list. With unreadable JSON or objId 0 the flag stays as it was. "041" is
  // not taken for 41 here: task 2 would turn the flag on, yet it stays off.
  struct Case {
    const char* query;
    bool before;
    bool after;
    const char* title;  // the cartoon's or the list's
  } cases[] = {
      {"unitType=42&objId=1", true, false, "List"},  {"unitType=41&objId=2", false, true, "He said \\\"hi\\\""},
      {"unitType=41&objId=3", false, true, "He said \\\"hi\\\""},  {"unitType=41&objId=4", true, false, "List"},
      {"unitType=42&objId=5", true, false, "List"},  {"unitType=41&objId=6", true, true, "He said \\\"hi\\\""},
      {"unitType=41&objId=0", true, true, "He said \\\"hi\\\""},   {"unitType=41&objId=0", false, false, "List"},
      {"unitType=41&objId=7", true, false, "List"},  {"unitType=041&objId=2", false, false, "List"},
  };
  for (const Case& c : cases) {
    // Set anew for each case, because the page before may have changed it.
    runner::SetRemoteUnitResource(c.before);
    const rapidjson::Document page = Practice(std::string(c.query) + "&unitId=9");
    EXPECT_EQ(runner::IsRemoteUnitResource(), c.after) << c.query;
    EXPECT_EQ(Var(page, "DISP_TITLE"), c.title) << c.query;
  }
}

TEST_F(DubbingPractice, TheEarlierResultByActionType) {
  Clip("131/9", "bg.mp3");
  Clip("42/9", "bg.mp3");
  Write("unit_zip_dl/41/9/list.xml", "<xml/>");
  Task(7, "", "Y");
  // The keys are object, unit, unit type and task type, in the order the queries below supply
  // them.
  Result("7, 9, 131, 0", "a0", "10");
  Result("7, 9, 131, 42", "a42", "42.5");
  Result("7, 9, 41, 41", "l41", "41");
  Result("7, 9, 41, 0", "l0", "1");
  // Type 1 reads the row with task type 0. For unit type 131, type 2 reads the row of the query's
  // ataskType, 42. Unit type 41 looks under 41 even when ataskType says 42. Without ataskType,
  // type 2 takes the number at the front of ascore, "88.5x" giving 88.5, and no uuid. The other
  // cases ignore ascore and show 0.
  struct Case {
    const char* query;
    const char* score;
    const char* uuid;
  } cases[] = {
      {"unitType=131&objId=7&ataskType=42&akatonganswerType=1", "10", "a0"},
      {"unitType=131&objId=7&ataskType=42&akatonganswerType=2", "42.5", "a42"},
      {"unitType=131&objId=7&akatonganswerType=2&ascore=88.5x", "88.5", ""},
      {"unitType=131&objId=0&ascore=88.5", "0", ""},
      {"unitType=41&objId=7&ataskType=42", "41", "l41"},
      {"unitType=41&objId=7&akatonganswerType=1", "1", "l0"},
      {"unitType=3&objId=7&ascore=88.5", "0", ""},
  };
  for (const Case& c : cases) {
    const rapidjson::Document page = Practice(std::string(c.query) + "&unitId=9");
    EXPECT_EQ(Var(page, "RESULT_SCORE"), c.score) << c.query;
    EXPECT_EQ(Var(page, "RESULT_UUID"), c.uuid) << c.query;
    // The Y comes from the row of task 7; objId=0 has no task and gives N.
    EXPECT_EQ(Var(page, "OBJ_UNIT_SENDWAV"), std::string(c.query).find("objId=7") != std::string::npos ? "Y" : "N");
  }
}

TEST_F(DubbingPractice, FreeUseAndTheContext) {
  Clip("131/9", "bg.mp3");
  SetCurUserOrderType(1);
  const std::string context =
      "&objId=5&bookType=1&bookId=2&lessonId=3&name=%E5%A5%BD+x&resUrl=r%20u&paramData=p&serviceUrl=s&ascore=1"
      "&aobjId=&ataskType=&aunitId=&ataskId=&stageId=007&score=8&activityId=a&resGroupId=g";
  rapidjson::Document page = Practice("readUsetype=1&cartoonId=9&unitId=4&unitType=131&evalState=2" + context);
  std::string all;
  for (const char* n : {"UNIT_ID", "UNIT_TYPE", "OBJ_ID", "BOOK_TYPE", "BOOK_ID", "LESSON_ID", "EVAL_STATE",
                        "CHARTOON_NAME", "RES_URL", "PARAM_DATA", "SERVICE_URL", "ASCORE", "AOBHID", "ATASKTYPE",
                        "AUNITID", "ATASKID", "STAGE_ID", "STAGESCORE", "ACTIVITY_ID", "RESGROUP_ID", "DATE_PLAYJPG"})
    all += Var(page, n) + "|";
  // Free use zeroes the ids and the state despite evalState=2. The empty aobjId, ataskType and
  // aunitId become 0, while the empty ataskId stays empty and stageId keeps its zeros.
  EXPECT_EQ(all, "9|131|0|0|0|0|0|好 x|r%20u|p|s|1|0|0|0||007|8|a|g|vbxapp://webapps/unit_zip_dl/131/9/p.jpg|");
  page = Practice("unitId=9&unitType=131" + context);
  // Unit 9, object 5 and state 0, since order type 1 is still set.
  EXPECT_EQ(Var(page, "UNIT_ID") + Var(page, "OBJ_ID") + Var(page, "EVAL_STATE"), "950");
  SetCurUserOrderType(0);
  page = Practice("unitId=9&unitType=5" + context);
  // Unit type 5 has no files here. The state is 1 and the time the default 3; the name and ascore
  // stay empty although the query sends both.
  EXPECT_EQ(Var(page, "EVAL_STATE") + Var(page, "CHARTOON_NAME") + Var(page, "ASCORE") + Var(page, "RECORD_TIME"), "13");
}

TEST_F(DubbingPractice, TheListSourceReadsItsFirstItem) {
  Write("unit_zip_dl/5/9/list.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><xml><partName>He said \"hi\"</partName><playUrl>v 1.mp4</playUrl>"
        "<wavUrl>a.mp3</wavUrl><tnimage>t.png</tnimage><items><item><content>A &lt;b&gt; 你</content>"
        "<itemdata>d1</itemdata></item><item><content>B</content></item><item><content>C</content></item></items></xml>");
  ASSERT_EQ(RunCommand("ffmpeg -v error -f lavfi -i sine=d=2.4 -ac 1 -ar 16000 " + UnitDir(5, 9) + "/a.mp3; echo $?"), "0\n");
  rapidjson::Document page = Practice("unitType=5&unitId=9", "pop_kydsdubbingEx_ifm.tpl");
  std::string all;
  for (const char* n : {"DISP_TITLE", "DATE_PLAYMP3", "DATE_PLAYMP4", "DATE_PLAYJPG", "DATE_PLAYMP4URL",
                        "DATE_DUBBINGTXT", "EVAL_SID", "EVAL_DAT", "RECORD_TIME", "JSON_MP3RECS"})
    all += Var(page, n) + "|";
  // Only the first item supplies text and data; B and C do not appear. The entities are decoded by
  // the XML reading and not escaped again, unlike the cartoon's sentences. The 2.4-second MP3
  // shows as 2, and there is no record key.
  EXPECT_EQ(all, "He said \\\"hi\\\"|a.mp3|v 1.mp4|vbxapp://webapps/unit_zip_dl/5/9/t.png|"
                 "vbxapp://webapps/unit_zip_dl/5/9/v%201.mp4|A <b> 你|0|d1|2||");
  // Without a picture the address ends at the folder. Without items EVAL_SID is empty and the time
  // is the default 3, even though a.mp3 is still there.
  Write("unit_zip_dl/5/9/list.xml", "<xml><wavUrl>a.mp3</wavUrl><items/></xml>");
  page = Practice("unitType=5&unitId=9");
  EXPECT_EQ(Var(page, "DATE_PLAYJPG") + "|" + Var(page, "EVAL_SID") + "|" + Var(page, "RECORD_TIME"),
            "vbxapp://webapps/unit_zip_dl/5/9/|" + std::string("|3"));
  // XML that cannot be parsed leaves the media names empty.
  Write("unit_zip_dl/5/9/list.xml", "<xml><partName>broken");
  EXPECT_EQ(Var(Practice("unitType=5&unitId=9"), "DATE_PLAYMP3"), "");
}

// The video address's tail is the name percent-encoded over its full length, as python3's
// quote(name, safe="-._~") writes it; the other media names stay as written.
TEST_F(DubbingPractice, TheVideoAddressTail) {
  // The names cover a space, non-ASCII text with characters special in URLs, and a slash, which is
  // encoded as well: x/y?.mp4 becomes x%2Fy%3F.mp4.
  for (const std::string video : {"a b.mp4", "片 a+b&c~(1)%.mp4", "x/y?.mp4"}) {
    Write("unit_zip_dl/131/9/data.json", R"({"cartoon":{"video":")" + video + R"(","bgMusic":"bg.wav"}})");
    const rapidjson::Document page = Practice("unitType=131&unitId=9");
    // The name reaches Python through a file, because the shell would act on its "&" and
    // parentheses.
    const std::string file = page_templates::WriteTemp(video, ".name");
    const std::string quoted = RunCommand(
        "python3 -c 'import sys,urllib.parse as u\n"
        "sys.stdout.write(u.quote(open(sys.argv[1],encoding=\"utf-8\").read(), safe=\"-._~\"))' " + file);
    std::remove(file.c_str());
    EXPECT_EQ(Var(page, "DATE_PLAYMP4URL"), "vbxapp://webapps/unit_zip_dl/131/9/" + quoted) << video;
    EXPECT_EQ(Var(page, "DATE_PLAYMP4"), video);
  }
}

}  // namespace
