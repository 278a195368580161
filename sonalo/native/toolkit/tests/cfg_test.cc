// The cfg language: syntax cases, messages and echo, includes, look-ups and key tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/fixtures/files.h"
#include "wtk_cfg.h"

namespace {

struct Parsed {
  int ret;
  std::string out;  // standard output while parsing
  std::string tree; // the root written back in cfg syntax
};

// Feeds one text to a fresh config and collects the three things the tests compare. The parser
// reports on standard output, so the capture has to start before the feed. The tree is written
// back even when the feed failed.
Parsed Parse(const std::string& text) {
  wtk_cfg_file* cfg = wtk_cfg_file_new();
  testing::internal::CaptureStdout();
  int ret = wtk_cfg_file_feed(cfg, text.data(), static_cast<int>(text.size()));
  std::string out = testing::internal::GetCapturedStdout();
  wtk_strbuf* b = wtk_strbuf_new(64, 1);
  wtk_cfg_section_write(cfg->main, b);
  // Copied by length before the buffer is deleted.
  Parsed p{ret, out, std::string(b->data, b->pos)};
  wtk_strbuf_delete(b);
  wtk_cfg_file_delete(cfg);
  return p;
}

// Each row is parsed on its own. Some results are easy to misjudge: \x41 and \101 both give A; the
// tree is written without escaping, so an escaped quote comes back bare; and "a=1;b=2" succeeds
// but loses b, because an item counts only once its semicolon has been read.
TEST(CfgFile, SyntaxCases) {
  struct Case {
    const char* what;
    std::string text;
    int ret;
    std::string tree;
  } cases[] = {
      {"reference", "a=1;b=${a}2;", 0, "a=\"1\";b=\"12\";"},
      {"reference with blanks", "a=1;b=${ a };", 0, "a=\"1\";b=\"1\";"},
      {"quoted value with blanks", "a=\"x y\";", 0, "a=\"x y\";"},
      {"blank after quoted value", "a=\"x\"  ;", 0, "a=\"x\";"},
      {"negative number", "a=-1.5;", 0, "a=\"-1.5\";"},
      {"escapes", "a=v\\x41\\101\\n;", 0, "a=\"vAA\n\";"},
      {"escaped quote in quotes", "a=\"q\\\"q\";", 0, "a=\"q\"q\";"},
      {"vertical bar", "a=x|y;", 0, "a=\"x|y\";"},
      {"merged sections", "s={a=1;}s={b=2;};", 0, "s={a=\"1\";b=\"2\";};"},
      {"section replaces string", "s=1;s={a=1;}", 0, "s={a=\"1\";};"},
      {"nil removes", "a=1;b=2;a=nil;", 0, "b=\"2\";"},
      {"nil of absent name", "a=nil;", 0, ""},
      {"set again keeps place", "a=1;b=2;a=3;", 0, "a=\"3\";b=\"2\";"},
      {"array", "a=[x,\"\",'y z'];", 0, "a=[x,,y z];"},
      {"array of a comma", "a=[,];", 0, "a=[];"},
      {"array quote literal", "a=[x\"y];", 0, "a=[x\"y];"},
      {"array escape", "a=['a\\'b'];", 0, "a=[a'b];"},
      {"array reference", "v=7;a=[${v}1, 2 ];", 0, "v=\"7\";a=[71,2];"},
      {"comment", "# a=1;\nb=2;", 0, "b=\"2\";"},
      {"quoted name", "\"a b\" junk = 1;", 0, "a b=\"1\";"},
      {"name with blanks", "a b=1;", 0, "ab=\"1\";"},
      {"unfinished last item", "a=1;b=2", 0, "a=\"1\";"},
      {"unclosed section", "s={a=1;", 0, "s={a=\"1\";};"},
      {"blank inside a value", "a=b c;", -1, ""},
      {"single-quoted value", "a='x';", -1, ""},
      {"backslash first", "a=\\x41;", -1, ""},
      {"brace at depth 0", "}", -1, ""},
      {"bad hex", "a=\\xg1;", -1, ""},
      {"bad octal", "a=\\19;", -1, ""},
      {"junk after quoted value", "a=\"x\" y;", -1, ""},
      {"dollar without brace", "a=$x;", -1, ""},
      {"unknown reference", "a=${zz};", -1, ""},
      {"array junk", "a=['x'y];", -1, ""},
      {"empty", "", -1, ""},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.text);
    EXPECT_EQ(p.ret, c.ret) << c.what << ": " << p.out;
    // After a failed parse the tree is not compared, so the table leaves it empty for those rows.
    if (c.ret == 0) {
      EXPECT_EQ(p.tree, c.tree) << c.what;
    }
  }
}

