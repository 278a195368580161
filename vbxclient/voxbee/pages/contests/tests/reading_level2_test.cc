/*
 * Renders the page for a single clause of a reading package and checks its neighbours, recording
 * time, audio path and markup. SetUp writes one package of four items that the tests share, and
 * Clause asks for one of them by cId with the other parameters fixed. The package folder comes
 * straight from fileId here, so the last test passes ids that point elsewhere.
 */
#include <gtest/gtest.h>

#include <string>

#include "vbxclient/voxbee/pages/contests/tests/reading_fixture.h"

namespace {

using contest_test::ReadingTest;
using contest_test::Var;

class ReadingLevel2 : public ReadingTest {
 protected:
  // The base SetUp has to come first: it prepares the app folder and database that the calls below
  // write to, and marks the engine ready.
  void SetUp() override {
    ReadingTest::SetUp();
    Groups(3, R"([{"id":2,"name":"朗读组","resList":[{"id":40,"resName":"春天","resPath":"8812.zip"}]}])");
    Sentences(Res("8812", "sents.dat"), {{"good", "morning"}, {"the", "cat", "is", "big"}, {"happy", "day"},
                                          {"read", "every", "day"}});
    Wav(Res("8812", "a4.wav"), "4");
    Wav(Res("8812", "a200.wav"), "200");
    // The items differ on purpose: 0 and 2 have audio of 4 s and 200 s, 1 has an empty playUrl but
    // an evalSecond, and 3 has neither. The sentences above match them by position.
    Write(Res("8812", "list.xml"),
          "<xml><data>sents.dat</data><items>"
          "<item><itemId>0</itemId><content>Good morning, Tom.</content><playUrl>a4.wav</playUrl></item>"
          "<item><itemId>1</itemId><content>The cat is big?</content><playUrl></playUrl><evalSecond>12</evalSecond>"
          "<tpl_cnt>(The cat) is big?</tpl_cnt><tpl_dat>(the cat) is big</tpl_dat></item>"
          "<item><itemId>2</itemId><content>Happy day!</content><playUrl>a200.wav</playUrl></item>"
          "<item><itemId>3</itemId><content>Read every day</content></item>"
          "</items></xml>");
  }
  rapidjson::Document Clause(const std::string& query) {
    return Page("reading_level2_ifm.tpl", "pop_kydsreading_level2_ifm.tpl",
                "stageId=3&activityId=12&resGroupId=2&resId=40&fileId=8812&" + query);
  }
  // Gives "previous/next", each as hidden class and clause id. A missing neighbour reads
  // "go_hidden,-1"; one that exists has an empty class, as in ",0/,2" for item 1.
  static std::string Neighbours(const rapidjson::Value& page) {
    return Var(page, "PRE_GO_HIDDEN") + "," + Var(page, "PRE_GO_CLAUSEID") + "/" + Var(page, "NEXT_GO_HIDDEN") + "," +
           Var(page, "NEXT_GO_CLAUSEID");
  }
};

TEST_F(ReadingLevel2, TheClauseItsNeighboursAndRecordingTime) {
  // Item 1 has no audio and takes its 12 from evalSecond, and item 3 has neither and gets 0. Audio
  // of 200 s gives 300, as the limit of 190 for a passage does not apply to a single clause.
  struct Case {
    const char* cid;
    const char* neighbours;
    const char* clause_id;
    const char* record_time;
    const char* empty;
    const char* play;
  } cases[] = {
      {"cId=1", ",0/,2", "1", "12", "true", "../unit_zip_dl/AcitivityRes/8812/"},
      // Item 3 is the last: never offered as the next clause.
      {"cId=2", ",1/go_hidden,-1", "2", "300", "false", "../unit_zip_dl/AcitivityRes/8812/a200.wav"},
      {"cId=0", "go_hidden,-1/,1", "0", "6", "false", "../unit_zip_dl/AcitivityRes/8812/a4.wav"},
      {"cId=3", ",2/go_hidden,-1", "3", "0", "true", "../unit_zip_dl/AcitivityRes/8812/"},
      // No match: the last item is the previous clause, nothing of an item is set.
      {"cId=9x", ",3/go_hidden,-1", "9x", "3", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cid);
    const rapidjson::Document page = Clause(c.cid);
    EXPECT_EQ(Neighbours(page), c.neighbours);
    EXPECT_EQ(Var(page, "CLAUSE_ID"), c.clause_id);
    EXPECT_EQ(Var(page, "RECORD_TIME"), c.record_time);
    EXPECT_EQ(Var(page, "IS_WAVURLEMPTY"), c.empty);
    EXPECT_EQ(Var(page, "CLAUSE_PLAYURL"), c.play);
    // An empty flag marks the case where no item matched, and then the name of the sentence file
    // is not set either.
    EXPECT_EQ(Var(page, "XML_DATA"), *c.empty ? "sents.dat" : "");
    EXPECT_EQ(Var(page, "DISP_TITLE"), "朗读组 [春天]");
    EXPECT_EQ(Var(page, "FILE_ID"), "8812");
    EXPECT_EQ(Var(page, "RES_ID"), "40");
  }
}

TEST_F(ReadingLevel2, MarkupAgainstTheSentenceOrTheNormalisedContent) {
  EXPECT_EQ(Var(Clause("cId=1"), "CLAUSE_CONTENT"), W("The cat", 2) + " " + W("is") + " " + W("big") + "?");
  // The sentence is only "good morning", so ", Tom." follows without spans.
  EXPECT_EQ(Var(Clause("cId=0"), "CLAUSE_CONTENT"), W("Good") + " " + W("morning") + ", Tom.");
  SetLocalEngineReady(false);
  // Against the normalised content: its full stop is gone, so "Tom" is marked without it.
  EXPECT_EQ(Var(Clause("cId=0"), "CLAUSE_CONTENT"), W("Good") + " " + W("morning,") + " " + W("Tom") + ".");
}

TEST_F(ReadingLevel2, FileIdsOutsideThePackagesReadNothing) {
  Write("unit_zip_dl/list.xml", "<xml><items><item><itemId>1</itemId></item></items></xml>");
  for (const char* id : {"..", ".", "8812/..", "..\\8812"}) {
    SCOPED_TRACE(id);
    const rapidjson::Document page = Page("reading_level2_ifm.tpl", "kydsreading_level2_ifm.tpl",
                                          std::string("fileId=") + id + "&cId=1");
    // The title tells a refused id from a folder that was read: neither request names a stage or
    // resource, but the empty fileId below gives " []" and these ids give nothing.
    EXPECT_EQ(Var(page, "DISP_TITLE"), "");
    EXPECT_EQ(Var(page, "CLAUSE_ID"), "1");
    EXPECT_EQ(Var(page, "CLAUSE_CONTENT"), "");
    EXPECT_EQ(Neighbours(page), "go_hidden,-1/go_hidden,-1");
  }
  // An empty fileId: list.xml of AcitivityRes itself.
  Write(Res("", "list.xml"), "<xml><items><item><itemId>1</itemId><content>x</content></item></items></xml>");
  const rapidjson::Document page = Page("reading_level2_ifm.tpl", "kydsreading_level2_ifm.tpl", "cId=1");
  EXPECT_EQ(Var(page, "DISP_TITLE"), " []");
  EXPECT_EQ(Var(page, "CLAUSE_CONTENT"), "x");
}

}  // namespace
