/*
 * Renders the reading frame page against packages written to a temporary app folder and compares
 * the page's variables, its clause rows and the JSON stored beside it. A test puts down the group
 * list, the sentence file, the audio and list.xml, then calls Frame, which finds the package
 * folder through the stage's group and resource ids. Rows and stored JSON come from the same
 * list.xml, but the last item appears only in the JSON, so a list needs two items to show one
 * clause. Later cases in a test often build on files and rows that earlier ones left, so their
 * order matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "vbxclient/voxbee/pages/contests/reading.h"
#include "vbxclient/voxbee/pages/contests/tests/reading_fixture.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"

namespace {

using contest_test::ReadingTest;
using contest_test::Rows;
using contest_test::Var;

// Group id 2 occurs twice and the second entry has no resources, so a lookup that took the last
// match would find nothing. Resource 40 sits in groups 2 and 3 with different paths, which lets a
// test tell from the folder, 8812 or 9000, which group was used.
constexpr char kGroups[] =
    R"([{"id":2,"uploadAudio":1,"name":"朗读组","gradeIds":"g7","resList":[{"id":39,"resName":"x","resPath":"a/1.zip"},)"
    R"({"id":40,"resName":"春天","resPath":"http://res.test/units/8812.zip"}]},{"id":2,"name":"second"},)"
    R"({"id":3,"uploadAudio":0,"name":"G3","resList":[{"id":40,"resName":"","resPath":"9000"}]}])";

class ReadingFrame : public ReadingTest {
 protected:
  rapidjson::Document Frame(const std::string& query) {
    return Page("reading_ifm.tpl", "pop_kydsreading_ifm.tpl", query);
  }
  // An items element of list.xml: "id|content|playUrl|isblock|extra" entries.
  static std::string Item(int id, const std::string& content, const std::string& play, const std::string& more = "") {
    // The texts go in unescaped, so content must already be valid XML. The last argument is raw
    // markup for further child elements, such as isblock or tpl_cnt.
    return "<item><itemId>" + std::to_string(id) + "</itemId><content>" + content + "</content><playUrl>" + play +
           "</playUrl>" + more + "</item>";
  }
  // Replaces the folder's list; an empty folder name writes list.xml directly in AcitivityRes. The
  // list always names sents.dat, but a test that wants markup from it has to write that file
  // itself.
  void List(const std::string& folder, const std::string& items) {
    Write(Res(folder, "list.xml"),
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><data>sents.dat</data><items>" + items + "</items></xml>");
  }
  // Each clause row as "id:content:break" joined by " | ".
  static std::string Clauses(const rapidjson::Value& page) {
    // A clause without a break ends in a bare colon, which the expected strings keep.
    std::string out;
    for (const rapidjson::Value& r : Rows(page, "CLAUSE_INFO").GetArray())
      out += (out.empty() ? "" : " | ") + Var(r, "CLAUSE_ID") + ":" + Var(r, "CLAUSE_CONTENT") + ":" +
             Var(r, "CLAUSE_BREAK");
    return out;
  }
};

TEST_F(ReadingFrame, RecordingTimesOfItemsAndPassage) {
  // An item gets 1.5 times its whole seconds, a half rounded up, and at least 3: 3 s gives 4.5 and
  // so 5, while 1 s gives 3.
  struct Times {
    int seconds, item;
  } items[] = {{0, 3}, {1, 3}, {2, 3}, {3, 5}, {4, 6}, {6, 9}, {20, 30}, {200, 300}};
  for (const Times& t : items) EXPECT_EQ(contests::ItemRecordTime(t.seconds), t.item) << t.seconds;
  // The passage has no minimum of 3 but stops at 190: a total of 11 gives 16.5 and so 17, and 200
  // would give 300 but is held at 190. The length of the last item matters too: 20 of 30 s gives
  // 30, not 45.
  struct Passage {
    int last, total, time;
  } passages[] = {{20, 30, 30}, {1, 11, 17}, {200, 210, 190}, {0, 10, 15}, {0, 0, 0}, {1, 1, 2}, {2, 2, 3},
                  {1, 200, 190}};
  for (const Passage& p : passages)
    EXPECT_EQ(contests::PassageRecordTime(p.last, p.total), p.time) << p.last << " " << p.total;

  Groups(3, kGroups);
  for (const char* s : {"4", "6", "20", "200"}) Wav(Res("8812", std::string("a") + s + ".wav"), s);
  // Fractions of a second are dropped before adding up: 4, 6 and 1.9 s count as 11 and give 17,
  // where rounding to 12 would give 18.
  Wav(Res("8812", "a1_9.wav"), "1.9");
  Wav(Res("8812", "春天.wav"), "6");
  Sentences(Res("8812", "sents.dat"), {{"good", "morning"}});
  // An empty playUrl and a missing file differ. With the last playUrl empty the passage time is 3
  // and the flag is true; a named file that does not exist counts as 0 s, so the 4 s before it
  // still give 6.
  struct Case {
    const char* name;
    std::vector<std::string> wavs;
    const char* record_time;
    const char* empty;
    const char* times;  // itemRecTime of the items
  } cases[] = {
      {"4, 6, 20", {"a4.wav", "a6.wav", "a20.wav"}, "30", "false", "6,9,30"},
      {"last of 1.9 s", {"a4.wav", "a6.wav", "a1_9.wav"}, "17", "false", "6,9,3"},
      {"last of 200 s", {"a4.wav", "a200.wav"}, "190", "false", "6,300"},
      {"one item", {"a6.wav"}, "9", "false", "9"},
      {"last without audio", {"a4.wav", ""}, "3", "true", "6,3"},
      {"audio named in Chinese", {"a4.wav", "春天.wav"}, "9", "false", "6,9"},
      {"missing audio", {"a4.wav", "none.wav"}, "6", "false", "6,3"},
  };
  // Each round overwrites list.xml and the data stored under the same key. The check of the whole
  // JSON after the loop reads what the last case left, so "missing audio" has to stay last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string items_xml;
    for (size_t i = 0; i < c.wavs.size(); ++i) items_xml += Item(int(i), "Good morning", c.wavs[i]);
    List("8812", items_xml);
    const rapidjson::Document page = Frame("stageId=3&activityId=12&resGroupId=2&resId=40");
    EXPECT_EQ(Var(page, "RECORD_TIME"), c.record_time);
    EXPECT_EQ(Var(page, "IS_WAVURLEMPTY"), c.empty);
    // The last item is never a clause, so the single-item case expects no rows at all.
    EXPECT_EQ(Rows(page, "CLAUSE_INFO").Size(), c.wavs.size() - 1);
    EXPECT_EQ(Var(page, "LIST_XMLDATA"), "LIST_XMLDATA_484");
    const std::string stored = Stored("LIST_XMLDATA_484");
    // Compacting the stored text again must change nothing, which shows that it is stored in that
    // form already.
    EXPECT_EQ(page_templates::PythonCompact(stored), stored);
    rapidjson::Document json;
    json.Parse(stored.c_str());
    ASSERT_TRUE(json.IsObject()) << stored;
    std::string times;
    for (const rapidjson::Value& it : json["xml"]["items"].GetArray())
      times += (times.empty() ? "" : ",") + std::to_string(it["itemRecTime"].GetInt());
    EXPECT_EQ(times, c.times);
  }
  // Members in order, the last item included, itemScore 0.0, playUrl made also when empty.
  EXPECT_EQ(Stored("LIST_XMLDATA_484"),
            R"({"xml":{"unitId":40,"data":"sents.dat","items":[)"
            R"({"itemId":0,"playUrl":"../unit_zip_dl/AcitivityRes/8812/a4.wav","isWavUrlEmpty":false,)"
            R"("itemWavUrl":"","itemScore":0.0,"itemRecTime":6},)"
            R"({"itemId":1,"playUrl":"../unit_zip_dl/AcitivityRes/8812/none.wav","isWavUrlEmpty":false,)"
            R"("itemWavUrl":"","itemScore":0.0,"itemRecTime":3}]}})");
  // An empty playUrl still gets the folder prefix, so a reader of the JSON has to go by
  // isWavUrlEmpty and not by an empty path.
  List("8812", Item(0, "A", "a4.wav") + Item(1, "B", ""));
  Frame("stageId=3&activityId=12&resGroupId=2&resId=40");
  EXPECT_NE(Stored("LIST_XMLDATA_484").find(R"("playUrl":"../unit_zip_dl/AcitivityRes/8812/","isWavUrlEmpty":true)"),
            std::string::npos);
}

TEST_F(ReadingFrame, ClausesMarkedUpAgainstTheSentencesOrTheirContent) {
  Groups(3, kGroups);
  // Sentences belong to items by position: item 0 is marked up against the first sentence, item 1
  // against the second. Adding or moving an item means doing the same here.
  Sentences(Res("8812", "sents.dat"), {{"good", "morning"}, {"the", "cat", "is", "big"}, {"happy", "day"},
                                        {"read", "every", "day"}, {"hello"}, {"hello", "world"}});
  // Only an upper-case Y in isblock gives a line break; item 1 has a lower-case y and gets none.
  // The brackets in tpl_cnt and tpl_dat join words into one span, so "The cat" comes out as a
  // single span with dcn 2. Item 5 is there to be the last and shows up in neither expectation.
  List("8812", Item(0, "Tom: Good morning!", "", "<isblock>Y</isblock>") +
                   Item(1, "The cat is big?", "", "<isblock>y</isblock><tpl_cnt>(The cat) is big?</tpl_cnt>"
                                                  "<tpl_dat>(the cat) is big</tpl_dat>") +
                   Item(2, "Happy day… 你好", "") + Item(3, "Read every day？", "") +
                   Item(4, "Oh, hello?", "", "<tpl_cnt>(hello)?</tpl_cnt><tpl_dat>(hello)</tpl_dat>") +
                   Item(5, "Hello world", ""));
  struct Case {
    bool ready;
    std::string clauses;
  } cases[] = {
      // Ready: "?" is matched as U+FF1F and comes back as "?" (also one already full-width), "…"
      // shows as "...".
      {true, "0:" + P("Tom") + ": " + W("Good") + " " + W("morning") + "!:<br/> | 1:" + W("The cat", 2) + " " +
                 W("is") + " " + W("big") + "?: | 2:" + W("Happy") + " " + W("day") + "... 你好: | 3:" + W("Read") +
                 " " + W("every") + " " + W("day") + "?: | 4:" + P("Oh, ") + W("hello") + "?:"},
      // Not ready: each clause against its own words, no replacements; the patterns then find no
      // match and the content shows as it stands.
      {false, "0:" + W("Tom:") + " " + W("Good") + " " + W("morning!") + ":<br/> | 1:The cat is big?: | 2:" +
                  W("Happy") + " " + W("day…") + " " + W("你好") + ": | 3:" + W("Read") + " " + W("every") + " " +
                  W("day？") + ": | 4:Oh, hello?:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ready);
    // The files stay the same for both cases; only this flag decides which text the clauses are
    // matched against.
    SetLocalEngineReady(c.ready);
    const rapidjson::Document page = Frame("stageId=3&activityId=12&resGroupId=2&resId=40");
    EXPECT_EQ(Clauses(page), c.clauses);
    EXPECT_EQ(Var(page, "DISP_TITLE"), "朗读组 [春天]");
  }
}

TEST_F(ReadingFrame, ContextJoinFlagAndEarlierResult) {
  Groups(3, kGroups);
  Stage(12, 3, "310100", 1, {{"isJoined", "1"}});
  // The first and third rows share activity, group and resource and differ in the second argument,
  // -3 against 3. The page must show 85.5 and never the 1 of the other row.
  Result("u-85", -3, 12, 2, 40, 85.5);
  Result("u-100", -3, 12, 3, 40, 100);
  Result("other", 3, 12, 2, 40, 1);
  List("8812", Item(0, "Good morning", ""));
  List("9000", Item(0, "Good morning", ""));
  SetCurUserGradeName("三年级");
  struct Case {
    const char* query;
    const char* joined;
    const char* score;
    const char* uuid;
    const char* send;
    const char* title;
    const char* file;
  } cases[] = {
      {"stageId=3&activityId=12&resGroupId=2&resId=40&uploadAudio=1&showScore=1", "1", "85.5", "u-85", "Y",
       "朗读组 [春天]", "8812"},
      // Group 3 does not upload: no result even though a row exists; an empty name.
      {"stageId=3&activityId=12&resGroupId=3&resId=40", "1", "0", "", "N", "G3 [[未命名]]", "9000"},
      // The first group of id 2 lacks resource 41: no folder, list.xml of AcitivityRes itself.
      {"stageId=3&activityId=12&resGroupId=2&resId=41", "1", "0", "", "Y", "", ""},
      {"stageId=3&activityId=13&resGroupId=9&resId=40", "0", "0", "", "N", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const rapidjson::Document page = Frame(c.query);
    EXPECT_EQ(Var(page, "IS_JOINED"), c.joined);
    EXPECT_EQ(Var(page, "RESULT_SCORE"), c.score);
    EXPECT_EQ(Var(page, "RESULT_UUID"), c.uuid);
    EXPECT_EQ(Var(page, "OBJ_UNIT_SENDWAV"), c.send);
    EXPECT_EQ(Var(page, "DISP_TITLE"), c.title);
    EXPECT_EQ(Var(page, "FILE_ID"), c.file);
    EXPECT_EQ(Var(page, "SHOW_ANIMAL"), "1");
    EXPECT_EQ(Var(page, "PRE_GO_HIDDEN"), "go_hidden");
    EXPECT_EQ(Var(page, "NEXT_GO_UNITID"), "0");
  }
  // A whole score is shown without decimals, 100 and not 100.0, while 85.5 keeps its fraction.
  Sql("UPDATE vbx_resultlist SET fraction = 100 WHERE resultUuid == 'u-85';");
  EXPECT_EQ(Var(Frame(cases[0].query), "RESULT_SCORE"), "100");
  // An empty query: texts empty, numbers 0, nothing found.
  SetCurUserGradeName("高一");
  // This must run before list.xml is written to AcitivityRes below, because an empty query reads
  // that very file and would then no longer give "{}".
  const rapidjson::Document page = Frame("");
  for (const char* n : {"STAGE_ID", "ACTIVITY_ID", "RESGROUP_ID", "RES_ID", "FILE_ID", "DISP_TITLE", "RESULT_UUID"})
    EXPECT_EQ(Var(page, n), "") << n;
  for (const char* n : {"UPLOAD_AUDIO", "SHOW_SCORE", "SHOW_ANIMAL", "IS_JOINED", "RESULT_SCORE"})
    EXPECT_EQ(Var(page, n), "0") << n;
  EXPECT_EQ(Var(page, "LIST_XMLDATA"), "{}");
  EXPECT_EQ(Var(page, "RECORD_TIME"), "3");
  EXPECT_EQ(Var(page, "IS_WAVURLEMPTY"), "");
  // The empty folder name reads list.xml of AcitivityRes itself.
  List("", Item(5, "Good morning", "") + Item(6, "Good morning", ""));
  EXPECT_EQ(Rows(Frame(""), "CLAUSE_INFO").Size(), 1u);
}

TEST_F(ReadingFrame, FolderNamesAndPathsStayInsideThePackages) {
  // The folder is the last part of the path after either kind of slash, less its last extension:
  // "x.zip.bak" leaves "x.zip". A name that is nothing but an extension, ".zip", is kept whole.
  struct Name {
    const char* res_path;
    const char* folder;
  } names[] = {{"units/8812.zip", "8812"}, {"8812", "8812"}, {"a.zip", "a"}, {".zip", ".zip"},
               {"x.zip.bak", "x.zip"},     {"u\\Y.ZIP", "Y"},  {"", ""}};
  for (const Name& n : names) EXPECT_EQ(contests::ResourceFolder(n.res_path), n.folder) << n.res_path;
  // A list.xml one level up would be read by a folder of "..".
  Write("unit_zip_dl/list.xml", "<xml><items><item><itemId>1</itemId></item><item/></items></xml>");
  // Both lists outside the packages hold two items, since a list of one would give no clause rows
  // even if it were read, and the row count below would prove nothing.
  Write("list.xml", "<xml><items><item><itemId>1</itemId></item><item/></items></xml>");
  // From unit_zip_dl/AcitivityRes/ok three steps up lead to the app folder, where outside.wav
  // really exists. Were it read, each item would get 9 instead of 3 and the passage time would not
  // be 0.
  List("ok", Item(0, "Good morning", "../../../outside.wav") + Item(1, "Good morning", "../../../outside.wav"));
  Wav("outside.wav", "6");
  // The path is placed inside JSON, so the doubled backslash reaches the parser as an escape and
  // becomes a single one: the resource path is a\.. and its last part is "..".
  for (const char* res_path : {"..", "x/..", ".", "a\\\\..", "ok"}) {
    SCOPED_TRACE(res_path);
    // Groups inserts a new row each time, so the row of the previous round has to go first.
    Sql("DELETE FROM vbx_activitystageinfo;");
    Groups(3, std::string(R"([{"id":2,"resList":[{"id":40,"resPath":")") + res_path + R"("}]}])");
    const rapidjson::Document page = Frame("stageId=3&activityId=12&resGroupId=2&resId=40");
    if (std::string(res_path) == "ok") {
      // The package loads; its audio outside the package is not read.
      EXPECT_EQ(Var(page, "DISP_TITLE"), " [[未命名]]");
      EXPECT_EQ(Var(page, "RECORD_TIME"), "0");
      EXPECT_NE(Stored("LIST_XMLDATA_484").find(R"("itemRecTime":3)"), std::string::npos);
    } else {
      EXPECT_EQ(Var(page, "DISP_TITLE"), "");
      EXPECT_EQ(Var(page, "LIST_XMLDATA"), "{}");
      EXPECT_EQ(Rows(page, "CLAUSE_INFO").Size(), 0u);
    }
  }
}

// Evaluation handlers load their own sentence files under the engine's lock; a render beside
// them still marks each item up against its own package's sentence.
TEST_F(ReadingFrame, ARenderBesideAnEvaluationJobGetsItsOwnSentences) {
  Groups(3, kGroups);
  Sentences(Res("8812", "sents.dat"), {{"good", "morning"}, {"the", "cat", "is", "big"}, {"happy", "day"}});
  // These sentences share no word with the package's own, so a render that picked up the job's
  // sentences could not produce the expected spans.
  Sentences("other/sents.dat", {{"red", "apple"}, {"blue", "water"}, {"green", "tree"}});
  List("8812", Item(0, "Good morning", "") + Item(1, "The cat is big", "") + Item(2, "Happy day", "") +
                   Item(3, "end", ""));
  const std::string expected = "0:" + W("Good") + " " + W("morning") + ": | 1:" + W("The") + " " + W("cat") + " " +
                               W("is") + " " + W("big") + ": | 2:" + W("Happy") + " " + W("day") + ":";
  std::atomic<bool> stop{false};
  std::atomic<int> jobs{0};
  const std::string other = (app_ / "other/sents.dat");
  // The lock is taken anew in each round and held from load to clear, with a yield in between to
  // invite a render to run while foreign sentences are loaded. The thread uses stop, jobs and
  // other by reference, so it must be joined before they go out of scope.
  std::thread evaluation([&] {
    while (!stop) {
      localengine::ScoringLock lock;
      ZeFESpeechEval_loadSents(other.c_str());
      std::this_thread::yield();
      ZeFESpeechEval_getSentText(1);
      ZeFESpeechEval_clearSents();
      ++jobs;
    }
  });
  // EXPECT lets the test go on to the join after a mismatch. A fatal assertion would return here
  // and destroy a running thread, which ends the whole program.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Clauses(Frame("stageId=3&activityId=12&resGroupId=2&resId=40")), expected);
  stop = true;
  evaluation.join();
  // A count of zero would mean that no job ran beside the renders and that the test had shown
  // nothing.
  EXPECT_GT(jobs.load(), 0);
}

TEST_F(ReadingFrame, ClosedDatabaseAndMissingTables) {
  List("", Item(0, "Good morning", "") + Item(1, "x", ""));
  Sql("DROP TABLE vbx_activitystageinfo; DROP TABLE vbx_resultlist;");
  // The database throws only during this one render, which must still return a page. Throwing is
  // switched off again before the checks so that later calls are not affected.
  runner::UserDatabase()->setThrowing(true);
  rapidjson::Document page = Frame("stageId=3&activityId=12&resGroupId=2&resId=40&uploadAudio=1");
  runner::UserDatabase()->setThrowing(false);
  EXPECT_EQ(Var(page, "OBJ_UNIT_SENDWAV"), "N");
  // With the tables gone the title keeps its empty brackets, whereas a group list that is readable
  // but lacks the resource gives an empty title.
  EXPECT_EQ(Var(page, "DISP_TITLE"), " []");
  SetCurUserId(-1);
  page = Frame("stageId=3&activityId=12");
  EXPECT_EQ(Var(page, "IS_JOINED"), "0");
  // The clause comes from list.xml alone, so it is there without a usable user id or the dropped
  // tables.
  EXPECT_EQ(Rows(page, "CLAUSE_INFO").Size(), 1u);
}

// A runner whose folder the system names with characters GBK lacks, and one of the folder its GBK
// text would name beside it: each reads its own package's list and audio.
TEST_F(ReadingFrame, EachFolderReadsItsOwnPackage) {
  Groups(3, kGroups);
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(app_.path());
  // The lengths differ so that the time names the folder that was read: 4 s gives 6 and 6 s gives
  // 9.
  const char* const seconds[] = {"4", "6"};
  const char* const record_times[] = {"6", "9"};
  for (int i = 0; i < 2; ++i) {
    const std::filesystem::path package = folders[i] / Res("8812", "");
    std::filesystem::create_directories(package);
    // The Wav helper writes below app_ and does not quote its path, so the command is written out
    // here. The word "made" is printed only if sox succeeded.
    ASSERT_EQ(page_templates::RunCommand("sox -n -r 16000 -c 1 -b 16 '" + (package / "a.wav").string() + "' synth " +
                                         seconds[i] + " sine 440 && echo made"),
              "made\n");
    std::ofstream(package / "list.xml") << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml><data>sents.dat</data>"
                                        << "<items>" << Item(i, "Good morning", "a.wav") << "</items></xml>";
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    const rapidjson::Document page = Frame("stageId=3&activityId=12&resGroupId=2&resId=40");
    EXPECT_EQ(Var(page, "RECORD_TIME"), record_times[i]);
    // The item id differs between the two lists as well, so this ties the list to its folder as
    // the time above ties the audio.
    EXPECT_NE(Stored("LIST_XMLDATA_484").find("\"itemId\":" + std::to_string(i) + ","), std::string::npos);
  }
}

}  // namespace
