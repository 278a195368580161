/*
 * Loads task-list XML from scratch files and checks what the kit builds from it. One sample
 * document goes through the tree builder several times with different options, and each result is
 * compared as exact text, so member order and number format count too. A second test covers the
 * loader alone, with other encodings, a malformed file and an absent one.
 */
#include "vbxclient/voxbee/pages/kit/list_xml.h"

#include <gtest/gtest.h>

#include "platform/codepage/codepage.h"
#include "testing/page_templates/page_reader.h"
#include "vbxclient/voxbee/pages/kit/tests/kit_fixture.h"

namespace {

using ListXml = KitTest;

// Two sections of two items; item 2 of section 1 has recording 3.
const char kList[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<xml><unitName><![CDATA[测试 & 单元]]></unitName><playBeep>true</playBeep>
<sections>
 <section><secId>1</secId><secName>第一节</secName><stime>0:0:5</stime><etime>0:1:0</etime><items>
  <item><itemId>1</itemId><itemName>a</itemName><itemScore>2.5</itemScore><stime>0:0:5</stime><etime>0:0:9</etime></item>
  <item><itemId>2</itemId><itemName>b</itemName><itemScore>3</itemScore><stime>0:0:10</stime><etime>bad</etime>
   <mp3Recs><mp3Rec><recId>3</recId><evalType>e1</evalType><stime>0:0:11</stime><etime>0:0:12.5</etime><extra>x</extra></mp3Rec></mp3Recs></item>
 </items></section>
 <section><secId>2</secId><secName>s2</secName><stime>1:0:0</stime><etime>1:0:1</etime><items>
  <item><itemId>1</itemId><itemName>c</itemName><itemScore>1</itemScore></item>
  <item><itemId>2</itemId><itemName>d</itemName></item>
 </items></section>
</sections>
<evaluation><requirement>say "it"</requirement>
 <item><level>A</level><proposals><proposal>good &lt;b&gt;</proposal><proposal>ok's</proposal></proposals></item>
</evaluation></xml>)";

TEST_F(ListXml, TreeBuilderGivesNodeIdsParentsAndQualifiedIds) {
  const std::string file = Write("list.xml", kList);
  // Proves the sample itself is well-formed, so a later failure points at the kit. Error output is
  // merged in, so even a warning from xmllint breaks the match with "ok".
  EXPECT_EQ(page_templates::RunCommand("xmllint --noout " + file + " 2>&1 && echo ok"), "ok\n");
  pugi::xml_document doc;
  ASSERT_TRUE(kit::LoadXml(file, doc));
  const pugi::xml_node xml = doc.child("xml");
  EXPECT_EQ(kit::XmlText(xml, "unitName"), "测试 & 单元");  // CDATA read as text
  EXPECT_TRUE(kit::XmlFlag(xml, "playBeep"));
  EXPECT_FALSE(kit::XmlFlag(xml, "missing"));

  kit::TaskTree t = kit::BuildTaskTree(xml);
  // Ids count up from 1 in document order, each section before its items, and pId repeats the
  // parent's id. The second section is therefore 5, since the first section's items took 3 and 4.
  // itemId joins section and item ids, as in "1.2". Times become seconds (0:1:0 is 60), and an
  // unreadable or absent time becomes -1.
  EXPECT_EQ(t.nodes,
            R"([{"id":1,"pId":0,"name":"测试 & 单元","open":true,"canPlay":false},)"
            R"({"id":2,"pId":1,"name":"第一节","open":true,"canPlay":true,"stime":5,"etime":60},)"
            R"({"id":3,"pId":2,"name":"a","canPlay":true,"itemId":"1.1","stime":5,"etime":9,"itemScore":2.5},)"
            R"({"id":4,"pId":2,"name":"b","canPlay":true,"itemId":"1.2","stime":10,"etime":-1,"itemScore":3.0},)"
            R"({"id":5,"pId":1,"name":"s2","open":true,"canPlay":true,"stime":3600,"etime":3601},)"
            R"({"id":6,"pId":5,"name":"c","canPlay":true,"itemId":"2.1","stime":-1,"etime":-1,"itemScore":1.0},)"
            R"({"id":7,"pId":5,"name":"d","canPlay":true,"itemId":"2.2","stime":-1,"etime":-1,"itemScore":0.0}])");
  // recId joins the section, item and recording ids. The end time 0:0:12.5 loses its fraction here
  // and becomes 12.
  EXPECT_EQ(t.recordings, R"([{"recId":"1.2.3","stime":11,"etime":12,"evalType":"e1","mp3":""}])");
  // A section's score is the sum of its items: 2.5 + 3 gives 5.5. Item d has no score and counts
  // as 0, so the second section has 1.0 and the total is 6.5.
  EXPECT_EQ(t.sections, R"([{"secId":"1","secName":"第一节","secScore":5.5},{"secId":"2","secName":"s2","secScore":1.0}])");
  EXPECT_DOUBLE_EQ(t.total_score, 6.5);
  // The quotes come back with backslashes, ready to stand inside a quoted script string.
  EXPECT_EQ(t.requirement, R"(say \"it\")");
  // Two layers of escaping: the parser has already turned the source's entities into "<b>", each
  // proposal is then escaped for XML again, and last the quotes of the whole JSON text get
  // backslashes.
  EXPECT_EQ(t.advice, R"([{\"level\":\"A\",\"proposals\":[\"good &lt;b&gt;\",\"ok&apos;s\"]}])");
  for (const std::string* list : {&t.nodes, &t.recordings, &t.sections})
    EXPECT_EQ(page_templates::PythonCompact(*list), *list);

  EXPECT_EQ(t.items, R"([{"itemId":"1.1","itemScore":2.5},{"itemId":"1.2","itemScore":3.0},)"
                     R"({"itemId":"2.1","itemScore":1.0},{"itemId":"2.2","itemScore":0.0}])");

  // The variants: fractional recording seconds (node times stay whole), further recording
  // members, the plain and the empty-answer recording forms.
  kit::TreeOptions fractional;
  // With this option whole seconds are written as floats too, so 11 becomes 11.0.
  fractional.fractional_slot_seconds = true;
  fractional.slot_members = {"extra"};
  const kit::TaskTree f = kit::BuildTaskTree(xml, fractional);
  EXPECT_EQ(f.recordings, R"([{"recId":"1.2.3","stime":11.0,"etime":12.5,"evalType":"e1","mp3":"","extra":"x"}])");
  EXPECT_EQ(f.nodes, t.nodes);
  kit::TreeOptions plain;
  // The plain form leaves out evalType and takes no notice of slot_members: "extra" is asked for
  // but does not appear.
  plain.slot_form = kit::SlotForm::kPlain;
  plain.slot_members = {"extra"};
  EXPECT_EQ(kit::BuildTaskTree(xml, plain).recordings, R"([{"recId":"1.2.3","stime":11,"etime":12,"mp3":""}])");
  // The options still ask for fractional seconds and "extra". The answer form keeps the first,
  // ignores the second, and adds its own members with empty, zero or false values.
  fractional.slot_form = kit::SlotForm::kAnswer;
  const std::string answer = kit::BuildTaskTree(xml, fractional).recordings;
  EXPECT_EQ(answer, R"([{"recId":"1.2.3","stime":11.0,"etime":12.5,"mp3":"","bEval":false,"nativemp3":"",)"
                    R"("remotemp3":"","uScore":0.0,"uType":""}])");
  EXPECT_EQ(page_templates::PythonCompact(answer), answer);
  // The advice as JSON of its own: each proposal escaped for XML, the whole text not for JS.
  kit::TreeOptions plain_advice;
  plain_advice.js_escaped_advice = false;
  const std::string advice = kit::BuildTaskTree(xml, plain_advice).advice;
  EXPECT_EQ(advice, R"([{"level":"A","proposals":["good &lt;b&gt;","ok&apos;s"]}])");
  EXPECT_EQ(page_templates::PythonCompact(advice), advice);
}

TEST_F(ListXml, EncodingIsDetectedAndBrokenFilesDoNotLoad) {
  // GBK with its declaration, UTF-16 with a byte-order mark: both read as UTF-8 text.
  const std::string gbk = "<?xml version=\"1.0\" encoding=\"GBK\"?><xml><unitName>" +
                          codepage::Utf8ToAnsi("中文") + "</unitName></xml>";
  // This text has no XML declaration, so the leading byte-order mark is what announces the
  // encoding. The units are in the machine's own byte order, two bytes each, hence the size times
  // 2 below.
  std::u16string u16 = u"\xFEFF<xml><unitName>中文</unitName></xml>";
  const std::string utf16(reinterpret_cast<const char*>(u16.data()), u16.size() * 2);
  for (const std::string& content : {gbk, utf16}) {
    pugi::xml_document doc;
    // Both rounds write the same file name; the second replaces the first's content, and each
    // round parses into a fresh document.
    ASSERT_TRUE(kit::LoadXml(Write("enc.xml", content), doc));
    EXPECT_EQ(kit::XmlText(doc.child("xml"), "unitName"), "中文");
  }
  pugi::xml_document doc;
  // The inner element is never closed, which makes this malformed and not merely incomplete data.
  EXPECT_FALSE(kit::LoadXml(Write("bad.xml", "<xml><a></xml>"), doc));
  EXPECT_FALSE(kit::LoadXml(App() + "/missing.xml", doc));
}

}  // namespace
