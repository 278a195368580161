// The service's evaluation configuration: the iFlytek application id and switches, the debug
// switch for evaluation logs, the trelv engine keys (stored in the runner) and the engine choices.
#pragma once

#include <string>

#include "vbxclient/voxbee/web/service_request.h"

class httpclient_getConfig : public service_request {
 public:
  explicit httpclient_getConfig(const std::string& baseUrl) : service_request(baseUrl, "httpclient_getConfig") { setUserId(0); }

  void setUserId(int id) { setField("userId", id); }
  // True when the reply is a JSON object.
  bool parseResponse() { return replyObject() != nullptr; }
  // Nothing is written unless every key the reading needs has its type.
  bool readConfig(std::string& appId, bool& taskEnable, bool& activityEnable, bool& trainingEnable,
                  bool& appEvaluationDebug);
  bool readConfigNew(std::string& appId, bool& taskEnable, bool& activityEnable, bool& trainingEnable,
                     bool& appEvaluationDebug, int& evalTypeForCartoon, int& evalTypeForActivity,
                     int& evalTypeForTask, int& evalTypeForTraining, int& evalTypeForSpecialEvent,
                     int& evalTypeForPcExam);
};
