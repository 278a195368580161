// The local scorer library: one exported function that grades one recording of one spoken
// exam part against its reference texts with the library's own HMM recogniser.
//
// The library keeps its engine in process-wide state and holds no lock: callers serialise
// every call within the process.
#pragma once

#include <string>
#include <vector>

#if defined(VBX_EVALCOT_BUILD)
#define VBX_EVALCOT_EXPORT __attribute__((visibility("default")))
#else
#define VBX_EVALCOT_EXPORT
#endif

// The exam part scored.
enum vbxEvalCOTType : int {
  VBX_EVAL_COT_PART_A = 0,  // read aloud
  VBX_EVAL_COT_PART_B = 1,  // question answers
  VBX_EVAL_COT_PART_C = 2,  // information points
};

// Scores 16 kHz mono samples (rewritten in place) against the reference texts. True with the
// result text in `result` when a part was scored (also when scoring raised an exception,
// whose text then goes to `error`); false with the failure text in `error`. Both buffers
// are the caller's, zero-filled, of at least 1024 bytes; texts and paths are in the ANSI code
// page.
VBX_EVALCOT_EXPORT bool VbxEvalCOT(vbxEvalCOTType kind, short* samples, int count, float factor,
                                   const std::vector<std::string>& texts, const std::string& dictFile,
                                   const std::string& modelFile, const std::string& modelDir,
                                   char* result, char* error);
