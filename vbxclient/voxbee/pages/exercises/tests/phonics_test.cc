/*
 * Renders the phonics card, game, sentence and video pages and checks what they hand on. Two tests
 * write a unit package as list.xml under unit_zip_dl, in a folder named by unit type and unit id,
 * render a page and compare the JSON it stored under its key. The third reads page variables,
 * which come from the query, the catalog table and the package. Files and rows have to be in place
 * before the render that reads them.
 */
#include <gtest/gtest.h>

#include <set>

#include "vbxclient/voxbee/pages/exercises/tests/exercise_fixture.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace exercise_test {
namespace {

// Both helpers render through phonics.tpl: Lesson serves tests that look at page variables, DataOf
// those that look at the stored JSON.
class Phonics : public ExerciseTest {
 protected:
  rapidjson::Document Lesson(const std::string& page, const std::string& query) {
    return Exercise("phonics.tpl", page, query);
  }
  // The page rendered; its stored data when the key is set, else "".
  std::string DataOf(const std::string& page, const std::string& query, const std::string& key) {
    // Seeded before the render, so that a page that stores nothing can be told from one that
    // stores an empty text.
    runner::SetHtmlTemplateData(key, "stale");
    const auto doc = Exercise("phonics.tpl", page, query);
    // A page announces its data by putting the key's name in LIST_XMLDATA. Otherwise the result is
    // that variable, a bar and what the key holds, so a page that sets and stores nothing gives
    // "|stale".
    if (Var(doc, "LIST_XMLDATA") != key) return Var(doc, "LIST_XMLDATA") + "|" + Data(key);
    return Data(key);
  }
};

// The first entry is complete, though its last audio has no extension. The second has a sid with a
// letter after the digit and three choices for two audios. The third has no sid and uneven runs of
// blanks. The fourth has a sid without digits, an empty playUrl and neither content nor choices.
constexpr char kUnit[] =
    "<xml><unitName>Ann's unit</unitName><items>"
    "<item><sid>1</sid><content>cat</content><image>p1.png</image><playUrl>a.mp3</playUrl>"
    "<choices>red blue green</choices><choiceWavs>r.mp3 b.mp3 g</choiceWavs></item>"
    "<item><sid>2x</sid><content>it's</content><image>p</image><playUrl>x.y.mp3</playUrl>"
    "<choices>one two three</choices><choiceWavs>1.mp3 2.mp3</choiceWavs></item>"
    "<item><content>dog</content><image>q.</image><playUrl>a</playUrl><choices>two  words</choices>"
    "<choiceWavs>w1.mp3   w2.mp3</choiceWavs></item>"
    "<item><sid>x</sid><playUrl></playUrl></item>"
    "</items></xml>";

TEST_F(Phonics, TheCardItemsWithTheirAddresses) {
  Write("unit_zip_dl/3/9/list.xml", kUnit);
  const std::string card = DataOf("pop_phonics_card_ifm.tpl", "unitId=9&unitType=3", "LIST_XMLDATA132");
  const std::string base = "../unit_zip_dl/3/9/";
  // An audio's last extension gives way to .wav, so x.y.mp3 becomes x.y.wav, "a" becomes a.wav and
  // an empty address ends as the bare folder plus .wav. An image gets the folder only when it has
  // an extension: "p" and "q." stay as they are. The sid 2x reads as 2; a missing sid and "x" read
  // as 0.
  EXPECT_EQ(card, R"({"partId":9,"partName":"Ann&#39s unit","grade":"*","unitType":3,"layoutType":0,"items":[)"
                  R"({"sid":1,"content":"cat","image":")" + base + R"(p1.png","playUrl":")" + base + R"(a.wav"},)"
                  R"({"sid":2,"content":"it&#39s","image":"p","playUrl":")" + base + R"(x.y.wav"},)"
                  R"({"sid":0,"content":"dog","image":"q.","playUrl":")" + base + R"(a.wav"},)"
                  R"({"sid":0,"content":"","image":"","playUrl":")" + base + R"(.wav"}]})");
  // Compacting must change nothing, which shows the page already stores the compact form.
  EXPECT_EQ(page_templates::PythonCompact(card), card);
  // The other file of the pair gives the same data; without "unitId" the unit folder 0 is read.
  EXPECT_EQ(DataOf("phonics_card_ifm.tpl", "unitId=9&unitType=3", "LIST_XMLDATA132"), card);
  Write("unit_zip_dl/3/0/list.xml", "<xml><unitName>zero</unitName></xml>");
  EXPECT_EQ(DataOf("phonics_card_ifm.tpl", "unitType=3", "LIST_XMLDATA132"),
            R"({"partId":0,"partName":"zero","grade":"*","unitType":3,"layoutType":0,"items":[]})");
  // No package, or a broken one: nothing stored, the key not set.
  EXPECT_EQ(DataOf("phonics_card_ifm.tpl", "unitId=8&unitType=3", "LIST_XMLDATA132"), "|stale");
  Write("unit_zip_dl/3/7/list.xml", "<xml><items>");
  // Sentence pages store under LIST_XMLDATA156, not the card's key, so that is the key to seed
  // here.
  EXPECT_EQ(DataOf("phonics_sentence_ifm.tpl", "unitId=7&unitType=3", "LIST_XMLDATA156"), "|stale");
}

// The game and sentence entries: a game entry whose choices and audio do not pair is left out;
// the choices come shuffled, each keeping its own audio.
TEST_F(Phonics, GameAndSentenceChoicesComeShuffled) {
  Write("unit_zip_dl/3/9/list.xml", kUnit);
  const std::string base = "../unit_zip_dl/3/9/";
  std::set<std::string> game_orders, sentence_orders;
  // Three choices have six orders. The loop ends once both pages have shown them all; with even
  // shuffles, 100 rounds miss one less than once in a million runs.
  for (int i = 0; i < 100 && (game_orders.size() < 6 || sentence_orders.size() < 6); ++i) {
    rapidjson::Document game, sentence;
    ASSERT_TRUE(kit::ParseJson(DataOf("pop_phonics_game_ifm.tpl", "unitId=9&unitType=3", "LIST_XMLDATA195"), game));
    const rapidjson::Value& items = game["items"];
    // Asserted before the indexing below, which would run past the end of a shorter list.
    ASSERT_EQ(items.Size(), 3u);
    EXPECT_EQ(std::string(game["content"].GetString()), "");
    EXPECT_EQ(items[1]["sid"].GetInt(), 0);  // the second entry is left out
    const std::vector<std::string> choices = SplitString(items[0]["choices"].GetString(), " ", false);
    const std::vector<std::string> audios = SplitString(items[0]["choiceAudios"].GetString(), " ", false);
    ASSERT_EQ(choices.size(), 3u);
    ASSERT_EQ(audios.size(), 3u);
    // Checked position by position, so shuffling the two lists apart from each other would fail.
    // The audio "g" had no extension and still ends in .wav.
    for (size_t k = 0; k < 3; ++k)
      EXPECT_EQ(audios[k], base + (choices[k] == "red" ? "r" : choices[k] == "blue" ? "b" : "g") + ".wav");
    // Compared without order, yet a choice lost or doubled by the shuffle would show.
    EXPECT_EQ(std::multiset<std::string>(choices.begin(), choices.end()),
              (std::multiset<std::string>{"red", "blue", "green"}));
    game_orders.insert(items[0]["choices"].GetString());
    const std::string pair = items[1]["choices"].GetString();  // two blanks between two words
    EXPECT_TRUE(pair == "two words" || pair == "words two") << pair;
    EXPECT_EQ(std::string(items[2]["choices"].GetString()), "");  // no pieces: kept, empty
    EXPECT_EQ(std::string(items[2]["choiceAudios"].GetString()), "");

    ASSERT_TRUE(kit::ParseJson(DataOf("phonics_sentence_ifm.tpl", "unitId=9&unitType=3", "LIST_XMLDATA156"), sentence));
    ASSERT_EQ(sentence["items"].Size(), 4u);  // the sentence page keeps every entry
    const std::string words = sentence["items"][1]["choices"].GetString();
    const std::vector<std::string> w = SplitString(words, " ", false);
    EXPECT_EQ(std::multiset<std::string>(w.begin(), w.end()), (std::multiset<std::string>{"one", "two", "three"}));
    sentence_orders.insert(words);
  }
  EXPECT_EQ(game_orders.size(), 6u);
  EXPECT_EQ(sentence_orders.size(), 6u);
  // The members in their order.
  const std::string game = DataOf("pop_phonics_game_ifm.tpl", "unitId=9&unitType=3", "LIST_XMLDATA195");
  // These 68 characters stop inside "content", which follows unitType here, where the card data
  // has layoutType.
  EXPECT_EQ(game.substr(0, 68), R"({"partId":9,"partName":"Ann&#39s unit","grade":"*","unitType":3,"con)");
  EXPECT_NE(game.find(R"({"sid":0,"content":"","image":"","playUrl":")" + base + R"(.wav","choices":"","choiceAudios":""})"),
            std::string::npos);
  EXPECT_EQ(page_templates::PythonCompact(game), game);
  const std::string sentence = DataOf("pop_phonics_sentence_ifm.tpl", "unitId=9&unitType=3", "LIST_XMLDATA156");
  // A sentence entry carries neither image nor choiceAudios, unlike a game entry.
  EXPECT_NE(sentence.find(R"({"sid":0,"content":"","choices":"","playUrl":")" + base + R"(.wav"})"), std::string::npos);
  EXPECT_EQ(page_templates::PythonCompact(sentence), sentence);
}

TEST_F(Phonics, TheLessonPagesTakeTheLessonNumberFromTheCatalog) {
  Sql("INSERT INTO vbx_phonicscatalog(bookId,bookName,lessonList,isDel) VALUES(12,'P','[{\"lessonId\":3,\"lessonNo\":"
      "\"L3\"},{\"lessonId\":4,\"lessonNo\":\"first\"},{\"lessonId\":4,\"lessonNo\":\"second\"},{\"lessonId\":5,"
      "\"lessonNo\":6}]',0);"
      "INSERT INTO vbx_phonicscatalog(bookId,bookName,lessonList,isDel) VALUES(13,'D','[{\"lessonId\":3,\"lessonNo\":"
      "\"L3\"}]',1);"
      "INSERT INTO vbx_phonicscatalog(bookId,bookName,lessonList,isDel) VALUES(14,'B','not json',0);");
  // Two video packages of type 2, one with a playUrl and one without. The query's unitId=007 finds
  // folder 7, while the card page still shows UNIT_ID as 007.
  Write("unit_zip_dl/2/7/list.xml", "<xml><unitName>Video 7</unitName><playUrl>v/a.mp4</playUrl></xml>");
  Write("unit_zip_dl/2/8/list.xml", "<xml><unitName>No video</unitName></xml>");
  // One render per case; a variable not listed in vars goes unchecked.
  struct Case {
    const char* page;
    const char* query;
    std::vector<std::pair<const char*, const char*>> vars;
  } cases[] = {
      {"pop_phonics_card.tpl", "caller=c&unitId=007&unitType=2&bookId=12&lessonId=3",
       {{"_CALLER_", "c"}, {"UNIT_ID", "007"}, {"UNIT_TYPE", "2"}, {"BOOK_ID", "12"}, {"LESSON_ID", "3"},
        {"LESSON_NO", "L3"}, {"PLAY_URL", ""}}},
      {"phonics_game.tpl", "bookId=12&lessonId=4", {{"LESSON_NO", "second"}}},  // the last of equal ids
      {"pop_phonics_sentence.tpl", "bookId=12&lessonId=5", {{"LESSON_NO", ""}}},  // not a text
      {"phonics_card.tpl", "bookId=12&lessonId=0", {{"BOOK_ID", "12"}, {"LESSON_ID", "0"}, {"LESSON_NO", ""}}},
      {"phonics_card.tpl", "bookId=13&lessonId=3", {{"LESSON_NO", ""}}},  // deleted
      {"phonics_card.tpl", "bookId=14&lessonId=3", {{"LESSON_NO", ""}}},
      {"phonics_card.tpl", "", {{"BOOK_ID", "0"}, {"LESSON_ID", "0"}, {"UNIT_ID", ""}}},
      {"pop_phonics_video.tpl", "caller=v&unitId=007&unitType=2&bookId=12&lessonId=3",
       {{"_CALLER_", "v"}, {"PLAY_URL", "vbxapp://webapps/unit_zip_dl/2/7/v/a.mp4"}, {"UNIT_TITLE", "Video 7"},
        {"UNIT_ID", ""}, {"LESSON_NO", "L3"}}},
      {"phonics_video.tpl", "unitId=8&unitType=2",
       {{"PLAY_URL", "vbxapp://webapps/unit_zip_dl/2/8/"}, {"UNIT_TITLE", "No video"}}},
      {"phonics_video.tpl", "unitId=9&unitType=2", {{"PLAY_URL", ""}, {"UNIT_TITLE", ""}}},
  };
  for (const Case& c : cases) {
    const auto page = Lesson(c.page, c.query);
    for (const auto& [name, value] : c.vars) EXPECT_EQ(Var(page, name), value) << c.page << "?" << c.query << " " << name;
  }
  // A database error in the lookup blanks the page; a closed database skips it.
  Sql("DROP TABLE vbx_phonicscatalog;");
  // The table is already gone, so with throwing switched on the catalog lookup raises an error.
  runner::UserDatabase()->setThrowing(true);
  EXPECT_EQ(RenderPageHandler(path::FsPath::FromSystem(app_ / "web/phonics_card.tpl"), "bookId=12&lessonId=3"), "");
  // Renders even now, because lesson number 0 asks for no lookup.
  EXPECT_EQ(Var(Lesson("phonics_card.tpl", "bookId=12&lessonId=0"), "BOOK_ID"), "12");
  // Switched off again so that the closed database below is tested by itself.
  runner::UserDatabase()->setThrowing(false);
  SetCurUserId(-1);
  const auto closed = Lesson("phonics_video.tpl", "caller=z&unitId=7&unitType=2&bookId=12&lessonId=3");
  // BOOK_ID stays empty along with the skipped lookup, but the caller from the query and the title
  // from the package are still filled in.
  EXPECT_EQ(Var(closed, "BOOK_ID"), "");
  EXPECT_EQ(Var(closed, "_CALLER_"), "z");
  EXPECT_EQ(Var(closed, "UNIT_TITLE"), "Video 7");
}

}  // namespace
}  // namespace exercise_test