// Pins the text a user sees on a bad config: a location prefix, the message, then an echo of what
// was read before the parser stopped.
TEST(CfgFile, MessagesAndEcho) {
  struct Case {
    std::string text;
    std::string message;  // after the location prefix
    // The number is the count of bytes before the one that stopped the parser, and the text is
    // those bytes. In "a=$x;" parsing stops at x, so the echo is (3,a=$). An unprintable byte is
    // shown as an escape but counts once: a tab gives (1,\x09).
    std::string echo;
  } cases[] = {
      {"a=1;b=x y;", "expect var value   end.\n", "(7,a=1;b=x)\n"},
      {"a='x';", "expect expr value start '.\n", "(2,a=)\n"},
      {"a=\"x\" y;", "expect \";\"\n", "(6,a=\"x\" )\n"},
      {"a=$x;", "expect var { start.\n", "(3,a=$)\n"},
      {"a=${zz};", "var zz not found.\n", "(6,a=${zz)\n"},
      {"a=${z z!", "expect expr tok start.\n", "(7,a=${z z)\n"},
      {"a=[x]y", "", "(5,a=[x])\n"},
      {"a=[\"x\"y];", "expect array tok like \",\" or \"]\",buf found[y]\n", "(6,a=[\"x\")\n"},
      {"\t}", "", "(1,\\x09)\n"},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.text);
    if (c.message.empty()) {
      // The array case: "y" after "]" starts an unfinished item, which is dropped.
      if (c.text == "a=[x]y") {
        EXPECT_EQ(p.ret, 0);
        continue;
      }
      // A stray closing brace at the top prints the echo alone, without prefix or message, so the
      // whole output is compared.
      EXPECT_EQ(p.out, c.echo) << c.text;
      continue;
    }
    EXPECT_EQ(p.ret, -1) << c.text;
    // The message starts after the second colon. What stands between the two colons is not
    // compared, so the parser's source can move without breaking the test.
    size_t colon = p.out.find(':', p.out.find(':') + 1);
    // This has to stop the test: with npos, colon + 1 wraps to 0 and the comparison below would
    // run on the whole output.
    ASSERT_NE(colon, std::string::npos) << p.out;
    // 18 is the length of the common start of the parser's function names; the rest of the name is
    // left open.
    EXPECT_EQ(p.out.substr(0, 18), "wtk_cfg_file_feed_") << p.out;
    EXPECT_EQ(p.out.substr(colon + 1), c.message + c.echo) << c.text;
  }
}

