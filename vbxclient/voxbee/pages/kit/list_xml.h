// Unit package descriptions ("list.xml", "data.xml", "question.xml"): loaded with pugixml's default
// options, the encoding detected from the file; texts come out as UTF-8. A missing element reads
// as "" or 0. The tree builder turns a test description (sections, items, recordings, advice)
// into the page-data lists of the test pages.
#pragma once

#include <pugixml.hpp>

#include "vbxclient/voxbee/pages/tmpl/html_template.h"

#include <string>
#include <vector>

namespace kit {

// False when the file cannot be read or is not well-formed.
bool LoadXml(const std::string& path, pugi::xml_document& doc);
bool LoadXml(const path::FsPath& path, pugi::xml_document& doc);
// A file of the unit's package folder, read only while <app>/unit_zip_dl is a folder.
bool LoadUnitXml(int unit_type, int unit_id, pugi::xml_document& doc, const char* file = "list.xml");

// The child element's text or CDATA; "" when absent.
std::string XmlText(const pugi::xml_node& parent, const char* child);
// The child's leading integer / number; 0 when absent.
int XmlInt(const pugi::xml_node& parent, const char* child);
double XmlDouble(const pugi::xml_node& parent, const char* child);
// True when the child's text begins with 1, t, T, y or Y.
bool XmlFlag(const pugi::xml_node& parent, const char* child);

// The members of a recording after "recId", "stime" and "etime".
enum class SlotForm {
  kEvalType,  // "evalType", "mp3":"", then the slot_members texts
  kPlain,     // "mp3":""
  kAnswer,    // the empty answer: "mp3":"","bEval":false,"nativemp3":"","remotemp3":"","uScore":0.0,"uType":""
};

// How a page reads its test description.
struct TreeOptions {
  bool fractional_slot_seconds = false;  // recording times "h:m:s.fff" kept with their fraction
  bool sections = true;             // section nodes, section list and the item's section-qualified ids
  bool advice = true;               // the advice list and the requirement
  bool js_escaped_advice = true;    // the advice list's whole text put through JsEscape
  SlotForm slot_form = SlotForm::kEvalType;
  std::vector<std::string> slot_members;  // further texts of each recording, copied in this order
};

// The lists built from the element "xml" of a description, each compact UTF-8 JSON.
struct TaskTree {
  std::string nodes;      // [{"id":1,"pId":0,"name":..,"open":true,"canPlay":false}, section, items ...]
  std::string recordings; // [{"recId":"s.i.r","stime","etime","evalType","mp3":""}, ...]
  std::string sections;   // [{"secId","secName","secScore"}, ...]
  std::string items;      // [{"itemId":"s.i","itemScore"}, ...] in document order
  std::string advice;     // [{"level","proposals":[..]}] with XmlEscape on each text, then JsEscape
  std::string requirement;  // evaluation/requirement after JsEscape
  double total_score = 0;
};
TaskTree BuildTaskTree(const pugi::xml_node& xml, const TreeOptions& options = {});

// The package's "list.xml" (<app>/unit_zip_dl/<type>/<id>), when the unit_zip_dl folder exists and
// the file loads.
bool LoadUnitList(int unit_type, int unit_id, pugi::xml_document& doc);
// From the description's "xml": PLAY_BEEP, VIDEO_URL (full address) and OVERLAY_URL (relative), ""
// for an empty name; with `sheets` also ANSWER_URL and REPORT_URL, set only when named.
void SetListMedia(tmpl::html_template& page, const pugi::xml_node& xml, int unit_type, int unit_id, bool sheets);

// The page-data keys and reading of a test page built from its package's description.
struct TestListKeys {
  const char* nodes;       // JSON_ZNODES
  const char* recordings;  // JSON_MP3RECS
  const char* sections;    // JSON_SECTION, with REQUIREMENT and PROPOSAL; null for none
  const char* advice;      // PROPOSAL
  bool sheets;             // ANSWER_URL and REPORT_URL
  TreeOptions options;
};
// The test page's lists: with a description, its media, TOTAL_SCORE and (with sections) the section
// list, the requirement and the advice; the tree and the recordings always ("[]" without one).
void StoreTestLists(tmpl::html_template& page, int unit_type, int unit_id, const TestListKeys& keys);

}  // namespace kit
