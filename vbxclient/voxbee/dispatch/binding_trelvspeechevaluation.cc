// Messages of the trelvspeechevaluation binding.
#include "vbxclient/voxbee/dispatch/binding_modules.h"

namespace binding_trelvspeechevaluation {

namespace {

// A null handler: the message is taken and dropped until its work is available.
constexpr dispatch::MessageBinding kMessages[] = {
    {"TrelvCartoonSpeechEval", nullptr},
    {"TrelvNewSpeechEvalPartAbc", nullptr},
    {"TrelvSaveAudio", nullptr},
    {"TrelvSpeechEval", nullptr},
    {"TrelvSpeechEvalActivity", nullptr},
    {"TrelvSpeechEvalCustom", nullptr},
    {"TrelvSpeechEvalListenTest", nullptr},
    {"TrelvSpeechEvalPartAbc", nullptr},
    {"TrelvSpeechEvalPlus", nullptr},
    {"TrelvSpeechEvalPlusActivity", nullptr},
    {"TrelvSpeechEvalPlusActivityABC", nullptr},
    {"TrelvTaotiSpeechEvalPlus", nullptr},
    {"TrelvTupaSpeechEval", nullptr},
};

}  // namespace

class MessageRouterDelegate : public dispatch::BindingDelegate {
 public:
  MessageRouterDelegate() : BindingDelegate(kMessages) {}
};

void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates) {
  delegates.insert(embed::MakeRef<MessageRouterDelegate>());
}

}  // namespace binding_trelvspeechevaluation