// The same file is included at the root and inside a section, to show that an include puts its
// items into the section that holds the directive and that ${pwd} works in both places.
TEST(CfgFile, IncludesAndPwd) {
  vbx_fixtures::TempDir dir("native_cfg");
  vbx_fixtures::WriteFile(dir / "inc.cfg", "x=${pwd}/m;n={y=2;};");
  vbx_fixtures::WriteFile(dir / "self.cfg", "#include \"" + dir.path() + "/self.cfg\";\n");
  vbx_fixtures::WriteFile(dir / "main.cfg",
                          "#include \"" + dir.path() + "/inc.cfg\";\ns={#include ${pwd}/inc.cfg;\nz=${pwd};};\n");
  wtk_cfg_file* cfg = wtk_cfg_file_new_fn((dir / "main.cfg").c_str());
  ASSERT_NE(cfg, nullptr);
  auto str = [](wtk_cfg_section* s, const char* k) {
    wtk_string* v = wtk_cfg_section_find_str(s, k, static_cast<int>(strlen(k)));
    return v ? std::string(v->data ? v->data : "", v->len) : std::string("<none>");
  };
  EXPECT_EQ(str(cfg->main, "x"), dir.path() + "/m");
  EXPECT_EQ(str(cfg->main, "pwd"), dir.path());  // restored after the include
  wtk_cfg_section* s = wtk_cfg_section_s(cfg->main, "s");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(str(s, "x"), dir.path() + "/m");
  EXPECT_EQ(str(s, "z"), dir.path());  // "pwd" found in the root
  // find_item looks in s alone and shows that the include left no pwd behind there, although
  // find_str could resolve the name.
  EXPECT_EQ(wtk_cfg_section_find_item(s, "pwd", 3), nullptr);
  // Path parts are separated by colons, and 3 is the length of "s:n". The section n exists under s
  // because the include inside s brought it.
  wtk_cfg_section* ny = wtk_cfg_section_find_section_path(cfg->main, "s:n", 3);
  ASSERT_NE(ny, nullptr);
  EXPECT_EQ(str(ny, "y"), "2");
  EXPECT_EQ(wtk_cfg_section_find_section_path(cfg->main, "s:q", 3), nullptr);
  wtk_cfg_file_delete(cfg);

  // A missing file, and a file including itself, fail the directive.
  Parsed missing = Parse("#include /nonexistent/x.cfg;\n");
  EXPECT_EQ(missing.ret, -1);
  EXPECT_NE(missing.out.find("/nonexistent/x.cfg not found.\n"), std::string::npos);
  // self.cfg names itself by absolute path, so each level opens the next one until the nesting
  // limit ends it with an error instead of exhausting the stack.
  Parsed self = Parse("#include " + dir.path() + "/self.cfg;\n");
  EXPECT_EQ(self.ret, -1);
  EXPECT_NE(self.out.find("nested too deep"), std::string::npos);
}

