// Messages of the mixedmp3tomp4 binding.
#include "vbxclient/voxbee/dispatch/binding_modules.h"

namespace binding_mixedmp3tomp4 {

namespace {

// A null handler: the message is taken and dropped until its work is available.
constexpr dispatch::MessageBinding kMessages[] = {
    {"ActivityMixedMp3ToMp4", nullptr},
    {"MixedMp3ToMp4", nullptr},
};

}  // namespace

class MessageRouterDelegate : public dispatch::BindingDelegate {
 public:
  MessageRouterDelegate() : BindingDelegate(kMessages) {}
};

void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates) {
  delegates.insert(embed::MakeRef<MessageRouterDelegate>());
}

}  // namespace binding_mixedmp3tomp4
