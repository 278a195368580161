#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/pages/tmpl/tests/template_files.h"

namespace {

using Fill = std::function<void(tmpl::html_template&)>;

class TmplProcessTest : public ::testing::Test {
 protected:
  // Writes the text as "page.tpl", fills a template on it and processes it.
  std::string Render(const std::string& text, const Fill& fill = {}) {
    tmpl::html_template t(files_.Write("page.tpl", text));
    if (fill) fill(t);
    return t.process();
  }

  tmpl_test::TemplateFiles files_;
};

tmpl::loop Rows(const char* column, std::initializer_list<const char*> values) {
  tmpl::loop l;
  for (const char* v : values) {
    tmpl::row r;
    r[column] = v;
    l.push_back(r);
  }
  return l;
}

TEST_F(TmplProcessTest, VariablesAndEscapes) {
  const Fill fill = [](tmpl::html_template& t) {
    t["title"] << "A&B";
    t["quote"] << "It's";
    t["urlv"] << "a b/\xFC";
    t["jsv"] << "a\\b\"c'\n\r";
    t["htmlv"] << "<a href=\"x\">&'</a>";
    t["d"] << 2.50;
    t["b"] << true;
    t["inj"] << "<TMPL_VAR title>";
    t["TMPL_IF"] << 1;
  };
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"<TMPL_VAR NAME=title ESCAPE=HTML>", "A&amp;B"},
      {"<tmpl_var title>", "A&B"},
      {"<TMPL_VAR NAME=\"title\">", "A&B"},
      {"<TMPL_VAR NAME='title' ESC='html'>", "A&amp;B"},
      {"<tmpl_var escape=xml title>", "A&amp;B"},
      {"<TMPL_VAR name = \"title\" >", "A&B"},
      {"x<TMPL_VAR title>y<TMPL_VAR title>z", "xA&ByA&Bz"},
      {"<TMPL_VAR quote ESCAPE=JS>", "It\\'s"},
      {"<TMPL_VAR quote ESCAPE=JAVASCRIPT>", "It\\'s"},
      {"<TMPL_VAR quote ESCAPE=HTML>", "It&#39s"},
      {"<TMPL_VAR urlv ESCAPE=URL>", "a+b%2F%FC"},
      {"<TMPL_VAR jsv ESCAPE=JS>", "a\\\\b\\\"c\\'\\n\\r"},
      {"<TMPL_VAR htmlv ESCAPE=HTML>", "&lt;a href=&quot;x&quot;&gt;&amp;&#39&lt;/a&gt;"},
      {"<TMPL_VAR d>", "2.5"},
      {"<TMPL_VAR b>", "1"},
      {"[<TMPL_VAR never>]", "[]"},
      {"<TMPL_VAR inj>", "<TMPL_VAR title>"},
      {"<p class=\"a\">\r\n<TMPL_VAR title>\r\n</p>", "<p class=\"a\">\r\nA&B\r\n</p>"},
      {"<TMPL_IF>yes</TMPL_IF>", "yes"},
      {"no tags at all", "no tags at all"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text, fill), c.want) << c.text;
}

TEST_F(TmplProcessTest, TruthOfVariables) {
  const char* const text = "<TMPL_IF v>T<TMPL_ELSE>F</TMPL_IF>|<TMPL_UNLESS v>T<TMPL_ELSE>F</TMPL_UNLESS>";
  struct Case {
    const char* name;
    Fill fill;
    bool truth;
  } cases[] = {
      {"empty", [](tmpl::html_template& t) { t["v"] << ""; }, false},
      {"0", [](tmpl::html_template& t) { t["v"] << "0"; }, false},
      {"000", [](tmpl::html_template& t) { t["v"] << "000"; }, false},
      {"0.0", [](tmpl::html_template& t) { t["v"] << "0.0"; }, false},
      {".", [](tmpl::html_template& t) { t["v"] << "."; }, false},
      {"spaced 0", [](tmpl::html_template& t) { t["v"] << "  0 "; }, false},
      {"white space", [](tmpl::html_template& t) { t["v"] << " \t\r\n"; }, false},
      {"int 0", [](tmpl::html_template& t) { t["v"] << 0; }, false},
      {"bool false", [](tmpl::html_template& t) { t["v"] << false; }, false},
      {"never set", {}, false},
      {"set without value", [](tmpl::html_template& t) { t["v"]; }, false},
      {"loop without rows", [](tmpl::html_template& t) { t["v"] = tmpl::loop(); }, false},
      {"1", [](tmpl::html_template& t) { t["v"] << "1"; }, true},
      {"abc", [](tmpl::html_template& t) { t["v"] << "abc"; }, true},
      {"false", [](tmpl::html_template& t) { t["v"] << "false"; }, true},
      {"-0", [](tmpl::html_template& t) { t["v"] << "-0"; }, true},
      {"0.0.0", [](tmpl::html_template& t) { t["v"] << "0.0.0"; }, true},
      {"10", [](tmpl::html_template& t) { t["v"] << "10"; }, true},
      {"double 2.5", [](tmpl::html_template& t) { t["v"] << 2.5; }, true},
      {"loop with a row", [](tmpl::html_template& t) { t["v"] = Rows("x", {"0"}); }, true},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(text, c.fill), c.truth ? "T|F" : "F|T") << c.name;
}

