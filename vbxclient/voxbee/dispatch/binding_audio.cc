// Messages of the audio binding.
#include "vbxclient/voxbee/dispatch/binding_modules.h"

namespace binding_audio {

namespace {

// A null handler: the message is taken and dropped until its work is available.
constexpr dispatch::MessageBinding kMessages[] = {
    {"SaveAudio", nullptr},
    {"SpeechEval", nullptr},
    {"SpeechEvalActivity", nullptr},
    {"SpeechEvalCustom", nullptr},
    {"SpeechEvalListenTest", nullptr},
    {"SpeechEvalPartAbc", nullptr},
    {"SpeechEvalPlus", nullptr},
    {"SpeechEvalPlusActivity", nullptr},
    {"SpeechEvalPlusActivityABC", nullptr},
    {"TaotiSpeechEvalPlus", nullptr},
};

}  // namespace

class MessageRouterDelegate : public dispatch::BindingDelegate {
 public:
  MessageRouterDelegate() : BindingDelegate(kMessages) {}
};

void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates) {
  delegates.insert(embed::MakeRef<MessageRouterDelegate>());
}

}  // namespace binding_audio
