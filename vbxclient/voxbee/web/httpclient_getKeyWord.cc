#include "vbxclient/voxbee/web/httpclient_getKeyWord.h"

#include "vbxclient/voxbee/runner/presence.h"
#include "vbxclient/voxbee/runner/score_formulas.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/util/number_cast.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/web/request_sign.h"

bool httpclient_getKeyWord::saveRules() {
  if (!getResult()) return false;
  const rapidjson::Value* list = reply::Member(dataWithCode(200), "resultList");
  if (list == nullptr || !list->IsArray() || !runner::Present()) return false;
  runner::ClearScoreRules();
  for (const rapidjson::Value& item : list->GetArray()) {
    // Members of another type read as empty or 0, so such an element is skipped or harmless.
    const std::string keyType = reply::String(&item, "keyType");
    const std::string word = reply::String(&item, "word");
    // Values past the float range, too, skip the element.
    const std::optional<float> pv = ToFloat(reply::Number(&item, "pvValue"));
    const std::optional<float> wv = ToFloat(reply::Number(&item, "wvValue"));
    const std::optional<float> wc = ToFloat(reply::Number(&item, "wcValue"));
    if (!pv || !wv || !wc) continue;
    ScoreFormula rule;
    rule.pvValue = *pv;
    rule.wvValue = *wv;
    rule.wcValue = *wc;
    rule.formula = reply::String(&item, "formula");
    if (word.empty() || rule.pvValue < 0 || rule.wvValue < 0) continue;
    if (keyType == "V") {
      runner::SetWordScoreFormula(word, rule);
    } else if (keyType == "N") {
      const int64_t type = ParseInt64(word);
      if (type > 0 && type <= INT32_MAX) runner::SetTypeScoreFormula(static_cast<int>(type), rule);
    }
  }
  return true;
}
