// Exam parts of unit and activity packages: the recording's entry in the package's "list.xml"
// and its scoring by the local engine (read-aloud and question parts with sentence indices)
// or by the scorer library VbxEvalCOT.
#pragma once

#include <string>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/eval/local_eval.h"

namespace eval {

// The entry of a recording key ("section.item.recording") in a package's "list.xml". Texts
// are in the ANSI code page. An entry whose "recScore" or "itemScore" is no full marks
// (IsFullMarks) is not found.
struct ExamEntry {
  bool loaded = false;  // "list.xml" was read
  bool found = false;   // an entry had the key
  std::string evalType;
  std::vector<std::string> texts;
  Mp3RecItem item;
  double itemScore = 0;  // "itemScore" of the entry's item
  std::string datUrl;
  std::string dicUrl;
};
ExamEntry ReadExamEntry(const path::FsPath& listXml, const std::string& recKey);

// One VbxEvalCOT scoring of an exam part: the kind of the evaluation type, the library's
// result total matched by the kind's pattern and scaled from its "out of" to the full marks.
// The library's result text of the evaluation type's kind, its total scaled from the kind's
// "out of" to the full marks; false when the text does not match the kind's pattern.
bool ScaleScorerTotal(const std::string& evalType, const std::string& resultText, double fullMarks, double* score);

struct ScorerOutcome {
  bool scored = false;  // true, a result matching the pattern, full marks above 0
  double score = 0;
  std::string error;    // the library's error text
};
ScorerOutcome ScoreWithScorer(const std::string& evalType, std::vector<short> samples,
                              const std::vector<std::string>& texts, const path::FsPath& dictFile,
                              const path::FsPath& appFolder, double fullMarks);

// The exam-part evaluation of a package folder for a recording.
struct ExamPartOutcome {
  std::string scoreText = "0.0";
  std::string evalType;
  std::string error;
  enum class Branch { kNone, kLocal, kScorer } branch = Branch::kNone;
  ScorerOutcome scorer;  // for the scorer branch
  path::FsPath dataFile;  // the sentence file or the dictionary used
};
// oneDecimal: the scorer's score written "%.1f" (jobs) rather than in the stream form.
ExamPartOutcome EvaluateExamPart(const path::FsPath& packageFolder, const path::FsPath& recordPath,
                                 const std::string& recKey, bool oneDecimal);

}  // namespace eval