TEST_F(TmplProcessTest, ConditionsAndLoops) {
  const Fill two_rows = [](tmpl::html_template& t) { t["rows"] = Rows("x", {"a", "b"}); };
  const Fill three_rows = [](tmpl::html_template& t) { t["rows"] = Rows("x", {"a", "b", "c"}); };
  const char* const context =
      "<TMPL_LOOP rows><TMPL_VAR __COUNTER__>/<TMPL_VAR __COUNT__>/<TMPL_VAR __TOTAL__> "
      "<TMPL_VAR __FIRST__><TMPL_VAR __INNER__><TMPL_VAR __LAST__> <TMPL_VAR __ODD__><TMPL_VAR __EVEN__></TMPL_LOOP>";
  struct Case {
    const char* name;
    const char* text;
    Fill fill;
    const char* want;
  } cases[] = {
      {"if true", "<TMPL_IF a>x<TMPL_ELSE>y</TMPL_IF>", [](tmpl::html_template& t) { t["a"] << "1"; }, "x"},
      {"if false", "<TMPL_IF a>x<TMPL_ELSE>y</TMPL_IF>", [](tmpl::html_template& t) { t["a"] << "0"; }, "y"},
      {"if unset", "<TMPL_IF a>x<TMPL_ELSE>y</TMPL_IF>", {}, "y"},
      {"if without else", "[<TMPL_IF a>x</TMPL_IF>]", {}, "[]"},
      {"unless closed by if", "<TMPL_UNLESS a>x</TMPL_IF>", {}, "x"},
      {"if closed by unless", "<TMPL_IF a>x</TMPL_UNLESS>", [](tmpl::html_template& t) { t["a"] << 1; }, "x"},
      {"nested in then part", "<TMPL_IF a>A<TMPL_IF b>B<TMPL_ELSE>b</TMPL_IF>.<TMPL_ELSE>a<TMPL_VAR c></TMPL_IF>",
       [](tmpl::html_template& t) {
         t["a"] << 1;
         t["c"] << "C";
       },
       "Ab."},
      {"nested in else part",
       "<TMPL_IF a>A<TMPL_IF b>B</TMPL_IF><TMPL_ELSE>a<TMPL_UNLESS b>!<TMPL_VAR c></TMPL_UNLESS></TMPL_IF>",
       [](tmpl::html_template& t) { t["c"] << "C"; }, "a!C"},
      {"first and last",
       "<TMPL_LOOP rows><TMPL_IF __FIRST__>[</TMPL_IF><TMPL_VAR x><TMPL_IF __LAST__>]</TMPL_IF></TMPL_LOOP>", two_rows,
       "[a\nb]\n"},
      {"counter", "<TMPL_LOOP rows><TMPL_VAR __COUNTER__></TMPL_LOOP>", three_rows, "1\n2\n3\n"},
      {"context of three rows", context, three_rows, "1/1/3 100 10\n2/2/3 010 01\n3/3/3 001 10\n"},
      {"context of one row", context, [](tmpl::html_template& t) { t["rows"] = Rows("x", {"a"}); }, "1/1/1 101 10\n"},
      {"missing loop", "a<TMPL_LOOP none>x</TMPL_LOOP>b", {}, "ab"},
      {"empty loop", "a<TMPL_LOOP rows>x</TMPL_LOOP>b", [](tmpl::html_template& t) { t["rows"] = tmpl::loop(); }, "ab"},
      {"columns over template variables", "<TMPL_LOOP rows><TMPL_VAR x><TMPL_VAR y></TMPL_LOOP><TMPL_VAR x>",
       [](tmpl::html_template& t) {
         t["x"] << "outer";
         t["y"] << "top";
         t["rows"] = Rows("x", {"a"});
       },
       "atop\nouter"},
      {"context over columns", "<TMPL_LOOP rows><TMPL_VAR __FIRST__></TMPL_LOOP>",
       [](tmpl::html_template& t) { t["rows"] = Rows("__first__", {"no"}); }, "1\n"},
      {"condition per row", "<TMPL_LOOP rows><TMPL_IF x>y<TMPL_ELSE>n</TMPL_IF></TMPL_LOOP>",
       [](tmpl::html_template& t) {
         t["rows"] = Rows("x", {"1", "0", ""});
       },
       "y\nn\nn\n"},
      {"loop inside a condition", "<TMPL_IF rows><TMPL_LOOP rows>r</TMPL_LOOP><TMPL_ELSE>none</TMPL_IF>", two_rows,
       "r\nr\n"},
      {"empty loop inside a condition", "<TMPL_IF rows><TMPL_LOOP rows>r</TMPL_LOOP><TMPL_ELSE>none</TMPL_IF>",
       [](tmpl::html_template& t) { t["rows"] = tmpl::loop(); }, "none"},
      {"loop over a plain value", "<TMPL_LOOP s><TMPL_VAR __TOTAL__></TMPL_LOOP>",
       [](tmpl::html_template& t) { t["s"] << "v"; }, "1\n"},
      {"loop in an else part",
       "<TMPL_IF a>A<TMPL_ELSE><TMPL_LOOP rows><TMPL_UNLESS __FIRST__>,</TMPL_UNLESS><TMPL_IF x>X<TMPL_VAR x>"
       "<TMPL_ELSE>-</TMPL_IF></TMPL_LOOP></TMPL_IF>!<TMPL_VAR t>",
       [](tmpl::html_template& t) {
         t["rows"] = Rows("x", {"1", "", "2"});
         t["t"] << "T";
       },
       "X1\n,-\n,X2\n!T"},
      {"escape in a loop", "<TMPL_LOOP rows><TMPL_VAR x ESCAPE=HTML></TMPL_LOOP>",
       [](tmpl::html_template& t) {
         t["rows"] = Rows("x", {"<", "&"});
       },
       "&lt;\n&amp;\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Render(c.text, c.fill), c.want) << c.name;
}

TEST_F(TmplProcessTest, NestedLoops) {
  const Fill fill = [](tmpl::html_template& t) {
    tmpl::loop outer;
    tmpl::row r1;
    r1["name"] = "r1";
    r1["items"] = Rows("v", {"a", "b"});
    outer.push_back(r1);
    tmpl::row r2;
    r2["name"] = "r2";
    r2["items"] = tmpl::loop();
    outer.push_back(r2);
    tmpl::row r3;
    r3["name"] = "r3";
    r3["items"] = "abc";
    r3["items"] = Rows("v", {"hidden"});
    outer.push_back(r3);
    t["rows"] = outer;
  };
  EXPECT_EQ(Render("<TMPL_LOOP rows><TMPL_VAR name>:<TMPL_LOOP items><TMPL_VAR v><TMPL_VAR __TOTAL__>"
                   "<TMPL_VAR name>,</TMPL_LOOP></TMPL_LOOP>",
                   fill),
            "r1:a2r1,\nb2r1,\n\nr2:\nr3:1r3,\n\n");
  // A column with a text is that text, also when it holds a nested loop.
  EXPECT_EQ(Render("<TMPL_LOOP rows><TMPL_IF items>[<TMPL_VAR items>]</TMPL_IF></TMPL_LOOP>", fill), "[]\n\n[abc]\n");
}

TEST_F(TmplProcessTest, SyntaxErrors) {
  struct Case {
    const char* text;
    const char* message;
    const char* detail;
    int line;
  } cases[] = {
      {"<TMPL_LOOP a>x</TMPL_IF>\n", "Block not properly terminated", "'A' not terminated properly", 1},
      {"<TMPL_IF a>\n<TMPL_LOOP b>\n</TMPL_IF>\n</TMPL_LOOP>\n", "Block not properly terminated",
       "'A' not terminated properly", 1},
      {"<TMPL_IF a>x\n", "Block not terminated", "'A' not terminated", 1},
      {"<TMPL_IF a>\n<TMPL_LOOP b>x</TMPL_IF>\n", "Block not terminated", "'A' not terminated", 1},
      {"</TMPL_IF>\n", "Unmatched tag", "Unmatched 'IF' tag", 1},
      {"<TMPL_ELSE>\n", "Unmatched tag", "Unmatched 'ELSE' tag", 1},
      {"<TMPL_IF a>1\n<TMPL_ELSE>2\n<TMPL_ELSE>3</TMPL_IF>\n", "Unmatched tag", "Unmatched 'ELSE' tag", 2},
      {"</TMPL_VAR>\n", "Unmatched tag", "Unmatched 'VAR' tag", 1},
      {"<TMPL_VAR NAME=\"\">\n", "Unmatched tag", "Unmatched 'VAR' tag", 1},
      {"<TMPL_VAR NAME=1a>\n", "Malformed tag", "Could not parse tag", 1},
      {"<TMPL_VAR NAME=-x>\n", "Malformed tag", "Could not parse tag", 1},
      {"<TMPL_VAR \"x>\n", "Malformed tag", "Could not parse tag", 1},
      {"<TMPL_VAR NAME=x ESCAPE=BASE64>\n", "Malformed tag", "Escape mode 'BASE64' is not supported", 1},
      {"</TMPL_FOO>\n", "Malformed tag", "Improper tag termination", 1},
      {"TMPL_VAR x>\n", "Malformed tag", "Could not locate opening bracket", 1},
      {"<TMPL_VAR x\n", "Malformed tag", "Could not locate closing bracket", 1},
      // A "TMPL_" outside a tag never reaches back into the tag before it.
      {"<TMPL_VAR a> TMPL_VAR b>\n", "Malformed tag", "Could not locate opening bracket", 1},
      // Malformed tags are found before blocks are paired.
      {"<TMPL_IF a>\n<TMPL_VAR 1>\n", "Malformed tag", "Could not parse tag", 2},
      // A tag of no kind opens a block without an opening tag.
      {"<TMPL_FOO x>\n", "Block not terminated", "'' not terminated", 0},
      // Line breaks inside a tag are deleted, not read as spaces.
      {"<TMPL_VAR\nNAME=x>\n", "Block not terminated", "'' not terminated", 0},
      // Lines end at each CR and each LF; the text after the last line end is on no line.
      {"a\nb\n<TMPL_IF x>\n", "Block not terminated", "'X' not terminated", 3},
      {"a\r\nb\r\n<TMPL_IF x>\r\n", "Block not terminated", "'X' not terminated", 5},
      {"a\rb\r<TMPL_IF x>\r", "Block not terminated", "'X' not terminated", 3},
      {"a\n<TMPL_IF x>", "Block not terminated", "'X' not terminated", 0},
  };
  for (const Case& c : cases) {
    const std::string path = files_.Write("page.tpl", c.text);
    tmpl::html_template t(path);
    try {
      t.process();
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const tmpl::syntax_ex& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
      EXPECT_EQ(e.detail, c.detail) << c.text;
      EXPECT_EQ(e.line, c.line) << c.text;
      EXPECT_EQ(e.file, path) << c.text;
    }
  }
}

TEST_F(TmplProcessTest, UnreadableFiles) {
  const std::string missing = files_.dir + "/missing.tpl";
  try {
    tmpl::html_template(missing).process();
    ADD_FAILURE() << "no error";
  } catch (const tmpl::runtime_ex& e) {
    EXPECT_STREQ(e.what(), "Could not open template file");
    EXPECT_EQ(e.file, missing);
  }
  const std::string page = files_.Write("page.tpl", "<TMPL_INCLUDE NAME=\"gone.tpl\">");
  try {
    tmpl::html_template(page).process();
    ADD_FAILURE() << "no error";
  } catch (const tmpl::runtime_ex& e) {
    EXPECT_STREQ(e.what(), "Could not open file for reading");
    EXPECT_EQ(e.file, page);
  }
  // A folder is no file.
  try {
    tmpl::html_template(files_.dir).process();
    ADD_FAILURE() << "no error";
  } catch (const tmpl::runtime_ex& e) {
    EXPECT_STREQ(e.what(), "Could not open template file");
  }
}

TEST_F(TmplProcessTest, Includes) {
  files_.Write("head.tpl", "<b><TMPL_VAR x></b><TMPL_IF x>!</TMPL_IF>");
  files_.Write("Case.tpl", "case kept");
  files_.Write("crlf.tpl", "x\r\ny\r\n");
  files_.Write("b.tpl", "main folder");
  files_.Write("sub/b.tpl", "sub folder");
  files_.Write("sub/a.tpl", "[<TMPL_INCLUDE b.tpl>]");
  const std::string sub = files_.dir + "/sub/a.tpl";
  std::string sub_backslashes = files_.dir + "\\sub\\a.tpl";
  const Fill fill = [](tmpl::html_template& t) {
    t["a"] << 1;
    t["x"] << "hi";
  };
  struct Case {
    std::string text;
    const char* want;
  } cases[] = {
      {"<TMPL_IF a><TMPL_INCLUDE NAME=\"head.tpl\"></TMPL_IF>|", "<b>hi</b>!|"},
      {"<tmpl_include Case.tpl>", "case kept"},
      {"a\r\n<TMPL_INCLUDE crlf.tpl>\r\n", "a\r\nx\ny\n\r\n"},
      // A name with a separator is used as it is; names inside it still come from the page's folder.
      {"<TMPL_INCLUDE NAME=\"" + sub + "\">", "[main folder]"},
      {"<TMPL_INCLUDE NAME=\"" + sub_backslashes + "\">", "[main folder]"},
      {"<TMPL_LOOP rows><TMPL_INCLUDE head.tpl></TMPL_LOOP>", "<b>1</b>!\n<b>2</b>!\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(c.text,
                     [&](tmpl::html_template& t) {
                       fill(t);
                       t["rows"] = Rows("x", {"1", "2"});
                     }),
              c.want)
        << c.text;
  }

  // The page's folder written with backslashes.
  std::string page = files_.Write("page.tpl", "<TMPL_INCLUDE Case.tpl>");
  for (char& ch : page) {
    if (ch == '/') ch = '\\';
  }
  EXPECT_EQ(tmpl::html_template(page).process(), "case kept");
}

TEST_F(TmplProcessTest, GbkFolderNamesReachTheFileSystemAsUtf8) {
  // The folder is "学生" on disk (UTF-8); the program names it in GBK.
  files_.Write("\xE5\xAD\xA6\xE7\x94\x9F/head.tpl", "head");
  files_.Write("\xE5\xAD\xA6\xE7\x94\x9F/page.tpl", "<TMPL_INCLUDE head.tpl>|");
  tmpl::html_template t(files_.dir + "\\\xD1\xA7\xC9\xFA\\page.tpl");
  EXPECT_EQ(t.process(), "head|");
}

// A template the system names with characters GBK lacks ("Jörg Übungen/学校䶮/䶮.tpl") is read with
// its includes, and again from the kept program; the file its GBK text would name is another.
TEST_F(TmplProcessTest, FilesNamedOutsideGbkAreRead) {
  const std::string folder =
      "J\xC3\xB6rg \xC3\x9C"
      "bungen/\xE5\xAD\xA6\xE6\xA0\xA1\xE4\xB6\xAE";
  const path::FsPath page =
      path::FsPath::FromSystem(files_.Write(folder + "/\xE4\xB6\xAE.tpl", "[<TMPL_INCLUDE head.tpl>]"));
  const path::FsPath lookalike =
      path::FsPath::FromSystem(files_.Write("J?rg ?bungen/\xE5\xAD\xA6\xE6\xA0\xA1?/?.tpl", "other"));
  ASSERT_EQ(path::FromFs(page), path::FromFs(lookalike));
  struct Case {
    const char* head;
    const char* want;
  } cases[] = {{"<TMPL_VAR x>", "[hi]"}, {"<b><TMPL_VAR x></b>", "[<b>hi</b>]"}};
  for (const Case& c : cases) {
    files_.Write(folder + "/head.tpl", c.head);
    tmpl::html_template t(page);
    t["x"] << "hi";
    EXPECT_EQ(t.process(), c.want);
    EXPECT_EQ(t.template_path, path::FromFs(page));
  }
  EXPECT_EQ(tmpl::html_template(lookalike).process(), "other");
}

TEST_F(TmplProcessTest, IncludeErrorsNameTheMainTemplate) {
  files_.Write("inc.tpl", "b\n<TMPL_IF x>\n");
  const std::string page = files_.Write("page.tpl", "a\n<TMPL_INCLUDE inc.tpl>\n");
  try {
    tmpl::html_template(page).process();
    ADD_FAILURE() << "no error";
  } catch (const tmpl::syntax_ex& e) {
    EXPECT_STREQ(e.what(), "Block not terminated");
    EXPECT_EQ(e.line, 3);
    EXPECT_EQ(e.file, page);
  }
}

TEST_F(TmplProcessTest, IncludesThatNeverEndStopWithAnError) {
  files_.Write("self.tpl", "x<TMPL_INCLUDE self.tpl>\n");
  files_.Write("ping.tpl", "<TMPL_INCLUDE pong.tpl>");
  files_.Write("pong.tpl", "<TMPL_INCLUDE ping.tpl>");
  // Twice over: 2^16 copies within 16 levels, unless the number of includes is bounded.
  files_.Write("twice.tpl", "<TMPL_VAR a><TMPL_INCLUDE twice.tpl><TMPL_INCLUDE twice.tpl>");
  files_.Write("large.tpl", std::string(1 << 20, 'x') + "<TMPL_INCLUDE large.tpl><TMPL_INCLUDE large.tpl>");
  struct Case {
    const char* text;
    const char* message;
    const char* detail;
  } cases[] = {
      {"<TMPL_INCLUDE self.tpl>", "Include nested too deeply", "'self.tpl' is included more than 16 levels deep"},
      {"<TMPL_INCLUDE ping.tpl>", "Include nested too deeply", "'ping.tpl' is included more than 16 levels deep"},
      {"<TMPL_INCLUDE twice.tpl>", "Included text too large",
       "'twice.tpl' goes beyond 1024 includes or 16 MiB of text"},
      {"<TMPL_INCLUDE large.tpl>", "Included text too large",
       "'large.tpl' goes beyond 1024 includes or 16 MiB of text"},
  };
  for (const Case& c : cases) {
    const std::string page = files_.Write("page.tpl", c.text);
    try {
      tmpl::html_template(page).process();
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const tmpl::syntax_ex& e) {
      EXPECT_STREQ(e.what(), c.message) << c.text;
      EXPECT_EQ(e.detail, c.detail) << c.text;
      EXPECT_EQ(e.file, page);
    }
  }
}

TEST_F(TmplProcessTest, NarrowTextPassesUnchanged) {
  const std::string page = codepage::Utf8ToAnsi("中文<TMPL_VAR t ESCAPE=HTML>表<TMPL_VAR t>");
  const std::string value = codepage::Utf8ToAnsi("标题&");
  ASSERT_NE(page.find('\xD6'), std::string::npos);  // GBK bytes, not UTF-8
  EXPECT_EQ(Render(page, [&](tmpl::html_template& t) { t["t"] << value; }),
            codepage::Utf8ToAnsi("中文标题&amp;表标题&"));
}

TEST_F(TmplProcessTest, EscapesAcrossLongValues) {
  // Values longer than a block of 16 bytes, with bytes to replace on and around block edges.
  const std::string a15(15, 'a');
  const std::string b16(16, 'b');
  struct Case {
    std::string value;
    const char* escape;
    std::string want;
  } cases[] = {
      {a15 + "<" + b16 + "&", "HTML", a15 + "&lt;" + b16 + "&amp;"},
      {b16 + "\"" + a15, "HTML", b16 + "&quot;" + a15},
      {"<" + b16 + b16 + ">", "HTML", "&lt;" + b16 + b16 + "&gt;"},
      {std::string(40, '\''), "HTML", [] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += "&#39";
         return s;
       }()},
      {a15 + "'" + a15 + "\n\r\\", "JS", a15 + "\\'" + a15 + "\\n\\r\\\\"},
      {b16 + " /" + a15 + "Z9\xFC", "URL", b16 + "+%2F" + a15 + "Z9%FC"},
      {"AZaz09@[`{/:" + b16, "URL", "AZaz09%40%5B%60%7B%2F%3A" + b16},
      {b16 + b16, "URL", b16 + b16},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("<TMPL_VAR v ESCAPE=") + c.escape + ">";
    EXPECT_EQ(Render(text, [&](tmpl::html_template& t) { t["v"] << c.value; }), c.want) << c.value;
  }
}

