// The sentence list and the role choices of the extended dubbing frame: from the saved progress
// when there is one, else from the clip's "data.json"; the roles from the service (activities),
// from the homework task (unit type 42) or from the sentences.
#pragma once

#include <rapidjson/document.h>

#include <string>

#include "vbxclient/voxbee/pages/tmpl/html_template.h"

namespace dubbing {

struct DetailSources {
  std::string activity;      // the query's "activity"
  int unit_type = 0;
  std::string roles;         // the service's roles, joined by ";"
  std::string assigned;      // the task unit's roles, joined by ";"
  std::string saved_list;    // the saved sentence list (UTF-8 JSON), "" when none
  std::string saved_role;    // the saved role (UTF-8)
  const rapidjson::Value* clip = nullptr;  // the parsed "data.json", null when it did not parse
};

// Sets UNIT_NAME, UNIT_NAME1, EVAL_SID and OPTION_INFO when a source was used and returns the
// sentence list as compact UTF-8 JSON ("[]" without sentences).
std::string BuildDetailList(const DetailSources& in, tmpl::html_template& page);

// The clip time "m:s.fff" in seconds rounded to 3 decimals (-1 for another form).
double ClipSeconds(const std::string& text);

}  // namespace dubbing
