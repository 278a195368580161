// The score-conversion rules of the service, by word or text and by unit type.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/httpclient_json.h"

class httpclient_getKeyWord : public httpclient_json {
 public:
  explicit httpclient_getKeyWord(const std::string& baseUrl) : httpclient_json(baseUrl, 6, 20, false) {}
  ~httpclient_getKeyWord() override = default;

  void setUserId(int id) { userId = id; }
  std::string getUrl() override;
  // "code" 200 and "data"."result" true.
  bool getResult() { return dataResultWithCode(200); }
  // Replaces the runner's rules with the reply's; false (rules unchanged) without a rule list.
  bool saveRules();

 private:
  int userId = 0;
};