TEST_F(TmplProcessTest, RowsWithOtherColumnsSeeTheirOwnCells) {
  // Each tag remembers where it found its column in the previous row; rows with other columns
  // (names of each length class, differing in one byte) must still see their own cells.
  struct Case {
    const char* name;
    const char* other;
  } cases[] = {
      {"a", "b"},
      {"ab", "aB_"},
      {"abc", "abd"},
      {"abcd", "xbcd"},
      {"abcdefg", "abcxefg"},
      {"abcdefgh", "abcdefgx"},
      {"abcdefghijklmnop", "abcdefghXjklmnop"},
      {"abcdefghijklmnopq", "abcdefghijklmnopr"},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("<TMPL_LOOP rows>[<TMPL_VAR ") + c.name + "><TMPL_VAR " + c.other +
                             "><TMPL_IF " + c.name + ">+</TMPL_IF>]</TMPL_LOOP>";
    const std::string got = Render(text, [&](tmpl::html_template& t) {
      tmpl::loop rows;
      for (int i = 0; i < 4; ++i) {
        tmpl::row r;
        if (i == 1) r["_"] = "shifted";
        if (i != 2) r[c.name] = "N" + std::to_string(i);
        if (i >= 2) r[c.other] = "O" + std::to_string(i);
        rows.push_back(std::move(r));
      }
      t[c.other] << "top";
      t["rows"] = std::move(rows);
    });
    EXPECT_EQ(got, "[N0top+]\n[N1top+]\n[O2]\n[N3O3+]\n") << c.name;
  }
}

