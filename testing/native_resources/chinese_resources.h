// Complete Chinese resource sets of the offline evaluator on the tone voice: an English set's
// front ends and decoder, a pinyin dictionary over the voice's phones, a word database of
// characters with their display forms, and the "post" section with the tone scorer's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "testing/native_resources/chn_resources.h"
#include "testing/native_resources/english_resources.h"

namespace native_resources {

// The tone scorer's extractor as the scorer runs it on one syllable: the post path of the pitch
// tracks, then USER_D over (F0, energy).
std::vector<std::vector<float>> ToneFeatures(const std::vector<int16_t>& pcm);
// The contour path's four shape values over frames [b, b + n) of a rendering's pitch tracks.
std::vector<float> ToneShape(const std::vector<int16_t>& pcm, int b, int n);
// The tone scorer's files under the names of ChnToneSpec's defaults, each after prefix: tone
// models, their dictionary and loop, the shape models, the fusion and neutral-tone SVMs (trained
// in scratch).
Items ChnToneFiles(const std::string& scratch, const std::string& prefix = "");

// A character: its text, its display form ("mao1") and the voice's word whose phones it takes.
struct ChineseChar {
  std::string text, display, voice_word;
};
// The folder of a Chinese core type ("chn.snt.mfcc", ...): options.post is replaced by the tone
// scorer's "post" section (with options.post's text inside it), the pinyin dictionary and the
// characters' word database written.
ResourceFolder WriteChineseSet(const std::string& root, const std::string& type, const std::vector<ChineseChar>& chars,
                               EnglishOptions options = {});

}  // namespace native_resources
