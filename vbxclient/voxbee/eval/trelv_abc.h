// Exam parts A, B and C scored by engine B: the recording's entry in its package's "list.xml",
// its scoring by engine B alone, and by engine B with the local engine and VbxEvalCOT taking
// over after three counted cloud failures.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vbxclient/voxbee/eval/exam_part.h"
#include "vbxclient/voxbee/eval/trelv_wrapper.h"

namespace eval {

struct AbcRecording {
  ExamEntry entry;
  path::FsPath packageFolder;
  path::FsPath recordingPath;
  // The package's sentence and dictionary files (empty when the name leaves the folder).
  path::FsPath SentenceFile() const;
  path::FsPath DictionaryFile() const;
};
// With itemScore an entry worth 0 marks takes its item's "itemScore".
AbcRecording FindAbcRecording(const path::FsPath& packageFolder, const std::string& recordingKey,
                              const path::FsPath& recordingPath, bool itemScore);

struct AbcScore {
  std::string score = "0.0";
  std::string error;
};

// The caller's evaluation log: the file scored against, the scaled score before it was
// written, the score text and the milliseconds since the start tick.
using AbcLogStep =
    std::function<void(const std::string& file, double scaled, const std::string& scoreText, int spent)>;

// Milliseconds of the clock the start ticks come from.
int64_t AbcTickMs();

// Engine B alone: by sentence (best of the texts paired with sentence ids) when the sentence
// file is there, else by dictionary entry; the log step at most once.
AbcScore ScoreAbcOnEngineB(const AbcRecording& recording, int64_t startTick, const AbcLogStep& log);

struct AbcLogIdentity {
  int unitType = 0;
  int unitId = 0;
  std::string senId;
  std::string wavFileName;
  int evalModel = 0;
  int taskId = 0;
  int actionType = 0;
};
// The job form: the cloud logs name the sentence or dictionary file, the scorer's score is
// written "%.1f" and a failed scorer sends no log.
AbcScore ScoreAbcWithFallback(const AbcRecording& recording, int64_t startTick, const AbcLogIdentity& identity,
                              bool jobForm);

// One text by its words: below 50 a sentence (an engine error tried once more as an open
// answer, qType 0), 51 to 249 a paragraph, else an open answer with longQType. Plain
// resolvers.
void ScoreByLength(const std::string& text, const path::FsPath& audioPath, int longQType, TrelvScore& out);

// A question of a unit's "data.json": by part id (its position in "partIds", the first part
// when none matches), action priority and question id; the later action wins. A question whose
// "score" is no full marks (IsFullMarks) is not found.
struct PartQuestion {
  bool found = false;
  std::string text;  // "evalContent"
  double fullScore = 0;
  int openEvalType = 0;
  int questionType = 0;
};
PartQuestion FindPartQuestion(const path::FsPath& dataJson, int partId, int priority, int questionId);

}  // namespace eval