TEST(CfgFile, LookUpsAndSettings) {
  wtk_cfg_file* cfg = wtk_cfg_file_new();
  // The section t is nested in s, which holds a. That lets the look-ups below ask for a name that
  // exists one level further out.
  const char text[] = "n=[1,2,x];f=[0.5,-2];s={t={};a=1;};";
  ASSERT_EQ(wtk_cfg_file_feed(cfg, text, sizeof(text) - 1), 0);
  wtk_cfg_section* s = wtk_cfg_section_s(cfg->main, "s");
  // Arrays are found in enclosing sections, strings are not (other than pwd).
  wtk_array* n = wtk_cfg_section_find_int_array(s, "n", 1);
  ASSERT_NE(n, nullptr);
  // The entry x is not a number, yet it still takes a slot: conversion keeps the array's length.
  EXPECT_EQ(n->nslot, 3);
  EXPECT_EQ(static_cast<int*>(n->slot)[1], 2);
  wtk_array* f = wtk_cfg_section_find_float_array(cfg->main, "f", 1);
  EXPECT_FLOAT_EQ(static_cast<float*>(f->slot)[1], -2.0f);
  // s has a=1, but asking its child t finds nothing, since strings are not inherited.
  EXPECT_EQ(wtk_cfg_section_find_str(wtk_cfg_section_s(s, "t"), "a", 1), nullptr);
  EXPECT_EQ(wtk_cfg_section_find_str(nullptr, "a", 1), nullptr);
  // The config keeps pointers to these texts rather than copies, as the check against v1 below
  // shows. They must therefore live as long as the tree is read.
  static const char v1[] = "9", v2[] = "new";
  // Four outcomes in one call: s:a exists and is updated, s:b is new and gets set, q:a is skipped
  // because there is no section q, and the last entry is skipped for its zero length, so a stays
  // 9. The skipped ones print nothing and do not make the call fail.
  wtk_cfg_setting set[] = {{"s:a", v1, 1}, {"s:b", v2, 3}, {"q:a", v1, 1}, {"s:a", v1, 0}};
  testing::internal::CaptureStdout();
  EXPECT_EQ(wtk_cfg_section_update(cfg->main, set, 4, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "================ update ===============\n[cmd] update s:a=9\n[cmd] set s:b=new\n"
            "=======================================\n\n");
  EXPECT_EQ(wtk_cfg_section_find_str(s, "a", 1)->data, v1);  // refers to the setting's text
  EXPECT_EQ(std::string(wtk_cfg_section_find_str(s, "b", 1)->data), "new");
  testing::internal::CaptureStdout();
  wtk_cfg_section_print(cfg->main);
  // Unlike the writer used by Parse, print puts items on lines of their own and leaves strings
  // unquoted.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "n=[1,2,x];\nf=[0.5,-2];\ns={\nt={\n};\na=9;\nb=new;\n};\n");
  wtk_cfg_file_delete(cfg);
}

struct Rec {
  int i;
  int sw;
  float f;
  double d;
  char* s;
  wtk_string str;
};

// Ties a config name to a field, its kind and its default text. A null default leaves the number
// at 0 and the string pointer null, as the first row of the test shows. The count 6 passed below
// has to follow this table.
const wtk_cfg_key kKeys[] = {
    WTK_CFG_KEY(Rec, i, WTK_KEY_INT, "5"),     WTK_CFG_KEY(Rec, sw, WTK_KEY_SWITCH, "1"),
    WTK_CFG_KEY(Rec, f, WTK_KEY_FLOAT, "0.25"), WTK_CFG_KEY(Rec, d, WTK_KEY_DOUBLE, nullptr),
    WTK_CFG_KEY(Rec, s, WTK_KEY_STR, nullptr),  WTK_CFG_KEY(Rec, str, WTK_KEY_STRING, "abc"),
};

// The rows show two conversions that surprise: a switch given 2 becomes 0 even though its default
// is 1, and s="" gives a null pointer instead of an empty string.
TEST(CfgKeys, DefaultsAndSwitches) {
  struct Case {
    std::string text;
    int i, sw;
    float f;
    double d;
    const char* s;
  } cases[] = {
      {"x=1;", 5, 1, 0.25f, 0, nullptr},
      {"i=-7;sw=0;f=1e2;d=2.5;s=path;", -7, 0, 100.0f, 2.5, "path"},
      {"sw=2;", 5, 0, 0.25f, 0, nullptr},
      {"sw=1;s=\"\";", 5, 1, 0.25f, 0, nullptr},
  };
  for (const Case& c : cases) {
    wtk_cfg_file* cfg = wtk_cfg_file_new();
    ASSERT_EQ(wtk_cfg_file_feed(cfg, c.text.data(), static_cast<int>(c.text.size())), 0);
    Rec r;
    // r is uninitialised, so this call has to come first: it fills in the defaults, and the update
    // then changes just the fields the config names.
    wtk_cfg_keys_init(&r, kKeys, 6);
    wtk_cfg_keys_update(&r, kKeys, 6, cfg->main);
    EXPECT_EQ(r.i, c.i) << c.text;
    EXPECT_EQ(r.sw, c.sw) << c.text;
    EXPECT_FLOAT_EQ(r.f, c.f) << c.text;
    EXPECT_DOUBLE_EQ(r.d, c.d) << c.text;
    if (c.s)
      EXPECT_STREQ(r.s, c.s) << c.text;
    else
      EXPECT_EQ(r.s, nullptr) << c.text;
    // No row sets str, so its default has to survive every update.
    EXPECT_EQ(std::string(r.str.data, r.str.len), "abc");
    wtk_cfg_file_delete(cfg);
  }
}

}  // namespace
