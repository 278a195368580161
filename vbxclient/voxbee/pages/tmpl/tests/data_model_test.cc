#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "vbxclient/voxbee/pages/tmpl/html_template.h"

namespace {

TEST(TmplDataModelTest, SettersFormatValues) {
  struct Case {
    std::function<void(tmpl::cell&)> set_cell;
    std::function<void(tmpl::variable&)> set_var;
    const char* want;
  } cases[] = {
      {[](tmpl::cell& c) { c = true; }, [](tmpl::variable& v) { v << true; }, "1"},
      {[](tmpl::cell& c) { c = false; }, [](tmpl::variable& v) { v << false; }, "0"},
      {[](tmpl::cell& c) { c = -42; }, [](tmpl::variable& v) { v << -42; }, "-42"},
      {[](tmpl::cell& c) { c = 4000000000u; }, [](tmpl::variable& v) { v << 4000000000u; }, "4000000000"},
      {[](tmpl::cell& c) { c = std::int64_t{-9007199254740993}; },
       [](tmpl::variable& v) { v << std::int64_t{-9007199254740993}; }, "-9007199254740993"},
      {[](tmpl::cell& c) { c = 2.50; }, [](tmpl::variable& v) { v << 2.50; }, "2.5"},
      {[](tmpl::cell& c) { c = 0.0; }, [](tmpl::variable& v) { v << 0.0; }, "0"},
      {[](tmpl::cell& c) { c = 100000.0; }, [](tmpl::variable& v) { v << 100000.0; }, "100000"},
      {[](tmpl::cell& c) { c = 1000000.0; }, [](tmpl::variable& v) { v << 1000000.0; }, "1e+06"},
      {[](tmpl::cell& c) { c = 123456789.0; }, [](tmpl::variable& v) { v << 123456789.0; }, "1.23457e+08"},
      {[](tmpl::cell& c) { c = 0.0001; }, [](tmpl::variable& v) { v << 0.0001; }, "0.0001"},
      {[](tmpl::cell& c) { c = 0.00001; }, [](tmpl::variable& v) { v << 0.00001; }, "1e-05"},
      {[](tmpl::cell& c) { c = -85.56f; }, [](tmpl::variable& v) { v << -85.56f; }, "-85.56"},
      {[](tmpl::cell& c) { c = "lit"; }, [](tmpl::variable& v) { v << "lit"; }, "lit"},
      {[](tmpl::cell& c) { c = std::string("str"); }, [](tmpl::variable& v) { v << std::string("str"); }, "str"},
      {[](tmpl::cell& c) { c = static_cast<const char*>(nullptr); },
       [](tmpl::variable& v) { v << static_cast<const char*>(nullptr); }, ""},
  };
  for (const Case& c : cases) {
    tmpl::cell cell;
    c.set_cell(cell);
    EXPECT_EQ(cell.text, c.want);
    tmpl::variable var;
    c.set_var(var);
    EXPECT_EQ(var.value(), c.want);
    EXPECT_TRUE(var.is_simple()) << c.want;
  }
}

TEST(TmplDataModelTest, IndexingStartsTheVariableAfresh) {
  tmpl::html_template t("page.tpl");
  t["title"] << 1;
  t["Title"] << 2;
  ASSERT_EQ(t.variables.size(), 1u);
  EXPECT_EQ(t.variables.at("TITLE").name, "TITLE");
  EXPECT_EQ(t.variables.at("TITLE").value(), "2");
  EXPECT_EQ(t.variables.at("TITLE").rows.size(), 1u);

  tmpl::variable& x = t["x"];
  x << 1 << 2;
  EXPECT_EQ(x.rows.size(), 2u);
  EXPECT_EQ(x.value(), "1");
  EXPECT_FALSE(x.is_simple());

  tmpl::loop rows;
  rows.push_back(tmpl::row());
  t["x"] = rows;
  EXPECT_EQ(t.variables.at("X").rows.size(), 1u);
  t["x"];
  EXPECT_TRUE(t.variables.at("X").rows.empty());
}

TEST(TmplDataModelTest, SimpleAndValue) {
  tmpl::row plain;
  plain[""] = "v";
  tmpl::row column;
  column["a"] = "v";
  struct Case {
    std::vector<tmpl::row> rows;
    bool simple;
    const char* value;
  } cases[] = {
      {{}, true, ""},
      {{plain}, true, "v"},
      {{column}, false, ""},
      {{plain, plain}, false, "v"},
      {{column, plain}, false, ""},
  };
  for (const Case& c : cases) {
    tmpl::variable v;
    tmpl::loop l;
    for (const tmpl::row& r : c.rows) l.push_back(r);
    v = l;
    EXPECT_EQ(v.is_simple(), c.simple) << c.rows.size();
    EXPECT_EQ(v.value(), c.value) << c.rows.size();
  }
}

TEST(TmplDataModelTest, RowsUpperCaseColumnsAndCellsCopyDeeply) {
  tmpl::row r;
  r["score"] = 3;
  r["Score"] = "4";
  ASSERT_EQ(r.cells.size(), 1u);
  EXPECT_EQ(r.cells.begin()->first, "SCORE");
  EXPECT_EQ(r.cells.begin()->second.text, "4");

  tmpl::loop inner;
  inner.push_back(r);
  tmpl::cell c;
  c = "text";
  c = inner;
  EXPECT_EQ(c.text, "text");
  ASSERT_TRUE(c.nested);
  inner.rows.clear();
  EXPECT_EQ(c.nested->size(), 1u);

  tmpl::cell copy = c;
  copy.nested->rows.clear();
  copy = "other";
  EXPECT_EQ(c.nested->size(), 1u);
  EXPECT_EQ(c.text, "text");
  EXPECT_TRUE(copy.nested);

  c = tmpl::loop();
  EXPECT_TRUE(c.nested->empty());
}

TEST(TmplDataModelTest, EmptyPathThrowsCText) {
  try {
    tmpl::html_template t("");
    FAIL() << "no exception";
  } catch (const char* message) {
    EXPECT_STREQ(message, "Template file name not specified");
  }
}

TEST(TmplDataModelTest, UrlEscape) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"a b/\xFC", "a+b%2F%FC"}, {"AZaz09", "AZaz09"}, {"-_.~", "%2D%5F%2E%7E"}, {"\x01\x7F", "%01%7F"}, {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tmpl::url_escape(c.in), c.want) << c.in;
}

