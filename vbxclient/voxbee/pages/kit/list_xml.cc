#include "vbxclient/voxbee/pages/kit/list_xml.h"

#include <cctype>
#include <cstdlib>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/xml_util.h"
#include "vbxclient/voxbee/pages/kit/json.h"
#include "vbxclient/voxbee/pages/kit/query.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace kit {

namespace {

// The encoding named by the declaration of a file without a byte-order mark, lower-cased.
std::string DeclaredEncoding(const std::string& text) {
  if (!text.starts_with("<?xml")) return {};
  const size_t end = text.find("?>");
  const size_t at = text.find("encoding", 0);
  if (end == std::string::npos || at == std::string::npos || at > end) return {};
  const size_t open = text.find_first_of("\"'", at);
  if (open == std::string::npos || open > end) return {};
  const size_t close = text.find(text[open], open + 1);
  if (close == std::string::npos || close > end) return {};
  std::string name = text.substr(open + 1, close - open - 1);
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

bool LoadXml(const std::string& path, pugi::xml_document& doc) { return LoadXml(path::ToFs(path), doc); }

bool LoadXml(const path::FsPath& path, pugi::xml_document& doc) {
  std::string text;
  if (!ReadFileToString(path, text, kMaxXmlBytes)) return false;
  // pugixml knows the Unicode forms and Latin-1; a file declared in the Chinese code pages is
  // turned into UTF-8 first.
  const std::string declared = DeclaredEncoding(text);
  if (declared == "gbk" || declared == "gb2312" || declared == "gb18030" || declared == "cp936") {
    text = codepage::AnsiToUtf8(text);
    return doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  }
  return doc.load_buffer(text.data(), text.size());
}

bool LoadUnitXml(int unit_type, int unit_id, pugi::xml_document& doc, const char* file) {
  return DirectoryExists(UnitRootPath()) && LoadXml(path::Join(UnitPath(unit_type, unit_id), file), doc);
}

std::string XmlText(const pugi::xml_node& parent, const char* child) { return parent.child(child).child_value(); }

int XmlInt(const pugi::xml_node& parent, const char* child) { return LeadingInt(parent.child(child).child_value()); }

double XmlDouble(const pugi::xml_node& parent, const char* child) {
  return ParseDouble(parent.child(child).child_value());
}

bool XmlFlag(const pugi::xml_node& parent, const char* child) {
  const char c = parent.child(child).child_value()[0];
  return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

namespace {

void Seconds(JsonWriter& w, bool fractional, const pugi::xml_node& n, const char* key) {
  w.Key(key);
  if (fractional)
    w.Double(ParseHmsFracToSeconds(XmlText(n, key)));
  else
    w.Int(ParseHmsToSeconds(XmlText(n, key)));
}

}  // namespace

TaskTree BuildTaskTree(const pugi::xml_node& xml, const TreeOptions& o) {
  TaskTree out;
  JsonWriter nodes, recs, sections, item_list;
  item_list.StartArray();
  nodes.StartArray();
  recs.StartArray();
  sections.StartArray();
  nodes.StartObject().Key("id").Int(1).Key("pId").Int(0).Key("name").Text(XmlText(xml, "unitName"));
  nodes.Key("open").Bool(true).Key("canPlay").Bool(false).EndObject();
  int id = 1;
  auto add_items = [&](const pugi::xml_node& items, int parent, const std::string& prefix, double& sum) {
    for (pugi::xml_node item : items.children("item")) {
      const double score = XmlDouble(item, "itemScore");
      sum += score;
      out.total_score += score;
      const std::string item_id = prefix + XmlText(item, "itemId");
      nodes.StartObject().Key("id").Int(++id).Key("pId").Int(parent).Key("name").Text(XmlText(item, "itemName"));
      nodes.Key("canPlay").Bool(true).Key("itemId").Text(item_id);
      Seconds(nodes, false, item, "stime");
      Seconds(nodes, false, item, "etime");
      nodes.Key("itemScore").Double(score).EndObject();
      item_list.StartObject().Key("itemId").Text(item_id).Key("itemScore").Double(score).EndObject();
      for (pugi::xml_node rec : item.child("mp3Recs").children("mp3Rec")) {
        recs.StartObject().Key("recId").Text(item_id + "." + XmlText(rec, "recId"));
        Seconds(recs, o.fractional_slot_seconds, rec, "stime");
        Seconds(recs, o.fractional_slot_seconds, rec, "etime");
        if (o.slot_form == SlotForm::kEvalType) recs.Key("evalType").Text(XmlText(rec, "evalType"));
        recs.Key("mp3").Text("");
        if (o.slot_form == SlotForm::kAnswer) {
          recs.Key("bEval").Bool(false).Key("nativemp3").Text("").Key("remotemp3").Text("");
          recs.Key("uScore").Double(0).Key("uType").Text("");
        }
        if (o.slot_form == SlotForm::kEvalType)
          for (const std::string& m : o.slot_members) recs.Key(m).Text(XmlText(rec, m.c_str()));
        recs.EndObject();
      }
    }
  };
  if (o.sections) {
    for (pugi::xml_node sec : xml.child("sections").children("section")) {
      const int sec_node = ++id;
      const std::string sec_id = XmlText(sec, "secId");
      nodes.StartObject().Key("id").Int(sec_node).Key("pId").Int(1).Key("name").Text(XmlText(sec, "secName"));
      nodes.Key("open").Bool(true).Key("canPlay").Bool(true);
      Seconds(nodes, false, sec, "stime");
      Seconds(nodes, false, sec, "etime");
      nodes.EndObject();
      double sum = 0;
      add_items(sec.child("items"), sec_node, sec_id + ".", sum);
      sections.StartObject().Key("secId").Text(sec_id).Key("secName").Text(XmlText(sec, "secName"));
      sections.Key("secScore").Double(sum).EndObject();
    }
  } else {
    double sum = 0;
    add_items(xml.child("items"), 1, "", sum);
  }
  nodes.EndArray();
  recs.EndArray();
  sections.EndArray();
  item_list.EndArray();
  out.items = item_list.str();
  out.nodes = nodes.str();
  out.recordings = recs.str();
  out.sections = sections.str();
  if (o.advice) {
    const pugi::xml_node evaluation = xml.child("evaluation");
    out.requirement = XmlText(evaluation, "requirement");
    JsEscape(out.requirement);
    JsonWriter advice;
    advice.StartArray();
    for (pugi::xml_node level : evaluation.children("item")) {
      advice.StartObject().Key("level").Text(XmlText(level, "level")).Key("proposals").StartArray();
      for (pugi::xml_node p : level.child("proposals").children("proposal")) {
        std::string text = p.child_value();
        XmlEscape(text);
        advice.Text(text);
      }
      advice.EndArray().EndObject();
    }
    advice.EndArray();
    out.advice = advice.str();
    if (o.js_escaped_advice) JsEscape(out.advice);
  }
  return out;
}

bool LoadUnitList(int unit_type, int unit_id, pugi::xml_document& doc) {
  return DirectoryExists(UnitRootPath()) && LoadXml(path::Join(UnitPath(unit_type, unit_id), "list.xml"), doc);
}

void SetListMedia(tmpl::html_template& page, const pugi::xml_node& xml, int unit_type, int unit_id, bool sheets) {
  page["PLAY_BEEP"] << (XmlFlag(xml, "playBeep") ? 1 : 0);
  const std::string prefix = UnitPagePrefix(unit_type, unit_id);
  auto address = [&](const char* element, const std::string& base) {
    const std::string name = XmlText(xml, element);
    return name.empty() ? std::string() : base + name;
  };
  if (sheets && !XmlText(xml, "answerUrl").empty()) page["ANSWER_URL"] << address("answerUrl", prefix);
  if (sheets && !XmlText(xml, "reportUrl").empty()) page["REPORT_URL"] << address("reportUrl", prefix);
  page["VIDEO_URL"] << address("videoUrl", UnitAppPrefix(unit_type, unit_id));
  page["OVERLAY_URL"] << address("overlayUrl", prefix);
}

void StoreTestLists(tmpl::html_template& page, int unit_type, int unit_id, const TestListKeys& keys) {
  TaskTree tree;
  tree.nodes = tree.recordings = "[]";
  pugi::xml_document doc;
  if (LoadUnitList(unit_type, unit_id, doc)) {
    const pugi::xml_node xml = doc.child("xml");
    SetListMedia(page, xml, unit_type, unit_id, keys.sheets);
    tree = BuildTaskTree(xml, keys.options);
    if (keys.sections != nullptr) StorePageData(page, "JSON_SECTION", keys.sections, tree.sections, "[]");
    page["TOTAL_SCORE"] << tree.total_score;
    if (keys.sections != nullptr) {
      page["REQUIREMENT"] << tree.requirement;
      StorePageData(page, "PROPOSAL", keys.advice, tree.advice, "[]");
    }
  }
  StorePageData(page, "JSON_ZNODES", keys.nodes, tree.nodes, "[]");
  StorePageData(page, "JSON_MP3RECS", keys.recordings, tree.recordings, "[]");
}

}  // namespace kit
