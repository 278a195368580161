// The service's evaluation configuration: the iFlytek application id and switches, the debug
// switch for evaluation logs, the trelv engine keys (stored in the runner) and the engine choices.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/httpclient_json.h"

class httpclient_getConfig : public httpclient_json {
 public:
  explicit httpclient_getConfig(const std::string& baseUrl) : httpclient_json(baseUrl, 2, 4, false) {}
  ~httpclient_getConfig() override = default;

  void setUserId(int id) { userId = id; }
  std::string getUrl() override;
  // True when the reply is a JSON object.
  bool parseResponse() { return replyObject() != nullptr; }
  // Nothing is written unless every key the reading needs has its type.
  bool readConfig(std::string& appId, bool& taskEnable, bool& activityEnable, bool& trainingEnable,
                  bool& appEvaluationDebug);
  bool readConfigNew(std::string& appId, bool& taskEnable, bool& activityEnable, bool& trainingEnable,
                     bool& appEvaluationDebug, int& evalTypeForCartoon, int& evalTypeForActivity,
                     int& evalTypeForTask, int& evalTypeForTraining, int& evalTypeForSpecialEvent,
                     int& evalTypeForPcExam);

 private:
  int userId = 0;
};
