// Contest and paper posts made at once from a page: a set paper's hand-in, a contest stage's
// cache and result (each kept as a result row that the result sync posts again when the service
// did not take it) and a contest result update. They block their caller for the request.
#pragma once

#include <string>

class VbxRunner;

// The reply's "queryCode" when the service accepted the paper, else "".
std::string SendTaotiHandInPaper(VbxRunner& runner, const std::string& paper_id, const std::string& answer);

// The stage data (already enciphered) to the event's stage-cache or result address. The reply's
// "msg" when the service refused it, else "" (also after a failed transfer). A row is added for a
// uuid that is not empty: posted, or ready to post again with state 1097 (cache) or 1098 (result).
std::string SendKydsStageCacheEx(VbxRunner& runner, int event_id, int stage_id, const std::string& uuid,
                                 double score, const std::string& stage_data);
std::string SendKydsResultEx(VbxRunner& runner, int event_id, int stage_id, const std::string& uuid, double score,
                             const std::string& stage_data);

// True when the service accepted the update; nothing is kept.
bool SendKydsResultUpdateEx(VbxRunner& runner, const std::string& update_data);