// Rows take the memory of rows destroyed before them (on this thread or another, beyond what a
// thread keeps, with texts of each length class): each row holds only its own values.
TEST(TmplDataModelTest, RowsBuiltAfterOthersHoldTheirOwnValues) {
  auto build = [](int rows, char fill) {
    tmpl::loop l;
    for (int i = 0; i < rows; ++i) {
      tmpl::row r;
      for (int c = 0; c < 1 + i % 12; ++c) r["c" + std::to_string(c)] = std::string(i % 300, fill) + std::to_string(c);
      l.push_back(std::move(r));
    }
    return l;
  };
  auto check = [](const tmpl::loop& l, char fill) {
    for (size_t i = 0; i < l.rows.size(); ++i) {
      const tmpl::columns& cells = l.rows[i].cells;
      ASSERT_EQ(cells.size(), 1 + i % 12) << i;
      for (size_t c = 0; c < cells.size(); ++c) {
        auto it = cells.find("C" + std::to_string(c));
        ASSERT_NE(it, cells.end()) << i << " " << c;
        EXPECT_EQ(it->second.text, std::string(i % 300, fill) + std::to_string(c)) << i << " " << c;
      }
    }
  };
  tmpl::loop first = build(3000, 'a');
  tmpl::loop copy = first;
  first = tmpl::loop();
  tmpl::loop second = build(3000, 'b');
  check(copy, 'a');
  check(second, 'b');
  std::thread([&] {
    copy = tmpl::loop();
    tmpl::loop third = build(500, 'c');
    second = tmpl::loop();
    check(third, 'c');
  }).join();
  tmpl::loop fourth = build(500, 'd');
  check(fourth, 'd');
}

}  // namespace
