/*
 * Turns scores into display text and band names.
 */
#include "vbxclient/voxbee/pages/kit/scores.h"

#include "vbxclient/voxbee/util/string_util.h"

namespace kit {

std::string ScoreText(double score) { return OneDecimal(score); }

std::string ScoreTextWholeEnds(double score) {
  // Only the exact ends are written whole: 99.96 still goes through OneDecimal and comes out as
  // "100.0".
  if (score == 0) return "0";
  if (score == 100) return "100";
  return OneDecimal(score);
}

std::string_view BandName(double score, std::span<const ScoreBand> bands, std::string_view below) {
  std::string_view name = below;
  for (const ScoreBand& b : bands)
    if (score >= b.from) name = b.name;
  return name;
}

}  // namespace kit
