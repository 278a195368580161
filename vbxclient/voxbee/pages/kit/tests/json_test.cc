/*
 * Checks the kit's JSON readers and its writer. The first test asks one document for members that
 * are absent or of another type and expects fallback values. The second carries one written array
 * through a template page into the runner's page data and reads it back by key. The stored text
 * equals the written one only after conversion from the ANSI code page.
 */
#include "vbxclient/voxbee/pages/kit/json.h"

#include <gtest/gtest.h>

#include "platform/codepage/codepage.h"
#include "testing/page_templates/page_reader.h"
#include "vbxclient/voxbee/pages/kit/tests/kit_fixture.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/runner/pages.h"

namespace {

using JsonKit = KitTest;

TEST(KitJson, ReadersNeverAssertOnMissingOrMistypedMembers) {
  rapidjson::Document doc;
  ASSERT_TRUE(kit::ParseJson(R"({"n":5,"f":2.0,"i":100,"s":"x","b":true,"a":[1],"o":{}})", doc));
  EXPECT_EQ(kit::Int(&doc, "n"), 5);
  EXPECT_EQ(kit::Int(&doc, "s"), 0);
  EXPECT_EQ(kit::Int(&doc, "missing"), 0);
  EXPECT_EQ(kit::String(&doc, "n"), "");
  EXPECT_EQ(kit::String(&doc, "s"), "x");
  EXPECT_FALSE(kit::Bool(&doc, "n"));
  EXPECT_TRUE(kit::Bool(&doc, "b"));
  EXPECT_TRUE(kit::IsFloat(&doc, "f"));
  EXPECT_FALSE(kit::IsFloat(&doc, "i"));  // an integer counts as absent where a float is asked
  EXPECT_NE(kit::ArrayMember(&doc, "a"), nullptr);
  EXPECT_EQ(kit::ArrayMember(&doc, "o"), nullptr);
  // Readers on a value that is not an object, and on nothing.
  EXPECT_EQ(kit::Int(&doc["a"], "n"), 0);
  EXPECT_EQ(kit::String(nullptr, "s"), "");
  // The same document is reused on purpose: a failed parse must also drop the members read above
  // and leave null.
  EXPECT_FALSE(kit::ParseJson("{broken", doc));
  EXPECT_TRUE(doc.IsNull());
}

TEST_F(JsonKit, PageDataIsCompactUtf8JsonStoredInTheAnsiCodePage) {
  kit::JsonWriter w;
  w.StartArray();
  w.StartObject().Key("id").Text("1").Key("n").Int(-3).Key("whole").Double(100).Key("half").Double(87.5);
  // A third has no finite decimal form, and the last text mixes Chinese, quotes, a backslash and a
  // slash, so the comparison below covers digits and escapes together.
  w.Key("third").Double(1.0 / 3).Key("parent").Null().Key("cn").Text("中文 \"q\" \\ /").EndObject();
  w.EndArray();
  const std::string json = w.str();
  EXPECT_EQ(page_templates::PythonCompact(json), json);
  EXPECT_NE(json.find("\"whole\":100.0,\"half\":87.5"), std::string::npos) << json;

  Write("p.tpl", "<TMPL_VAR K>");
  tmpl::html_template page(App() + "/p.tpl");
  kit::StorePageData(page, "K", "GRID_DATAS_1", json);
  kit::StorePageData(page, "E", "EMPTY_2", "", "[]");
  // The page receives just the key; the JSON itself waits in the runner under that key.
  EXPECT_EQ(page.process(), "GRID_DATAS_1");
  // Stored as GBK: the page query turns it back into the same UTF-8.
  const std::string stored = runner::HtmlTemplateData("GRID_DATAS_1");
  EXPECT_NE(stored, json);
  EXPECT_EQ(codepage::AnsiToUtf8(stored), json);
  EXPECT_EQ(runner::HtmlTemplateData("EMPTY_2"), "[]");  // never an empty text
}

}  // namespace
