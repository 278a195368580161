#include "vbxclient/voxbee/pages/unit_content.h"

#include <optional>
#include <pugixml.hpp>
#include <regex>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/pages/kit/unit_location.h"
#include "vbxclient/voxbee/pages/tmpl/html_template.h"
#include "vbxclient/voxbee/util/log_helper.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/util/xml_util.h"

namespace {

template <class Ch>
using Text = std::basic_string<Ch>;

template <class Ch>
Text<Ch> Lit(const char* ascii) {
  return Text<Ch>(ascii, ascii + std::char_traits<char>::length(ascii));
}

template <class Ch>
std::vector<Text<Ch>> Words(const Text<Ch>& text) {
  std::vector<Text<Ch>> out;
  for (auto& piece : SplitString(std::basic_string_view<Ch>(text), Lit<Ch>(" "), false)) out.push_back(piece);
  return out;
}

template <class Ch>
Text<Ch> WordSpan(size_t count, const Text<Ch>& text) {
  return Lit<Ch>("<span dcn=\"") + Lit<Ch>(std::to_string(count).c_str()) +
         Lit<Ch>("\" class=\"fmt_txt fmt_normal\">") + text + Lit<Ch>("</span>");
}

template <class Ch>
Text<Ch> PrefixSpan(const Text<Ch>& text) {
  return Lit<Ch>("<span class=\"fmt_prefix\">") + text + Lit<Ch>("</span>");
}

// The label before the first ":" as a prefix span, the ":", then the rest as plain text.
template <class Ch>
Text<Ch> Labelled(const Text<Ch>& text, size_t colon, bool trim_label) {
  Text<Ch> label = text.substr(0, colon);
  if (trim_label) label = Trim(label);
  return PrefixSpan(label) + Ch(':') + text.substr(colon + 1);
}

// The formatter of both widths; narrow (exact = false) differs as its comments say.
template <class Ch>
Text<Ch> Format(const Text<Ch>& d, const Text<Ch>& pd, const Text<Ch>& r, const Text<Ch>& pr, bool narrow) {
  using Regex = std::basic_regex<Ch>;
  using Match = std::match_results<typename Text<Ch>::const_iterator>;
  if (d.empty() || r.empty()) return {};
  const bool patterns = !pd.empty() || !pr.empty();
  std::vector<Text<Ch>> sentence_words, display_groups;
  std::vector<size_t> group_counts;
  Text<Ch> search;
  Text<Ch> d_search = d;  // the display text the pattern is searched in
  if (!patterns) {
    sentence_words = Words<Ch>(ToUpperAscii(r));
    search = ToUpperAscii(d);
  } else {
    Text<Ch> s = r;
    size_t g_sentence = 0;
    Match m;
    if (!pr.empty() && std::regex_search(r, m, Regex(pr, std::regex::ECMAScript))) {
      g_sentence = m.size();
      if (m.size() > 1) {
        s.clear();
        size_t prev = 0;
        for (size_t i = 1; i < m.size(); ++i) {
          size_t start = m[i].matched ? size_t(m.position(i)) : prev;
          if (start > prev) s += ToUpperAscii(r.substr(prev, start - prev));
          s += Lit<Ch>("aaa");
          group_counts.push_back(Words<Ch>(m[i].str()).size());
          if (m[i].matched) prev = std::max(prev, start + size_t(m.length(i)));
        }
        s += ToUpperAscii(r.substr(prev));
      }
    }
    Text<Ch> pd_search = pd;
    if (narrow) {
      for (Ch& c : pd_search) if (c == Ch('$')) c = Ch('@');
      for (Ch& c : d_search) if (c == Ch('$')) c = Ch('@');
    }
    size_t g_display = 0;
    if (!pd_search.empty() && std::regex_search(d_search, m, Regex(pd_search, std::regex::ECMAScript))) {
      g_display = m.size();
      for (size_t i = 1; i < m.size(); ++i) display_groups.push_back(ToUpperAscii(m[i].str()));
    }
    if (g_display != g_sentence) return {};
    search = ToUpperAscii(d_search);
    sentence_words = Words<Ch>(s);
  }

  Text<Ch> out;
  bool aligned = true;
  for (auto w = sentence_words.rbegin(); w != sentence_words.rend(); ++w) {
    Text<Ch> word = *w;
    size_t count = 1;
    if (patterns && word == Lit<Ch>("aaa")) {
      if (display_groups.empty() || group_counts.empty()) {
        aligned = false;
        break;
      }
      word = display_groups.back();
      count = group_counts.back();
      display_groups.pop_back();
      group_counts.pop_back();
    }
    size_t p = search.rfind(word);
    if (p == Text<Ch>::npos) {
      aligned = false;
      break;
    }
    size_t tail = search.size() - p;
    search.resize(p);
    if (tail > word.size()) out = d.substr(p + word.size(), tail - word.size()) + out;
    out = WordSpan<Ch>(count, d.substr(p, word.size())) + out;
  }
  if (aligned) {
    if (Trim(Text<Ch>(search)).empty()) return out;
    Text<Ch> prefix = d.substr(0, search.size());
    if (narrow) prefix = Trim(prefix);
    size_t colon = prefix.find(Ch(':'));
    return (colon == Text<Ch>::npos ? PrefixSpan(prefix) : Labelled(prefix, colon, narrow)) + out;
  }
  if (narrow && !patterns) return {};
  size_t colon = d.find(Ch(':'));
  return colon == Text<Ch>::npos ? Text<Ch>() : Labelled(d, colon, false);
}

// One "item" of a list.
struct Item {
  int id = 0;
  std::string content, block, display_pattern, sentence_pattern;
};

Item ReadItem(const pugi::xml_node& node) {
  Item item;
  item.id = node.child("itemId").text().as_int(0);
  item.content = node.child("content").text().get();
  item.block = node.child("isblock").text().get();
  pugi::xml_node cnt = node.child("tpl_cnt"), dat = node.child("tpl_dat");
  if (cnt && dat) {
    item.display_pattern = cnt.text().get();
    item.sentence_pattern = dat.text().get();
  }
  return item;
}

// A file name relative to the unit folder that does not climb out of it.
bool StaysInside(const std::string& relative) {
  if (relative.empty() || relative.front() == '/' || relative.front() == '\\') return false;
  for (const std::string& part : SplitString(path::Native(relative), "/", false))
    if (part == "..") return false;
  return true;
}

path::FsPath UnitFolder(const path::FsPath& app_folder, int unit_type, int unit_id) {
  return path::Join(app_folder, {"unit_zip_dl", std::to_string(unit_type), std::to_string(unit_id)});
}

std::optional<path::FsPath> ActivityFolder(const path::FsPath& app_folder, const std::string& activity_unit_id) {
  if (!kit::IsPlainName(activity_unit_id)) return std::nullopt;
  return path::Join(app_folder, {"unit_zip_dl", "AcitivityRes", activity_unit_id});
}

// The sentence file goes to the reader as GBK text, the form the engine takes.
std::string Spans(const path::FsPath& folder, const pugi::xml_node& root, const Item& item,
                  const SentenceReader& sentences) {
  std::string data = root.child("data").text().get();
  std::string sentence;
  if (sentences && StaysInside(data))
    sentence = sentences(path::FromFs(path::Join(folder, codepage::Utf8ToAnsi(data))), item.id);
  return FormatTextToSpans(item.content, item.display_pattern, sentence, item.sentence_pattern);
}

std::string ContentHtml(const path::FsPath& template_path, const path::FsPath& folder,
                        const SentenceReader& sentences) {
  if (template_path.empty()) return {};
  pugi::xml_document doc;
  if (!LoadXmlFile(path::Join(folder, "list.xml"), doc)) return {};
  pugi::xml_node root = doc.child("xml");
  try {
    tmpl::html_template page(template_path);
    tmpl::loop rows;
    // Every item gives a row, the last one included.
    for (pugi::xml_node node : root.child("items").children("item")) {
      Item item = ReadItem(node);
      std::string spans = Spans(folder, root, item, sentences);
      tmpl::row row;
      row["CLAUSE_ID"] = item.id;
      row["CLAUSE_CONTENT"] = spans.empty() ? item.content : spans;
      row["CLAUSE_BREAK"] = item.block == "Y" ? "<br/>" : "";
      rows.push_back(std::move(row));
    }
    page["CLAUSE_INFO"] = std::move(rows);
    return page.process();
  } catch (const std::exception& e) {
    VBX_LOG("unit page %s: %s", path::FromFs(template_path).c_str(), e.what());
  } catch (const char* e) {
    VBX_LOG("unit page %s: %s", path::FromFs(template_path).c_str(), e ? e : "");
  }
  return {};
}

std::string ItemSpans(const path::FsPath& folder, int item_id, const SentenceReader& sentences) {
  pugi::xml_document doc;
  if (!LoadXmlFile(path::Join(folder, "list.xml"), doc)) return {};
  pugi::xml_node root = doc.child("xml");
  for (pugi::xml_node node : root.child("items").children("item")) {
    Item item = ReadItem(node);
    if (item.id == item_id) return Spans(folder, root, item, sentences);
  }
  return {};
}

}  // namespace

