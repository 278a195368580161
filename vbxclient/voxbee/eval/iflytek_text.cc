/*
 * Prepares the reference texts sent to the evaluation service and reads scores out of its XML
 * answers. Texts come from "list.xml", sentence files or a JSON file; list and JSON texts are
 * cleaned of hyphens and digits, and the text gets a "[word]" or "[content]" header, mostly by
 * whether it is a single word. On the answer side, Scored finds the category's element, and Number
 * and Converted turn its attributes into scores, with a rejected answer scoring 0. The readers
 * return false when the total is missing or a number they need is unreadable, so callers must
 * check the result before using the outputs.
 */
#include "vbxclient/voxbee/eval/iflytek_text.h"

#include <pugixml.hpp>
#include <rapidjson/document.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <regex>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/eval/trelv_text.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/util/text_normalize.h"
#include "vbxclient/voxbee/util/xml_util.h"

namespace iflytek {

namespace {

std::string Ansi(const wchar_t* wide) { return codepage::WideToAnsi(wide); }

std::string Marked(bool sentence, const std::string& text) {
  return (sentence ? "[content]\r\n" : "[word]\r\n") + text;
}

// The scored element of a category and its rejection flag, and the readers' rows.
enum class Category { kWord, kSentence, kChapter };

// When the path is absent the node is empty. Its attributes are then missing as well, which the
// readers notice as a missing total, so no separate check of the node is needed.
pugi::xml_node Scored(const pugi::xml_document& doc, Category c) {
  switch (c) {
    case Category::kWord: return doc.select_node("/xml_result/read_word/rec_paper/read_word").node();
    case Category::kSentence: return doc.select_node("/xml_result/read_sentence/rec_paper/read_chapter").node();
    case Category::kChapter: return doc.select_node("/xml_result/read_chapter/rec_paper/read_chapter").node();
  }
  return {};
}

bool Parse(const std::string& xml, pugi::xml_document& doc) {
  return doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
}

bool Rejected(const pugi::xml_node& n) { return n.attribute("is_rejected").as_bool(false); }

// An attribute's number in the C locale (pugixml's own reader follows the process locale): 0
// when the attribute is missing, nothing when its text is no finite number (a word, NaN, a
// number beyond float), so that no score is made of it.
std::optional<float> Number(const pugi::xml_attribute& a) {
  if (!a) return 0.0f;
  const std::string text = a.value();
  std::size_t end = 0;
  const double value = ParseDouble(text, &end);
  // A number followed by other characters, such as "4.5x", is refused because the parse stops
  // before the end. The FLT_MAX test has to come before the cast below, since converting a double
  // beyond float's range is undefined.
  if (text.empty() || end != text.size() || !std::isfinite(value) || std::fabs(value) > FLT_MAX)
    return std::nullopt;
  return static_cast<float>(value);
}

// The number is read before the rejection is applied, so unreadable text fails even in a rejected
// answer. A missing attribute counts as raw 0 here, which is why callers test for the total's
// presence themselves.
std::optional<float> Converted(const pugi::xml_attribute& a, bool rejected) {
  const std::optional<float> raw = Number(a);
  if (!raw) return std::nullopt;
  return rejected ? 0.0f : ConversionScore(*raw);
}

// Word scores "%.5f" of 0..1 joined by ","; then the total.
bool WordScores(const std::string& xml, Category c, bool reset, float& score, std::string& text) {
  pugi::xml_document doc;
  if (!Parse(xml, doc)) return false;
  if (reset) score = 0;
  const pugi::xml_node scored = Scored(doc, c);
  const bool rejected = Rejected(scored);
  // Scores are added to what the caller's text already holds, so several results can build one
  // list. With "0.80000" given, a word of raw 2.5 makes it "0.80000,0.50000". The copy keeps the
  // caller's text unchanged when a later number is unreadable.
  std::string words = text;
  for (pugi::xml_node sentence : scored.children("sentence")) {
    for (pugi::xml_node word : sentence.children("word")) {
      const pugi::xml_attribute total = word.attribute("total_score");
      if (!total) continue;
      const std::optional<float> raw = Number(total);
      if (!raw) return false;
      const std::string piece = FormatString("%.5f", rejected ? 0.0 : double(ConversionScoreEx(*raw, 1, 5)));
      words = words.empty() ? piece : words + "," + piece;
    }
  }
  const std::optional<float> total = Converted(scored.attribute("total_score"), rejected);
  if (!scored.attribute("total_score") || !total) return false;
  score = *total;
  text = words;
  return true;
}

bool BestScore(const std::string& xml, Category c, float& score, float& best) {
  pugi::xml_document doc;
  if (!Parse(xml, doc)) return false;
  score = 0;
  const pugi::xml_node scored = Scored(doc, c);
  const pugi::xml_attribute total = scored.attribute("total_score");
  const bool rejected = Rejected(scored);
  const std::optional<float> converted = Converted(total, rejected);
  if (!total || !converted) return false;
  score = *converted;
  best = 0;
  for (pugi::xml_node sentence : scored.children("sentence")) {
    const pugi::xml_attribute t = sentence.attribute("total_score");
    const std::optional<float> raw = Number(t);
    if (!raw) return false;
    const float value = ConversionScore(*raw);
    // A sentence without a total reads as 0 and is passed over. The rejection is applied after the
    // loop, so unreadable sentence totals still fail a rejected answer.
    if (t && value > best) best = value;
  }
  if (rejected) best = 0;
  return true;
}

}  // namespace

// One run of ASCII letters with optional white space around it: "apple " is a word, while "don't",
// "ice cream", "7" and an empty text are not.
bool IsOneWord(const std::string& text) {
  static const std::regex word("((\\s)*)(([A-Za-z]+))((\\s)*)", std::regex::ECMAScript);
  return std::regex_match(text, word);
}

bool GetWordText(const path::FsPath& sentenceFile, int index, bool& sentence, std::string& text) {
  if (!eval::EnsureLocalEngine()) return false;
  const std::string found = eval::SentenceFileText(sentenceFile, index);
  if (found.empty()) return false;
  sentence = !IsOneWord(found);
  text = Marked(sentence, found);
  return true;
}

// Visits the items in document order until visit returns false. The answer is false only when the
// list could not be loaded; an empty list or an early stop still gives true.
bool VisitListItems(const path::FsPath& listXml, const ListItemOptions& options,
                    const std::function<bool(int id, const std::string& text, bool last)>& visit) {
  pugi::xml_document doc;
  if (listXml.empty() || !LoadXmlFile(listXml, doc)) return false;
  auto clean = [&](const std::string& raw) {
    // The order matters. JoinHyphenWords first turns full-width colons into ":", which the label
    // pattern needs, and spelling out the digits lets a numbered label match: "Speaker 1: Hi"
    // becomes "Speaker  one : Hi" and then "Hi".
    std::string c = SpellOutNumbers(JoinHyphenWords(raw));
    return options.stripLabels ? StripSpeakerLabel(c) : c;
  };
  for (pugi::xml_node item = doc.child("xml").child("items").child("item"); item;) {
    const pugi::xml_node next = item.next_sibling("item");
    const bool last = !next;
    const int id = item.child("itemId").text().as_int(0);
    std::string c = codepage::Utf8ToAnsi(item.child("content").text().as_string());
    if (options.templateText && item.child("tpl_dat")) {
      const std::string t = Trim(codepage::Utf8ToAnsi(item.child("tpl_dat").text().as_string()));
      if (!t.empty()) c = t;
    }
    // Moves on before the continue below, which would otherwise meet the same item again. When the
    // final item is dropped there, no visit is told that it is the last.
    item = next;
    if (options.dropFinalEmpty && last && (c.empty() || c == "aa")) continue;
    if (options.paragraphs) {
      std::string joined;
      // Each paragraph is cleaned on its own because a speaker label is only recognised at the
      // start of a text. The paragraph "Tom: Hi" gives "Hi" and a line break.
      for (const std::string& piece : SplitString(c, "</p>", true)) joined += clean(ReplaceString(piece, "<p>", "", true)) + "\r\n";
      c = joined;
    } else {
      c = clean(c);
    }
    if (!visit(id, c, last)) break;
  }
  return true;
}

bool GetListXmlText(const path::FsPath& listXml, int itemId, bool& sentence, std::string& text) {
  bool flag = false, found = false;
  std::string joined, chosen;
  if (!VisitListItems(listXml, {}, [&](int id, const std::string& c, bool) {
        // Without a match the flag left over is the last item's, and it picks the header for the
        // whole joined list. With a match the visit stops there, so the flag belongs to the chosen
        // item.
        flag = !IsOneWord(c);
        joined += "\r\n" + c;
        if (id != itemId) return true;
        found = true;
        chosen = c;
        return false;
      }))
    return false;
  sentence = flag;
  text = found ? Marked(flag, chosen) : (flag ? "[content]" : "[word]") + joined;
  return true;
}

bool GetPlusListXmlText(const path::FsPath& listXml, int unitType, int itemId, std::string& text) {
  std::string whole = "[content]", chosen;
  bool found = false;
  const ListItemOptions options{.templateText = true, .dropFinalEmpty = true, .paragraphs = unitType == 13,
                                .stripLabels = true};
  if (!VisitListItems(listXml, options, [&](int id, const std::string& c, bool last) {
        whole += "\r\n" + c;
        // The last item stands for the whole list, so asking for it does not select it alone. If
        // the final item was dropped as empty, its id is not found, and the result is again the
        // whole text.
        if (id != itemId || last) return true;
        found = true;
        chosen = "[content]\r\n" + c;
        return false;
      }))
    return false;
  text = found ? chosen : whole;
  return true;
}

bool GetActivityWordText(const path::FsPath& listXml, const path::FsPath& sentenceFile, int itemId, bool& sentence,
                         std::string& text) {
  if (!eval::EnsureLocalEngine()) return false;
  std::vector<int> ids;
  VisitListItems(listXml, {}, [&](int id, const std::string&, bool) {
    ids.push_back(id);
    return true;
  });
  // An unreadable list leaves ids empty, and the item's own sentence is then used.
  const bool lastItem = !ids.empty() && ids.back() == itemId;
  std::string found;
  if (lastItem) {
    // The last item again stands for all of them. The ", " after each text means the joined text
    // is never a single word, so it gets the "[content]" header even for a list of one item.
    for (const std::string& t : eval::SentenceFileTexts(sentenceFile, ids)) found += t + ", ";
  } else {
    found = eval::SentenceFileText(sentenceFile, itemId);
  }
  if (found.empty()) return false;
  sentence = !IsOneWord(found);
  text = Marked(sentence, found);
  return true;
}

// There is no failure result: an unreadable file gives the bare "[content]". Each entry ends in a
// space and no line break follows the header, so "Hi" and "Bye" give "[content]Hi Bye ".
std::string DataJsonIseText(const path::FsPath& dataJson) {
  std::string text = "[content]";
  rapidjson::Document d;
  if (!ParseJsonFile(dataJson, d) || !d.IsObject()) return text;
  auto list = d.FindMember("detailList");
  if (list == d.MemberEnd() || !list->value.IsArray()) return text;
  for (const auto& e : list->value.GetArray()) {
    if (!e.IsObject()) continue;
    auto content = e.FindMember("content");
    if (content == e.MemberEnd() || !content->value.IsString() || content->value.GetStringLength() == 0) continue;
    const std::string c = StripSpeakerLabel(SpellOutNumbers(JoinHyphenWords(codepage::Utf8ToAnsi(content->value.GetString()))));
    text += c;
    if (c.empty() || c.back() != ' ') text += ' ';
  }
  return text;
}

std::string StripSpeakerLabel(const std::string& text) {
  if (text.find(':') == std::string::npos) return text;
  // Takes off one to three leading words up to a colon, whatever they are: "Mr Tom Lee: Hi"
  // becomes "Hi". Four words before the colon do not match, and the text stays whole.
  static const std::regex label("^([ ]*)(([A-Z]?)([A-Za-z']+)([ ]*)){1,3}([:]{1})([ ]*)", std::regex::ECMAScript);
  return std::regex_replace(text, label, "", std::regex_constants::format_first_only);
}

// Does more than its name says: brackets, tabs and ellipses are removed and full-width punctuation
// becomes ASCII before a hyphen between letters or digits turns into a space, as in "well-known"
// to "well known".
std::string JoinHyphenWords(std::string text) {
  static const std::vector<std::pair<std::string, std::string>> steps = {
      {"(", ""},           {")", ""},           {"[", ""},           {"]", ""},           {Ansi(L"，"), ","},
      {Ansi(L"。"), "."},  {Ansi(L"？"), "?"},  {Ansi(L"！"), "!"},  {Ansi(L"…"), ""},    {Ansi(L"："), ":"},
      {Ansi(L"‘"), "'"},   {Ansi(L"’"), "'"},   {Ansi(L"“"), "\""}, {Ansi(L"”"), "\""}, {"\t", ""}};
  for (const auto& [from, to] : steps) text = ReplaceString(text, from, to, true);
  static const std::regex hyphen("\\b([A-Za-z0-9]+)([-]{1})([A-Za-z0-9]+)\\b", std::regex::ECMAScript);
  std::string joined = std::regex_replace(text, hyphen, "$1 $3");
  return joined.empty() ? text : joined;
}

std::string SpellOutNumbers(std::string text) {
  static const std::regex number("\\d+((\\.\\d+)|(\\:\\d+))?", std::regex::ECMAScript);
  // The matches are taken from an unchanged copy, because the iterator refers to its string while
  // text is rewritten in the loop.
  const std::string entry = text;
  for (std::sregex_iterator it(entry.begin(), entry.end(), number), end; it != end; ++it) {
    const std::string match = it->str();
    std::string words;
    // The pattern allows one ":" or "." part at most, so a single separator is enough. "7:30" is
    // split into 7 and 30, each converted and put after a space; a plain number gets a space on
    // both sides.
    const char* separator = match.find(':') != std::string::npos ? ":" : match.find('.') != std::string::npos ? "." : nullptr;
    if (separator) {
      for (const std::string& piece : SplitString(match, separator, true)) words += " " + NumberTextToWords(piece);
    } else {
      words = " " + NumberTextToWords(match) + " ";
    }
    text = ReplaceString(text, match, words, false);
  }
  return text;
}

float ConversionScoreEx(float raw, float full, int decimals) {
  const double v = double(raw) / 5 * full;
  const double p = std::pow(10.0, decimals);
  // Rounds half away from zero at the wanted decimals. Raw 3.456 with full 100 and one decimal
  // gives 69.12, then 691, then 69.1.
  const double r = v * p > 0 ? std::floor(v * p + 0.5) : std::ceil(v * p - 0.5);
  // Beyond int32 the score is outside 0..full anyway; it is not cast.
  const float result = std::fabs(r) < 2147483647.0 ? static_cast<float>(static_cast<int32_t>(r) / p) : -1.0f;
  // The range is tested after rounding: with full 100 and no decimals, raw 5.01 gives 100.2,
  // rounds to 100 and passes, while raw 5.2 gives 104 and ends as 0. A NaN fails the int32 test
  // above, becomes -1 and ends as 0 too.
  if (result < 0 || result > full) {
    VBX_LOG("%s", FormatString(Ansi(L"测评分数异常，原始分数%f, 转换分数%f").c_str(), double(raw), double(result)).c_str());
    return 0;
  }
  return result;
}

bool ParseReadWordResult(const std::string& xml, float& score, std::vector<float>& scores) {
  pugi::xml_document doc;
  if (!Parse(xml, doc)) return false;
  score = 0;
  const pugi::xml_node scored = Scored(doc, Category::kWord);
  const pugi::xml_attribute total = scored.attribute("total_score");
  const bool rejected = Rejected(scored);
  const std::optional<float> converted = Converted(total, rejected);
  if (!total || !converted) return false;
  // Scores are collected aside and appended only when all of them were readable, so a failure adds
  // nothing to the caller's list. The score has already been set to 0 by then.
  std::vector<float> read;
  for (pugi::xml_node sentence : scored.children("sentence"))
    for (pugi::xml_node word : sentence.children("word"))
      if (const pugi::xml_attribute t = word.attribute("total_score")) {
        const std::optional<float> value = Converted(t, rejected);
        if (!value) return false;
        read.push_back(*value);
      }
  score = *converted;
  scores.insert(scores.end(), read.begin(), read.end());
  return true;
}

bool ParseReadSentenceResult(const std::string& xml, float& score, std::vector<float>& scores) {
  pugi::xml_document doc;
  if (!Parse(xml, doc)) return false;
  const pugi::xml_node scored = Scored(doc, Category::kSentence);
  const pugi::xml_attribute total = scored.attribute("total_score");
  const bool rejected = Rejected(scored);
  const std::optional<float> converted = Converted(total, rejected);
  if (!total || !converted) return false;
  std::vector<float> read;
  for (pugi::xml_node sentence : scored.children("sentence")) {
    // A sentence without a total still gets an entry, made from raw 0, so the list keeps one score
    // per sentence. The word reader skips such words instead.
    const std::optional<float> value = Converted(sentence.attribute("total_score"), rejected);
    if (!value) return false;
    read.push_back(*value);
  }
  score = *converted;
  scores.insert(scores.end(), read.begin(), read.end());
  return true;
}

// On failure the caller's score stays as it was, whereas the chapter reader below sets it to 0
// once the XML has parsed.
bool ParseReadSentenceWordScores(const std::string& xml, float& score, std::string& text) {
  return WordScores(xml, Category::kSentence, false, score, text);
}
bool ParseReadChapterWordScores(const std::string& xml, float& score, std::string& text) {
  return WordScores(xml, Category::kChapter, true, score, text);
}
bool ParseReadSentenceBestScore(const std::string& xml, float& score, float& best) {
  return BestScore(xml, Category::kSentence, score, best);
}
bool ParseReadChapterBestScore(const std::string& xml, float& score, float& best) {
  return BestScore(xml, Category::kChapter, score, best);
}

}  // namespace iflytek
