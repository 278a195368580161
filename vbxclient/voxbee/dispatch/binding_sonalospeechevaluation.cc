// Messages of the sonalospeechevaluation binding.
#include "vbxclient/voxbee/dispatch/binding_modules.h"

namespace binding_sonalospeechevaluation {

namespace {

// A null handler: the message is taken and dropped until its work is available.
constexpr dispatch::MessageBinding kMessages[] = {
    {"SonaloNewSpeechEvalPartAbc", nullptr},
    {"SonaloSaveAudio", nullptr},
    {"SonaloSpeechEval", nullptr},
    {"SonaloSpeechEvalActivity", nullptr},
    {"SonaloSpeechEvalCustom", nullptr},
    {"SonaloSpeechEvalListenTest", nullptr},
    {"SonaloSpeechEvalPartAbc", nullptr},
    {"SonaloSpeechEvalPlus", nullptr},
    {"SonaloSpeechEvalPlusActivity", nullptr},
    {"SonaloSpeechEvalPlusActivityABC", nullptr},
    {"SonaloTaotiSpeechEvalPlus", nullptr},
};

}  // namespace

class MessageRouterDelegate : public dispatch::BindingDelegate {
 public:
  MessageRouterDelegate() : BindingDelegate(kMessages) {}
};

void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates) {
  delegates.insert(embed::MakeRef<MessageRouterDelegate>());
}

}  // namespace binding_sonalospeechevaluation