TEST_F(TmplProcessTest, LargePagesAndSmallOnesOnOneThread) {
  // The writing buffer grows past what a thread keeps between pages, then serves a small page.
  tmpl::loop rows;
  for (int i = 0; i < 5000; ++i) {
    tmpl::row r;
    r["x"] = std::string(300, static_cast<char>('a' + i % 26));
    rows.push_back(std::move(r));
  }
  tmpl::html_template big(files_.Write("big.tpl", "<TMPL_LOOP rows><TMPL_VAR x ESCAPE=URL></TMPL_LOOP>"));
  big["rows"] = std::move(rows);
  const std::string& out = big.process();
  ASSERT_EQ(out.size(), 5000u * 301);
  EXPECT_EQ(out.substr(0, 301), std::string(300, 'a') + "\n");
  EXPECT_EQ(out.substr(out.size() - 301), std::string(300, 'a' + 4999 % 26) + "\n");
  EXPECT_EQ(Render("<TMPL_VAR v>!", [](tmpl::html_template& t) { t["v"] << "small"; }), "small!");
}

TEST_F(TmplProcessTest, ProcessingTwiceGivesTheSameText) {
  tmpl::html_template t(files_.Write("page.tpl", "<TMPL_LOOP rows><TMPL_VAR x></TMPL_LOOP>"));
  t["rows"] = Rows("x", {"a"});
  const std::string first = t.process();
  EXPECT_EQ(t.process(), first);
  EXPECT_EQ(first, "a\n");
}

