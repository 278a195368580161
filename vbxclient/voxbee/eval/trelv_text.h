// Reference texts for engine B and small readers of its result JSON. Texts are in the ANSI
// code page; full-width marks are matched by their GBK bytes.
#pragma once

#include <string>
#include <vector>

#include "platform/path/path.h"

namespace eval {

// Sentence and word texts: punctuation, quotes, speaker marks and control characters go.
std::string CleanRefText(const std::string& text);
// Paragraph texts: sentence punctuation stays, full-width marks become ASCII.
std::string CleanRefTextEx(const std::string& text);
// The engine-A cleaners: the same replacements, made whenever any of their marks is present.
std::string CleanRefTextA(const std::string& text);
std::string CleanRefTextExA(const std::string& text);
// A dialogue line without its speaker label: one or two capitalised words and a colon at the
// very start, with the blanks around them. A text without ":" is returned unchanged.
std::string StripSpeakerLabel(const std::string& text);

// "recordId" of a result, "" when none.
std::string GetRecordId(const std::string& json);
// "params"."request"."coreType" of a result, "" when none.
std::string GetRequestCoreType(const std::string& json);
// The words (or phonics, or open details) of a result as [{"s":score,"w":text},...]; "" for
// a text that is not a JSON object.
std::string CompactEngineResult(const std::string& json);

}  // namespace eval

namespace eval {

// Reference texts of a unit package (ANSI code page): the "content" of the "list.xml" item
// whose "itemId" is the index, the "detailList" contents of "data.json" each followed by one
// space, and sentence `index` of a sentence file read by the local engine ("" when missing).
// With templateFirst the item's "tpl_dat" is taken, or "content" when that is empty; without
// emptyAddsSpace an empty "content" adds nothing.
std::string ListItemContent(const path::FsPath& listXml, int itemId, bool templateFirst = false);
std::string DataJsonText(const path::FsPath& dataJson, bool emptyAddsSpace = true);
std::string SentenceFileText(const path::FsPath& sentenceFile, int index);
// The sentences of the indices under one load of the sentence file.
std::vector<std::string> SentenceFileTexts(const path::FsPath& sentenceFile, const std::vector<int>& indices);
// The text member of the last "detailList" element whose "senId" is the line id.
std::string DataJsonLine(const path::FsPath& dataJson, int senId, const char* textMember);

}  // namespace eval
