/*
 * Turns a score into a percentage of its full mark and picks a colour class for it, testing red
 * first, then yellow, with green as the fallback.
 */
#include "vbxclient/voxbee/pages/contests/score_classes.h"

#include <limits>

namespace contests {

const char* ColourClass(double ratio, double red_to, double yellow_to, bool yellow_to_open) {
  if (ratio >= 0 && ratio <= red_to) return "fmt_red";
  if (ratio > red_to && (yellow_to_open ? ratio < yellow_to : ratio <= yellow_to)) return "fmt_yellow";
  return "fmt_green";
}

double Percent(double score, double full) {
  if (full == 0) return std::numeric_limits<double>::infinity();
  return score * 100 / full;
}

}  // namespace contests
