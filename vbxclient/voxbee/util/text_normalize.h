// Reference texts in the plain form the speech evaluators expect: words separated by blanks,
// without punctuation, speaker marks or quotation marks, and numbers spelled out in English.
// Narrow texts are processed byte by byte; full-width punctuation is matched as GBK byte pairs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Punctuation and quotes removed or turned into blanks, the speaker marks "M:" and "W:" removed,
// the full-width colon turned into ":" and the full-width yuan sign into "yuan ".
std::string NormalizeRefText(std::string_view text);
// An apostrophe stays only between two ASCII letters; elsewhere it becomes a blank (or goes,
// at the start of the text and right behind the letter that follows a kept one).
std::string NormalizeApostrophes(std::string_view text);
// A comma stays only between two decimal digits, by the same rule.
std::string NormalizeCommas(std::string_view text);

// The number in English words ("two thousand nineteen"); "invalid input" when a byte is not a
// digit, "too long input" for more than 52 digits, "" for an empty text or only zeros beyond one.
std::string NumberTextToWords(std::string_view digits);
// The same for digit values given least significant first.
std::string NumberToWords(const std::vector<int>& digits_lsf);
