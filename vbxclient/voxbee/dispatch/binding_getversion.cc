// Messages of the getversion binding.
#include "vbxclient/voxbee/dispatch/binding_modules.h"

namespace binding_getversion {

namespace {

// A null handler: the message is taken and dropped until its work is available.
constexpr dispatch::MessageBinding kMessages[] = {
    {"GetVersion", nullptr},
};

}  // namespace

class MessageRouterDelegate : public dispatch::BindingDelegate {
 public:
  MessageRouterDelegate() : BindingDelegate(kMessages) {}
};

void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates) {
  delegates.insert(embed::MakeRef<MessageRouterDelegate>());
}

}  // namespace binding_getversion