// A page's text stays its own while other pages of the thread are processed, processed again
// and destroyed, whichever of them leaves its buffer to the next.
TEST_F(TmplProcessTest, TextsOfLivePagesOutlastOtherPages) {
  const std::string path = files_.Write("page.tpl", "<TMPL_LOOP rows><TMPL_VAR x></TMPL_LOOP>|");
  auto fill = [](tmpl::html_template& t, char c, int n) {
    tmpl::loop rows;
    for (int i = 0; i < n; ++i) {
      tmpl::row r;
      r["x"] = std::string(100, c);
      rows.push_back(std::move(r));
    }
    t["rows"] = std::move(rows);
  };
  auto want = [](char c, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += std::string(100, c) + "\n";
    return s + "|";
  };
  tmpl::html_template a(path), b(path);
  fill(a, 'a', 300);
  fill(b, 'b', 50);
  const std::string& a_text = a.process();
  {
    tmpl::html_template c(path);
    fill(c, 'c', 600);
    EXPECT_EQ(c.process(), want('c', 600));
  }
  const std::string& b_text = b.process();
  EXPECT_EQ(a_text, want('a', 300));
  EXPECT_EQ(b_text, want('b', 50));
  fill(a, 'A', 20);
  EXPECT_EQ(a.process(), want('A', 20));
  EXPECT_EQ(b_text, want('b', 50));
  EXPECT_EQ(tmpl::url_escape("a b&"), "a+b%26");
  EXPECT_EQ(b_text, want('b', 50));
}

