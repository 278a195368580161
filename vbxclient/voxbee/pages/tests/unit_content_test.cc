#include "vbxclient/voxbee/pages/unit_content.h"

#include <gtest/gtest.h>

#include "vbxclient/voxbee/pages/page_road.h"
#include "vbxclient/voxbee/pages/tests/test_folder.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/instance.h"
#include "vbxclient/voxbee/runner/pages.h"
#include "vbxclient/voxbee/runner/tests/folder_outside_gbk.h"

namespace {

std::string W(size_t n, const std::string& t) {
  return "<span dcn=\"" + std::to_string(n) + "\" class=\"fmt_txt fmt_normal\">" + t + "</span>";
}
std::string P(const std::string& t) { return "<span class=\"fmt_prefix\">" + t + "</span>"; }

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

TEST(FormatTextToSpans, AlignsTheDisplayTextWithTheSentence) {
  struct Case {
    const char* display;
    const char* display_pattern;
    const char* sentence;
    const char* sentence_pattern;
    std::string narrow, wide;
  } cases[] = {
      {"Tom: How are you?", "", "how are you", "", P("Tom") + ":" + W(1, "How") + " " + W(1, "are") + " " + W(1, "you") + "?",
       P("Tom") + ": " + W(1, "How") + " " + W(1, "are") + " " + W(1, "you") + "?"},
      {"How are you?", "", "how is you", "", "", ""},
      {"go, go!", "", "go go", "", W(1, "go") + ", " + W(1, "go") + "!", W(1, "go") + ", " + W(1, "go") + "!"},
      {"I'm fine", "(I'm) fine", "I am fine", "(I am) fine", W(2, "I'm") + " " + W(1, "fine"),
       W(2, "I'm") + " " + W(1, "fine")},
      // A sentence pattern without a display pattern: the group counts differ.
      {"I'm fine", "", "I am fine", "(I am) fine", "", ""},
      // Empty inputs.
      {"", "", "x", "", "", ""},
      {"x", "", "", "", "", ""},
      // A failed alignment keeps the speaker label (with patterns, or always in the wide form).
      {"Ann: hello", "", "bye", "", "", P("Ann") + ": hello"},
      {" Ann : hi there", "(hi) there", "bye", "(bye)", P("Ann") + ":" + W(1, "hi") + " there",
       P(" Ann ") + ": " + W(1, "hi") + " there"},
      {" Ann : hi there", "(hi) there", "bye", "(b)ye", P(" Ann ") + ": hi there", P(" Ann ") + ": hi there"},
      // A prefix without a colon.
      {"Well, yes", "", "yes", "", P("Well,") + W(1, "yes"), P("Well, ") + W(1, "yes")},
      // Narrow texts turn "$" into "@" in the pattern and the searched text, wide ones do not.
      {"$5 now", "($5) now", "five now", "(five) now", W(1, "$5") + " " + W(1, "now"), ""},
      // Invalid patterns give the empty text.
      {"I'm fine", "(I'm fine", "I am fine", "(I am) fine", "", ""},
      {"I'm fine", "(I'm) fine", "I am fine", "[I am", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatTextToSpans(c.display, c.display_pattern, c.sentence, c.sentence_pattern), c.narrow) << c.display;
    EXPECT_EQ(FormatTextToSpansEx(Wide(c.display), Wide(c.display_pattern), Wide(c.sentence),
                                  Wide(c.sentence_pattern)),
              Wide(c.wide))
        << c.display;
  }
}

class UnitContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("web/pop_reading_ifm_inner.fmt",
               "<TMPL_LOOP CLAUSE_INFO>[<TMPL_VAR CLAUSE_ID>:<TMPL_VAR CLAUSE_CONTENT><TMPL_VAR CLAUSE_BREAK>]"
               "</TMPL_LOOP>");
    tpl_ = Fs("web/pop_reading_ifm_inner.fmt");
    const std::string list =
        "<xml><data>sents.dat</data><items>"
        "<item><itemId>1</itemId><content>Hello there</content><isblock>Y</isblock></item>"
        "<item><itemId>2</itemId><content>Tom: Good bye</content><isblock>y</isblock></item>"
        "<item><itemId>3</itemId><content>No match</content></item>"
        "</items></xml>";
    dir_.Write("unit_zip_dl/1/42/list.xml", list);
    dir_.Write("unit_zip_dl/AcitivityRes/act7/list.xml", list);
    dir_.Write("unit_zip_dl/1/43/list.xml", "<xml><items><item>");
    dir_.Write("unit_zip_dl/1/44/list.xml",
               "<xml><data>sents.dat</data><items><item><itemId>1</itemId><content>I'm fine</content>"
               "<tpl_cnt>(I'm fine</tpl_cnt><tpl_dat>(I am) fine</tpl_dat></item></items></xml>");
    reader_ = [this](const std::string& file, int index) {
      files_.push_back(file);
      const char* sentences[] = {"", "hello there", "good bye", "zzz"};
      return index >= 0 && index < 4 ? std::string(sentences[index]) : std::string();
    };
  }
  path::FsPath App() const { return path::FsPath::FromSystem(dir_.fs()); }
  path::FsPath Fs(const std::string& relative) const { return path::FsPath::FromSystem(dir_.fs() + "/" + relative); }

  TestFolder dir_{"unitcontent"};
  path::FsPath tpl_;
  std::vector<std::string> files_;
  SentenceReader reader_;
};

