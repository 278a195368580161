// Reference texts for engine B and small readers of its result JSON. Texts are in the ANSI
// code page; full-width marks are matched by their GBK bytes.
#pragma once

#include <string>

namespace eval {

// Sentence and word texts: punctuation, quotes, speaker marks and control characters go.
std::string CleanRefText(const std::string& text);
// Paragraph texts: sentence punctuation stays, full-width marks become ASCII.
std::string CleanRefTextEx(const std::string& text);

// "recordId" of a result, "" when none.
std::string GetRecordId(const std::string& json);
// "params"."request"."coreType" of a result, "" when none.
std::string GetRequestCoreType(const std::string& json);
// The words (or phonics, or open details) of a result as [{"s":score,"w":text},...]; "" for
// a text that is not a JSON object.
std::string CompactEngineResult(const std::string& json);

}  // namespace eval
