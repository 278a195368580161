// The texts and results of the speech-evaluation service: reference texts from a unit's
// sentence file or "list.xml", their cleaning, the result XML readers and the conversion of the
// service's 5-point scores. Texts are in the ANSI code page.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/path/path.h"

namespace iflytek {

// True when the text is one run of ASCII letters with optional white space around it.
bool IsOneWord(const std::string& text);

// "[word]\r\n<text>" or "[content]\r\n<text>" of sentence `index` of the sentence file; false
// when the engine is not ready or the sentence is empty.
bool GetWordText(const path::FsPath& sentenceFile, int index, bool& sentence, std::string& text);
// The cleaned "content" of the "list.xml" item with the id, or the marker and all items' texts
// each after "\r\n" when none has it; false when the file does not load.
bool GetListXmlText(const path::FsPath& listXml, int itemId, bool& sentence, std::string& text);

// The items of a "list.xml" as a builder visits them: the item's id, its cleaned text and whether
// it is the last one; false when the file does not load.
struct ListItemOptions {
  bool templateText = false;   // a non-empty trimmed "tpl_dat" replaces "content"
  bool dropFinalEmpty = false;  // a last item that is empty or "aa" is not visited
  bool paragraphs = false;      // "<p>..</p>" pieces each cleaned and followed by "\r\n"
  bool stripLabels = false;     // the speaker label of each text goes
};
bool VisitListItems(const path::FsPath& listXml, const ListItemOptions& options,
                    const std::function<bool(int id, const std::string& text, bool last)>& visit);

// The Plus text of a unit's "list.xml": "[content]\r\n<item>" for an item that is not the last,
// else "[content]" and every item after "\r\n"; false when the file does not load.
bool GetPlusListXmlText(const path::FsPath& listXml, int unitType, int itemId, std::string& text);
// An activity item's sentence from the sentence file, or for the last item of "list.xml" the
// sentences of every item each followed by ", "; false when the engine is not ready or the text
// is empty.
bool GetActivityWordText(const path::FsPath& listXml, const path::FsPath& sentenceFile, int itemId, bool& sentence,
                         std::string& text);
// "[content]" and the "detailList" contents cleaned, each followed by a blank unless it ends in one.
std::string DataJsonIseText(const path::FsPath& dataJson);

// A leading speaker label of one to three words and its colon removed.
std::string StripSpeakerLabel(const std::string& text);

// Brackets and tabs removed, full-width marks made ASCII, hyphenated word pairs split.
std::string JoinHyphenWords(std::string text);
// Numbers (12, 3.5, 7:30) spelt out in words.
std::string SpellOutNumbers(std::string text);

// v = raw / 5 x full rounded half away from zero to the decimals; 0 (logged) outside 0..full.
float ConversionScoreEx(float raw, float full, int decimals);
inline float ConversionScore(float raw) { return ConversionScoreEx(raw, 100, 2); }

// Result readers: false (nothing changed) when the text is no XML or lacks the total score.
bool ParseReadWordResult(const std::string& xml, float& score, std::vector<float>& scores);
bool ParseReadSentenceResult(const std::string& xml, float& score, std::vector<float>& scores);
bool ParseReadSentenceWordScores(const std::string& xml, float& score, std::string& text);
bool ParseReadChapterWordScores(const std::string& xml, float& score, std::string& text);
bool ParseReadSentenceBestScore(const std::string& xml, float& score, float& best);
bool ParseReadChapterBestScore(const std::string& xml, float& score, float& best);

}  // namespace iflytek