// Each processing reads the files as they are now, even when a file keeps its size and its
// time stamp, and sees only its own template's variables.
TEST_F(TmplProcessTest, FilesEditedBetweenPagesAreReadAfresh) {
  struct Step {
    const char* page;     // written as page.tpl; null: kept
    const char* include;  // written as inc.tpl; null: kept, "": removed
    const char* a;        // the value of a; null: not set
    const char* want;     // the text, or the error message
  } steps[] = {
      {"<TMPL_INCLUDE inc.tpl>|<TMPL_VAR a>", "[x]", "1", "[x]|1"},
      {nullptr, nullptr, nullptr, "[x]|"},
      {nullptr, "[y]", "2", "[y]|2"},
      {nullptr, "", "3", "Could not open file for reading"},
      {"<TMPL_INCLUDE inc.tpl>:<TMPL_VAR a>", "[y]", "4", "[y]:4"},
      {"<TMPL_INCLUDE inc.tpl>:<TMPL_VAR a", nullptr, "5", "Malformed tag"},
      {"<TMPL_INCLUDE inc.tpl>:<TMPL_VAR a>", "<TMPL_IF a>", "6", "Block not terminated"},
      {nullptr, "<TMPL_IF a>!</TMPL_IF>", "7", "!:7"},
  };
  const std::string inc = files_.dir + "/inc.tpl";
  const std::string page = files_.dir + "/page.tpl";
  for (const Step& s : steps) {
    if (s.page != nullptr) files_.Write("page.tpl", s.page);
    if (s.include != nullptr && *s.include == '\0') std::remove(inc.c_str());
    if (s.include != nullptr && *s.include != '\0') files_.Write("inc.tpl", s.include);
    tmpl::html_template t(page);
    if (s.a != nullptr) t["a"] << s.a;
    std::string got;
    try {
      got = t.process();
    } catch (const std::runtime_error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, s.want) << (s.page ? s.page : "") << " / " << (s.include ? s.include : "");
  }
}

