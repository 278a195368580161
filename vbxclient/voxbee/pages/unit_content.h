// The text of a unit item with every word of its reference sentence (the text the speech
// evaluation scores) wrapped in a span that carries how many reference words it stands for,
// and a speaker label such as "Tom:" set apart; and the unit pages built from a downloaded
// unit's "list.xml" with it.
#pragma once

#include <functional>
#include <string>

#include "platform/path/path.h"

// The span markup of one item; empty when the texts cannot be aligned (or, when the display
// text holds a ":", only its label). Patterns are ECMAScript regular expressions over the
// display text and the reference sentence; an invalid pattern gives the empty text. Narrow
// texts count bytes, wide texts characters; only ASCII letters are upper-cased.
std::string FormatTextToSpans(const std::string& display, const std::string& display_pattern,
                              const std::string& sentence, const std::string& sentence_pattern);
std::wstring FormatTextToSpansEx(const std::wstring& display, const std::wstring& display_pattern,
                                 const std::wstring& sentence, const std::wstring& sentence_pattern);

// The reference sentence of a number from a unit's sentence file (load, read, release). The
// local engine's sentence table is one per process: the reader serialises its users.
using SentenceReader = std::function<std::string(const std::string& sentence_file, int index)>;

// The template filled with one CLAUSE_INFO row per item of the unit (type 1 only) or the
// activity unit; empty when the list cannot be read, the template path is empty, or the
// template fails.
std::string GetUnitContentHtml(const path::FsPath& template_path, const path::FsPath& app_folder, int unit_id,
                               int unit_type, const SentenceReader& sentences);
std::string GetActivityUnitContentHtml(const path::FsPath& template_path, const path::FsPath& app_folder,
                                       const std::string& activity_unit_id, const SentenceReader& sentences);

// The spans of the first item with that id; empty when there is none.
std::string GetUnitItemSpansHtml(const path::FsPath& app_folder, int unit_id, int item_id, int unit_type,
                                 const SentenceReader& sentences);
std::string GetActivityUnitItemSpansHtml(const path::FsPath& app_folder, const std::string& activity_unit_id,
                                         int item_id, const SentenceReader& sentences);
