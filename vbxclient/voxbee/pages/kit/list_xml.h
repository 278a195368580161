// Unit package descriptions ("list.xml", "data.xml", "question.xml"): loaded with pugixml's default
// options, the encoding detected from the file; texts come out as UTF-8. A missing element reads
// as "" or 0. The tree builder turns a test description (sections, items, recordings, advice)
// into the page-data lists of the test pages.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <vector>

namespace kit {

// False when the file cannot be read or is not well-formed.
bool LoadXml(const std::string& path, pugi::xml_document& doc);

// The child element's text or CDATA; "" when absent.
std::string XmlText(const pugi::xml_node& parent, const char* child);
// The child's leading integer / number; 0 when absent.
int XmlInt(const pugi::xml_node& parent, const char* child);
double XmlDouble(const pugi::xml_node& parent, const char* child);
// True when the child's text begins with 1, t, T, y or Y.
bool XmlFlag(const pugi::xml_node& parent, const char* child);

// How a page reads its test description.
struct TreeOptions {
  bool fractional_seconds = false;  // "h:m:s.fff" kept with its fraction; else whole seconds
  bool sections = true;             // section nodes, section list and the item's section-qualified ids
  bool advice = true;               // the advice list and the requirement
  std::vector<std::string> slot_members;  // further texts of each recording, copied in this order
};

// The lists built from the element "xml" of a description, each compact UTF-8 JSON.
struct TaskTree {
  std::string nodes;      // [{"id":1,"pId":0,"name":..,"open":true,"canPlay":false}, section, items ...]
  std::string recordings; // [{"recId":"s.i.r","stime","etime","evalType","mp3":""}, ...]
  std::string sections;   // [{"secId","secName","secScore"}, ...]
  std::string advice;     // [{"level","proposals":[..]}] with XmlEscape on each text, then JsEscape
  std::string requirement;  // evaluation/requirement after JsEscape
  double total_score = 0;
};
TaskTree BuildTaskTree(const pugi::xml_node& xml, const TreeOptions& options = {});

}  // namespace kit