// The same for files put in place by renaming (another file under the same path, of the same
// size), for included text whose line ends change, and for pages that include more files than
// a thread holds open.
TEST_F(TmplProcessTest, FilesReplacedOrBeyondTheHeldOnesAreReadAfresh) {
  std::string page = "<TMPL_INCLUDE crlf.tpl>";
  std::string want = "x\ny";
  files_.Write("crlf.tpl", "x\r\ny");
  for (int i = 0; i < 40; ++i) {
    const std::string name = "inc" + std::to_string(i) + ".tpl";
    const std::string text = "a" + std::to_string(100 + i);
    files_.Write(name, text);
    page += "<TMPL_INCLUDE " + name + ">";
    want += text;
  }
  files_.Write("page.tpl", page + "|");
  const std::string path = files_.dir + "/page.tpl";
  auto render = [&path] {
    tmpl::html_template t(path);
    return t.process();
  };
  auto replace = [this](const std::string& name, const std::string& text) {
    files_.Write("new.tpl", text);
    std::filesystem::rename(files_.dir + "/new.tpl", files_.dir + "/" + name);
  };
  EXPECT_EQ(render(), want + "|");
  EXPECT_EQ(render(), want + "|");

  // What lies between the first included file's text and the last one's.
  const std::string middle = want.substr(7, want.size() - 11);
  struct Step {
    std::function<void()> change;
    std::string want;
  } steps[] = {
      {[&] { files_.Write("inc39.tpl", "b139"); }, want.substr(0, want.size() - 4) + "b139|"},
      {[&] { files_.Write("inc0.tpl", "b100"); }, "x\nyb100" + middle + "b139|"},
      {[&] { replace("inc0.tpl", "c100"); }, "x\nyc100" + middle + "b139|"},
      {[&] { replace("inc39.tpl", "c139"); }, "x\nyc100" + middle + "c139|"},
      {[&] { replace("page.tpl", page + "!"); }, "x\nyc100" + middle + "c139!"},
      {[&] { files_.Write("crlf.tpl", "x\n\ny"); }, "x\n\nyc100" + middle + "c139!"},
      {[&] { files_.Write("crlf.tpl", "x\r\n\n"); }, "x\n\nc100" + middle + "c139!"},
      {[&] { files_.Write("crlf.tpl", "x\ny"); }, "x\nyc100" + middle + "c139!"},
  };
  for (const Step& s : steps) {
    s.change();
    EXPECT_EQ(render(), s.want);
    EXPECT_EQ(render(), s.want);
  }
}

}  // namespace
