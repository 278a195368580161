// Score texts and the classes a page picks by score bands. Thresholds are the caller's.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kit {

// "%.1f" (an exact binary half rounded away from zero).
std::string ScoreText(double score);
// As ScoreText, but 0 and 100 are written whole ("0", "100").
std::string ScoreTextWholeEnds(double score);

// One band: from this score up (inclusive) the name applies.
struct ScoreBand {
  double from;
  std::string_view name;
};
// The name of the last band, in ascending order, whose lower bound the score reaches; `below`
// when it reaches none.
std::string_view BandName(double score, std::span<const ScoreBand> bands, std::string_view below = "");

}  // namespace kit
