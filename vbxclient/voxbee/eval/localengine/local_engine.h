// The client's local HMM speech-evaluation engine: one engine per process, no handle.
//
// The engine keeps its state in process-wide variables and holds no lock: every caller holds
// the process's scoring lock (scoring_lock.h) around each whole sequence of load, thresholds,
// trim, evaluate, word getters and clear. Texts are narrow strings in the ANSI code page;
// samples are signed 16-bit values of a 16 kHz mono recording. Paths are GBK like every text.
#pragma once

#include <cstdint>

// The status init returns when the engine is ready.
inline constexpr int kZeFEReady = 0;

// 2 when already initialised (also after a failed load, until release), 1 when the model
// file cannot be loaded, kZeFEReady when ready.
int ZeFESpeechEval_init(const char* modelFile, const char* cacheFolder);
void ZeFESpeechEval_release();
// 1 when the file cannot be opened; else the number of sentences, 0 when malformed.
int ZeFESpeechEval_loadSents(const char* sentenceFile);
void ZeFESpeechEval_clearSents();
// "" outside the table; valid until the next load, clear or release.
const char* ZeFESpeechEval_getSentText(int index);
int ZeFESpeechEval_getSentWordCount(int index);
void ZeFESpeechEval_setThresholds(float phoneThreshold, float wordThreshold);
// Cuts quiet lead-in and tail in place; the new count, 0 below 1600 samples.
int ZeFESpeechEval_trim(short* samples, int count);
// Score 0..100 of the samples (peak-scaled in place) against sentence `index`; 0 below 1600
// samples, for an index outside the table, or when no path is found.
float ZeFESpeechEval_evaluate(short* samples, int count, int index);
float ZeFESpeechEval_getWordCorrectRate();
int ZeFESpeechEval_getWordState(int index);
int ZeFESpeechEval_getWordPhoneCount(int index);
int ZeFESpeechEval_getWordGoodPhoneCount(int index);
float ZeFESpeechEval_getWordScore(int index);