std::string FormatTextToSpans(const std::string& display, const std::string& display_pattern,
                              const std::string& sentence, const std::string& sentence_pattern) {
  try {
    return Format<char>(display, display_pattern, sentence, sentence_pattern, true);
  } catch (const std::regex_error& e) {
    VBX_LOG("pattern is no regular expression: %s", e.what());
    return {};
  }
}

std::wstring FormatTextToSpansEx(const std::wstring& display, const std::wstring& display_pattern,
                                 const std::wstring& sentence, const std::wstring& sentence_pattern) {
  try {
    return Format<wchar_t>(display, display_pattern, sentence, sentence_pattern, false);
  } catch (const std::regex_error& e) {
    VBX_LOG("pattern is no regular expression: %s", e.what());
    return {};
  }
}

std::string GetUnitContentHtml(const path::FsPath& template_path, const path::FsPath& app_folder, int unit_id,
                               int unit_type, const SentenceReader& sentences) {
  if (unit_type != 1) return {};
  return ContentHtml(template_path, UnitFolder(app_folder, unit_type, unit_id), sentences);
}

std::string GetActivityUnitContentHtml(const path::FsPath& template_path, const path::FsPath& app_folder,
                                       const std::string& activity_unit_id, const SentenceReader& sentences) {
  auto folder = ActivityFolder(app_folder, activity_unit_id);
  return folder ? ContentHtml(template_path, *folder, sentences) : std::string();
}

std::string GetUnitItemSpansHtml(const path::FsPath& app_folder, int unit_id, int item_id, int unit_type,
                                 const SentenceReader& sentences) {
  if (unit_type != 1) return {};
  return ItemSpans(UnitFolder(app_folder, unit_type, unit_id), item_id, sentences);
}

std::string GetActivityUnitItemSpansHtml(const path::FsPath& app_folder, const std::string& activity_unit_id,
                                         int item_id, const SentenceReader& sentences) {
  auto folder = ActivityFolder(app_folder, activity_unit_id);
  return folder ? ItemSpans(*folder, item_id, sentences) : std::string();
}