TEST_F(UnitContentTest, EveryItemOfTheUnitGivesARow) {
  // The engine ends each loop row with a line break.
  const std::string page = "[1:" + W(1, "Hello") + " " + W(1, "there") + "<br/>]\n[2:" + P("Tom") + ":" +
                           W(1, "Good") + " " + W(1, "bye") + "]\n[3:No match]\n";
  EXPECT_EQ(GetUnitContentHtml(tpl_, App(), 42, 1, reader_), page);
  EXPECT_EQ(files_.size(), 3u);
  EXPECT_EQ(files_[0], dir_.path() + "/unit_zip_dl/1/42/sents.dat");
  EXPECT_EQ(GetActivityUnitContentHtml(tpl_, App(), "act7", reader_), page);
  EXPECT_EQ(GetUnitContentHtml(tpl_, App(), 42, 2, reader_), "");
  EXPECT_EQ(GetUnitContentHtml(path::FsPath(), App(), 42, 1, reader_), "");
  EXPECT_EQ(GetUnitContentHtml(tpl_, App(), 43, 1, reader_), "");  // not well-formed
  EXPECT_EQ(GetUnitContentHtml(tpl_, App(), 99, 1, reader_), "");  // missing
  // An invalid pattern in the list leaves the item's own text.
  EXPECT_EQ(GetUnitContentHtml(tpl_, App(), 44, 1, reader_), "[1:I'm fine]\n");
  // Template errors give the empty result.
  dir_.Write("web/broken.fmt", "<TMPL_LOOP CLAUSE_INFO>x");
  EXPECT_EQ(GetUnitContentHtml(Fs("web/broken.fmt"), App(), 42, 1, reader_), "");
  EXPECT_EQ(GetUnitContentHtml(Fs("web/none.fmt"), App(), 42, 1, reader_), "");
}

TEST_F(UnitContentTest, OneItemsSpans) {
  EXPECT_EQ(GetUnitItemSpansHtml(App(), 42, 2, 1, reader_), P("Tom") + ":" + W(1, "Good") + " " + W(1, "bye"));
  EXPECT_EQ(GetUnitItemSpansHtml(App(), 42, 3, 1, reader_), "");
  EXPECT_EQ(GetUnitItemSpansHtml(App(), 42, 9, 1, reader_), "");
  EXPECT_EQ(GetUnitItemSpansHtml(App(), 42, 1, 3, reader_), "");
  EXPECT_EQ(GetActivityUnitItemSpansHtml(App(), "act7", 1, reader_), W(1, "Hello") + " " + W(1, "there"));
  // Activity ids are single names inside the activity folder.
  for (const char* id : {"../1/42", "..", "a/b", "a\\b", ""})
    EXPECT_EQ(GetActivityUnitItemSpansHtml(App(), id, 1, reader_), "") << id;
}

// Runners of a folder the system names with characters GBK lacks and of the folder its GBK text
// would name, each with its own unit and activity: each runner's inner templates show its own.
TEST(UnitContentFolderTest, EachRunnerFillsItsInnerTemplatesFromItsOwnFolder) {
  TestFolder dir{"unitcontent_folders"};
  const auto folders = runner_test::FolderOutsideGbkAndItsLookalike(dir.fs());
  const char* const contents[] = {"alpha beta", "gamma delta"};
  for (int i = 0; i < 2; ++i) {
    const auto write = [&](const std::filesystem::path& file, const std::string& text) {
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << text;
    };
    write(folders[i] / "web/pop_reading_ifm_inner.fmt",
          "<TMPL_LOOP CLAUSE_INFO><TMPL_VAR CLAUSE_CONTENT>;</TMPL_LOOP>");
    const std::string list = "<xml><data>sents.dat</data><items><item><itemId>" + std::to_string(i + 1) +
                             "</itemId><content>" + contents[i] + "</content></item></items></xml>";
    write(folders[i] / "unit_zip_dl/1/42/list.xml", list);
    write(folders[i] / "unit_zip_dl/AcitivityRes/act7/list.xml", list);
  }
  // The reference sentence of each item is its own content.
  const SentenceReader reader = [&](const std::string&, int index) {
    return index == 1 || index == 2 ? std::string(contents[index - 1]) : std::string();
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(folders[i].string());
    runner::Instance instance;
    instance.SetAppFolder(path::FsPath::FromSystem(folders[i].string()));
    InstallPageRenderers(reader);
    runner::SetLocalEngineReady(true);
    const std::string words = i == 0 ? W(1, "alpha") + " " + W(1, "beta") : W(1, "gamma") + " " + W(1, "delta");
    EXPECT_EQ(runner::InnerTplFmtHtml(42, 1), words + ";\n");
    EXPECT_EQ(runner::ActivityInnerTplFmtHtml("act7"), words + ";\n");
    EXPECT_EQ(runner::InnerTplFmtHtmlL2(42, i + 1, 1), words);
    EXPECT_EQ(runner::ActivityInnerTplFmtHtmlL2("act7", i + 1), words);
  }
}

}  // namespace
