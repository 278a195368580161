/*
 * Prepares reference texts for scoring and reads small pieces out of result JSON and package
 * files. The four cleaners share one routine that tests a text for trigger marks and then runs an
 * ordered table of replacements, with tables built once on first use. The JSON readers chain
 * lookups that pass a null along, so a missing member ends as an empty text or a 0 instead of a
 * failure. The sentence-file readers borrow the local engine, whose loaded sentences are shared
 * state, and hold its scoring lock from load to clear.
 */
#include "vbxclient/voxbee/eval/trelv_text.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <regex>
#include <pugixml.hpp>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/eval/localengine/local_engine.h"
#include "vbxclient/voxbee/eval/localengine/scoring_lock.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/number_cast.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/util/xml_util.h"

namespace eval {

namespace {

struct Step {
  std::string from;
  std::string to;
};

std::string Ansi(const wchar_t* wide) { return codepage::WideToAnsi(wide); }

// Triggers, then replacements in order; the text is left alone when no trigger is present
// (no triggers: the steps' marks are the triggers).
std::string Clean(const std::string& text, const std::vector<std::string>& triggers, const std::vector<Step>& steps) {
  // Triggers and steps differ on purpose of the caller's list: a single "-" is a step but no
  // common trigger. CleanRefText leaves "well-known" as it is, yet turns "well-known." into "well
  // known ", because the full stop sets off all steps. CleanRefTextA, which passes no triggers,
  // changes both.
  bool any = false;
  for (const std::string& t : triggers) any = any || text.find(t) != std::string::npos;
  if (triggers.empty())
    for (const Step& st : steps) any = any || text.find(st.from) != std::string::npos;
  if (!any) return text;
  std::string out = text;
  // Each step works on the output of the one before it, so the order of a table is part of its
  // meaning.
  for (const Step& s : steps) out = ReplaceString(out, s.from, s.to, true);
  return out;
}

const std::vector<std::string>& CommonTriggers() {
  static const std::vector<std::string> k = {
      "\"", "W:", "M:", "--", "\t", "\n", "\b", "\f", "\r", Ansi(L"："), Ansi(L"￥"), "(", ")", "[", "]",
      Ansi(L"…"), Ansi(L"‘"), Ansi(L"’"), Ansi(L"“"), Ansi(L"”"), Ansi(L"—")};
  return k;
}

// The steps both cleaners share after their punctuation: speaker marks to the end.
std::vector<Step> CommonTail() {
  // Line breaks and tabs are deleted, not turned into blanks, so "one\ntwo" becomes "onetwo"; a
  // caller that needs the words apart must replace them first. The yen sign becomes a word: "￥5"
  // reads "yuan 5".
  return {{"M:", ""},  {"W:", ""},  {"-", " "},  {"\t", ""},  {"\n", ""},  {"\b", ""},  {"\f", ""},
          {"\r", ""},  {Ansi(L"："), ":"},       {Ansi(L"￥"), "yuan "},   {"(", ""},   {")", ""},
          {"[", ""},   {"]", ""},   {Ansi(L"…"), ""},   {Ansi(L"‘"), ""},   {Ansi(L"’"), ""},
          {Ansi(L"“"), ""},         {Ansi(L"”"), ""},   {Ansi(L"—"), " "}};
}

const std::vector<Step>& SentenceSteps() {
  static const std::vector<Step> steps = [] {
    // Punctuation becomes a blank and blanks are not merged afterwards: "Hello, world!" ends as
    // "Hello  world " with two blanks inside and one at the end.
    std::vector<Step> s = {{",", " "},          {"!", " "},          {"?", " "},          {".", " "},
                           {Ansi(L"，"), " "}, {Ansi(L"。"), " "}, {Ansi(L"？"), " "}, {Ansi(L"！"), " "},
                           {"\"", " "}};
    for (auto& t : CommonTail()) s.push_back(t);
    return s;
  }();
  return steps;
}

const std::vector<Step>& ParagraphSteps() {
  static const std::vector<Step> steps = [] {
    // Of the full-width sentence marks just the question and exclamation marks are converted; the
    // full-width comma and full stop pass through. Quotes vanish here, where the sentence table
    // puts a blank.
    std::vector<Step> s = {{Ansi(L"？"), "?"}, {Ansi(L"！"), "!"}, {"\"", ""}};
    for (auto& t : CommonTail()) s.push_back(t);
    return s;
  }();
  return steps;
}

}  // namespace

std::string CleanRefText(const std::string& text) {
  static const std::vector<std::string> triggers = [] {
    std::vector<std::string> t = {",", "!", "?", ".", Ansi(L"，"), Ansi(L"。"), Ansi(L"？"), Ansi(L"！")};
    for (const auto& c : CommonTriggers()) t.push_back(c);
    return t;
  }();
  return Clean(text, triggers, SentenceSteps());
}

std::string CleanRefTextEx(const std::string& text) {
  static const std::vector<std::string> triggers = [] {
    std::vector<std::string> t = {Ansi(L"？"), Ansi(L"！")};
    for (const auto& c : CommonTriggers()) t.push_back(c);
    return t;
  }();
  return Clean(text, triggers, ParagraphSteps());
}

std::string CleanRefTextA(const std::string& text) { return Clean(text, {}, SentenceSteps()); }
std::string CleanRefTextExA(const std::string& text) { return Clean(text, {}, ParagraphSteps()); }

std::string StripSpeakerLabel(const std::string& text) {
  if (text.find(':') == std::string::npos) return text;
  // A label word is one capital followed by at least one small letter or apostrophe. "Mr Smith:
  // Hello" becomes "Hello", while "W: Hello" stays. The match is tied to the start, so "Tom: At
  // 5:30" keeps the colon of the time.
  static const std::regex label("^([ ]*)(([A-Z]{1})([a-z']+)([ ]*)){1,2}([:]{1})([ ]*)", std::regex::ECMAScript);
  return std::regex_replace(text, label, "", std::regex_constants::format_first_only);
}

namespace {

// Accepting null and non-objects lets calls be nested without checks between them. The returned
// pointer leads into the document and is valid only while that document lives.
const rapidjson::Value* Member(const rapidjson::Value* v, const char* name) {
  if (v == nullptr || !v->IsObject()) return nullptr;
  auto it = v->FindMember(name);
  return it == v->MemberEnd() ? nullptr : &it->value;
}

std::string TextOf(const rapidjson::Value* v) { return v && v->IsString() ? v->GetString() : ""; }

int IntOf(const rapidjson::Value* v) {
  // A missing or non-numeric value counts as 0, and so does a number that CutToInteger cannot turn
  // into an int.
  if (v == nullptr || !v->IsNumber()) return 0;
  return v->IsInt() ? v->GetInt() : CutToInteger<int>(v->GetDouble()).value_or(0);
}

const rapidjson::Value* NonEmptyArray(const rapidjson::Value* v) {
  // Callers index element 0 of the result directly, so an empty array has to come back as null.
  return v && v->IsArray() && !v->Empty() ? v : nullptr;
}

}  // namespace

std::string GetRecordId(const std::string& json) {
  rapidjson::Document d;
  return ParseJson(json, d) ? TextOf(Member(&d, "recordId")) : "";
}

std::string GetRequestCoreType(const std::string& json) {
  rapidjson::Document d;
  return ParseJson(json, d) ? TextOf(Member(Member(Member(&d, "params"), "request"), "coreType")) : "";
}

std::string CompactEngineResult(const std::string& json) {
  rapidjson::Document d;
  if (!ParseJson(json, d) || !d.IsObject()) return {};
  // The core type decides where the scored items sit in "result". An object with a core type not
  // handled below still gives "[]", not an empty text.
  const std::string core = TextOf(Member(Member(Member(&d, "params"), "request"), "coreType"));
  const rapidjson::Value* result = Member(&d, "result");
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> w(out);
  w.StartArray();
  auto add = [&w](int s, const std::string& text) {
    w.StartObject();
    w.Key("s");
    w.Int(s);
    w.Key("w");
    w.String(text.c_str(), rapidjson::SizeType(text.size()));
    w.EndObject();
  };
  // (list of entries, the member holding an entry's score object or null, the text member)
  auto each = [&](const rapidjson::Value* list, const char* scores, const char* textName) {
    if (list == nullptr || !list->IsArray()) return;
    for (const auto& e : list->GetArray()) {
      // Sentence words keep their score in a nested "scores" object, phonics and open details in
      // the entry itself. An entry without a score is written with 0, so its text is not lost.
      const rapidjson::Value* holder = scores ? Member(&e, scores) : &e;
      add(IntOf(Member(holder, "overall")), TextOf(Member(&e, textName)));
    }
  };
  if (core == "word.eval.pro") {
    // Just the first word is expanded into its phonics, as just the first sentence is for an open
    // answer.
    if (const rapidjson::Value* words = NonEmptyArray(Member(result, "words")))
      each(Member(&(*words)[0], "phonics"), nullptr, "spell");
  } else if (core == "sent.eval.pro") {
    each(Member(result, "words"), "scores", "word");
  } else if (core == "open.eval") {
    if (const rapidjson::Value* sentences = NonEmptyArray(Member(result, "sentences")))
      each(Member(&(*sentences)[0], "details"), nullptr, "word");
  }
  w.EndArray();
  return out.GetString();
}

std::string ListItemContent(const path::FsPath& listXml, int itemId, bool templateFirst) {
  pugi::xml_document doc;
  if (!LoadXmlFile(listXml, doc)) return {};
  for (pugi::xml_node item : doc.child("xml").child("items").children("item")) {
    // The first item with the id ends the search. An item without "itemId" reads as 0 and so
    // matches the id 0.
    if (item.child("itemId").text().as_int() != itemId) continue;
    const std::string tpl = templateFirst ? item.child("tpl_dat").text().get() : "";
    return codepage::Utf8ToAnsi(tpl.empty() ? item.child("content").text().get() : tpl);
  }
  return {};
}

namespace {

// The "detailList" array of a "data.json" file, null when the file or the member is missing.
const rapidjson::Value* DetailList(const path::FsPath& dataJson, rapidjson::Document& d) {
  const rapidjson::Value* list = ParseJsonFile(dataJson, d) ? Member(&d, "detailList") : nullptr;
  return list && list->IsArray() ? list : nullptr;
}

}  // namespace

std::string DataJsonText(const path::FsPath& dataJson, bool emptyAddsSpace) {
  rapidjson::Document d;
  const rapidjson::Value* list = DetailList(dataJson, d);
  if (list == nullptr) return {};
  std::string text;
  for (const auto& e : list->GetArray()) {
    const std::string content = codepage::Utf8ToAnsi(TextOf(Member(&e, "content")));
    if (content.empty() && !emptyAddsSpace) continue;
    text += content;
    // With contents "Hi", "" and "Bye " the result is "Hi  Bye " when empty ones add a space, else
    // "Hi Bye ". The test for empty comes first because back() needs at least one character.
    if (content.empty() || content.back() != ' ') text += ' ';
  }
  return text;
}

std::string DataJsonLine(const path::FsPath& dataJson, int senId, const char* textMember) {
  rapidjson::Document d;
  const rapidjson::Value* list = DetailList(dataJson, d);
  std::string text;
  if (list == nullptr) return text;
  for (const auto& e : list->GetArray()) {
    const rapidjson::Value* id = Member(&e, "senId");
    // The loop runs on after a match, so a later element with the same id replaces the text, even
    // with an empty one.
    if (id && id->IsInt() && id->GetInt() == senId) text = codepage::Utf8ToAnsi(TextOf(Member(&e, textMember)));
  }
  return text;
}

std::string SentenceFileText(const path::FsPath& sentenceFile, int index) {
  // The result has one element per index even when the file name is empty, so front() is valid.
  return SentenceFileTexts(sentenceFile, {index}).front();
}

std::vector<std::string> SentenceFileTexts(const path::FsPath& sentenceFile, const std::vector<int>& indices) {
  std::vector<std::string> out(indices.size());
  if (sentenceFile.empty()) return out;
  // Loading, reading and clearing form one unit: another user of the engine in between could swap
  // or clear the loaded sentences.
  localengine::ScoringLock lock;
  // The engine takes its paths as GBK text.
  ZeFESpeechEval_loadSents(path::FromFs(sentenceFile).c_str());
  for (size_t i = 0; i < indices.size(); ++i) {
    const char* text = ZeFESpeechEval_getSentText(indices[i]);
    // The text is copied before the sentences are cleared, so nothing returned depends on the
    // engine's buffers.
    out[i] = text ? text : "";
  }
  ZeFESpeechEval_clearSents();
  return out;
}

}  // namespace eval
