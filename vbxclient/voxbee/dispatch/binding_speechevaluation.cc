// Messages of the speechevaluation binding.
#include "vbxclient/voxbee/dispatch/binding_modules.h"

namespace binding_speechevaluation {

namespace {

// A null handler: the message is taken and dropped until its work is available.
constexpr dispatch::MessageBinding kMessages[] = {
    {"SpeechEvaluation", nullptr},
    {"SpeechEvaluationActivity", nullptr},
    {"SpeechEvaluationListenTest", nullptr},
    {"SpeechEvaluationPartAbc", nullptr},
    {"SpeechEvaluationPlus", nullptr},
    {"SpeechEvaluationPlusActivityABC", nullptr},
};

}  // namespace

class MessageRouterDelegate : public dispatch::BindingDelegate {
 public:
  MessageRouterDelegate() : BindingDelegate(kMessages) {}
};

void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates) {
  delegates.insert(embed::MakeRef<MessageRouterDelegate>());
}

}  // namespace binding_speechevaluation
