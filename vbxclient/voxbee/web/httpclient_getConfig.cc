#include "vbxclient/voxbee/web/httpclient_getConfig.h"

#include <initializer_list>

#include "vbxclient/voxbee/runner/engines.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/machine_id.h"
#include "vbxclient/voxbee/web/request_sign.h"

namespace {

enum class Kind { kString, kBool, kInt };
struct Key {
  const char* name;
  Kind kind;
};

// The keys both readings need, then those only the newer reading needs, in the reply's order.
constexpr Key kConfigKeys[] = {
    {"xfSpeechEvaluationWindowsAppId", Kind::kString}, {"xfSpeechEvaluationForTaskEnable", Kind::kBool},
    {"xfSpeechEvaluationForActivityEnable", Kind::kBool}, {"xfSpeechEvaluationForTrainingEnable", Kind::kBool},
    {"appEvaluationDebug", Kind::kBool}, {"trelvSecretKey", Kind::kString}, {"trelvAppKey", Kind::kString},
};
constexpr Key kConfigNewKeys[] = {
    {"evalTypeForCartoon", Kind::kInt}, {"evalTypeForActivity", Kind::kInt}, {"evalTypeForTask", Kind::kInt},
    {"evalTypeForTraining", Kind::kInt}, {"evalTypeForSpecialEvent", Kind::kInt},
    {"evalTypeForPcExam", Kind::kInt}, {"trelvSecretKeyOpen", Kind::kString}, {"trelvAppKeyOpen", Kind::kString},
};

template <size_t N>
bool HasAll(const rapidjson::Value* root, const Key (&keys)[N]) {
  for (const Key& key : keys) {
    bool ok = key.kind == Kind::kString ? reply::HasString(root, key.name)
              : key.kind == Kind::kBool ? reply::HasBool(root, key.name)
                                        : reply::HasInt(root, key.name);
    if (!ok) return false;
  }
  return true;
}

void ReadCommon(const rapidjson::Value* root, std::string& appId, bool& taskEnable, bool& activityEnable,
                bool& trainingEnable, bool& appEvaluationDebug) {
  appId = DesDecryptFromHex(reply::String(root, "xfSpeechEvaluationWindowsAppId"));
  taskEnable = reply::Bool(root, "xfSpeechEvaluationForTaskEnable");
  activityEnable = reply::Bool(root, "xfSpeechEvaluationForActivityEnable");
  trainingEnable = reply::Bool(root, "xfSpeechEvaluationForTrainingEnable");
  appEvaluationDebug = reply::Bool(root, "appEvaluationDebug");
}

}  // namespace

bool httpclient_getConfig::readConfig(std::string& appId, bool& taskEnable, bool& activityEnable,
                                      bool& trainingEnable, bool& appEvaluationDebug) {
  const rapidjson::Value* root = replyObject();
  if (!HasAll(root, kConfigKeys)) return false;
  ReadCommon(root, appId, taskEnable, activityEnable, trainingEnable, appEvaluationDebug);
  runner::SetTrelvAppKey(reply::String(root, "trelvAppKey"));
  runner::SetTrelvSecretKey(reply::String(root, "trelvSecretKey"));
  return true;
}

bool httpclient_getConfig::readConfigNew(std::string& appId, bool& taskEnable, bool& activityEnable,
                                         bool& trainingEnable, bool& appEvaluationDebug, int& evalTypeForCartoon,
                                         int& evalTypeForActivity, int& evalTypeForTask, int& evalTypeForTraining,
                                         int& evalTypeForSpecialEvent, int& evalTypeForPcExam) {
  const rapidjson::Value* root = replyObject();
  if (!HasAll(root, kConfigKeys) || !HasAll(root, kConfigNewKeys)) return false;
  ReadCommon(root, appId, taskEnable, activityEnable, trainingEnable, appEvaluationDebug);
  evalTypeForCartoon = reply::Int(root, "evalTypeForCartoon");
  evalTypeForActivity = reply::Int(root, "evalTypeForActivity");
  evalTypeForTask = reply::Int(root, "evalTypeForTask");
  evalTypeForTraining = reply::Int(root, "evalTypeForTraining");
  evalTypeForSpecialEvent = reply::Int(root, "evalTypeForSpecialEvent");
  evalTypeForPcExam = reply::Int(root, "evalTypeForPcExam");
  runner::SetTrelvAppKey(reply::String(root, "trelvAppKey"));
  runner::SetTrelvSecretKey(reply::String(root, "trelvSecretKey"));
  runner::SetTrelvAppKeyOpen(reply::String(root, "trelvAppKeyOpen"));
  runner::SetTrelvSecretKeyOpen(reply::String(root, "trelvSecretKeyOpen"));
  return true;
}
