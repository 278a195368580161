// Inside the scorer library: the process-wide engine, its start and release, the memory
// budget, the library's log and the grading of the three exam parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "VbxEvalCOT/recognizer/scorer_engine.h"
#include "platform/path/path.h"

namespace evalcot {

// The one engine of the process.
recognizer::ScorerEngine& Engine();

int InitEngine(const std::string& model_file, const std::string& model_dir);
void ReleaseEngine();
// Sets the decoder's budget from the free physical memory.
void LimitUseMemory();
// The budget in megabytes for a free memory in megabytes: 62 to 80 percent of it.
int MemoryBudgetMb(double free_mb);

// snprintf with numbers in the C locale, whatever the process's locale is.
int FormatC(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Log settings, read once when the library is loaded; tests may change them.
struct LogConfig {
  path::FsPath path;  // the running program's executable + ".log", as the file system names it
  bool enabled = false;
};
LogConfig& LogSettings();
// Appends "time VbxEvalCOT.cc<pad>function id: text" when enabled; otherwise the bare text
// goes to the debugger output. A null or empty text writes nothing.
void WriteLog(const char* function, long id, const char* text);
// The line WriteLog appends, without the time text.
std::string LogLineBody(const char* function, long id, const char* text);

struct StepTable {
  float maximum;
  float step;
  std::vector<float> thresholds;
};
extern const StepTable kPartAPronunciation;
extern const StepTable kPartAInformation;
extern const StepTable kPartBPronunciation;
extern const StepTable kPartBInformation;
extern const StepTable kPartCInfoPoint;
extern const StepTable kPartCOverall;

float GradeByStepTable(const StepTable& table, float percent, float factor);

// Part scorers: each runs one pass and returns its result text (valid until the next one).
const char* EvalCOTPartA(int16_t* samples, int count, int index, float factor);
const char* EvalCOTPartB(int16_t* samples, int count, const int* indices, int n, float factor);
const char* EvalCOTPartC(int16_t* samples, int count, int index, float factor);

// Splits the template's words longer than 2 characters into ten groups; false with fewer
// than 20 such words.
bool SplitInfoPoints(int index);
// Grades the groups of the last pass; returns the overall part C grade.
float ScoreInfoPoints(int index, float factor);
const std::vector<std::vector<int>>& InfoPointGroups();
const std::vector<float>& InfoPointGrades();

}  // namespace evalcot
