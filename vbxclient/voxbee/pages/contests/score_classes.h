// The colour classes of the contest score pages, by a score's percentage of its full mark.
#pragma once

namespace contests {

// "fmt_red" when 0 <= ratio <= red_to, "fmt_yellow" when red_to < ratio <= yellow_to (below
// yellow_to when `yellow_to_open`), "fmt_green" otherwise (above, below 0, or not a number).
const char* ColourClass(double ratio, double red_to, double yellow_to, bool yellow_to_open = false);

// ratio = score * 100 / full; a full mark of 0 gives a ratio outside every band (green).
double Percent(double score, double full);

}  // namespace contests
