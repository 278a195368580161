// Messages of the ifcdownload binding.
#include "vbxclient/voxbee/dispatch/binding_modules.h"

namespace binding_ifcdownload {

namespace {

// A null handler: the message is taken and dropped until its work is available.
// Downloads are asked for under the exact name only.
constexpr dispatch::MessageBinding kMessages[] = {
    {"IfcDownload", nullptr, true},
};

}  // namespace

class MessageRouterDelegate : public dispatch::BindingDelegate {
 public:
  MessageRouterDelegate() : BindingDelegate(kMessages) {}
};

void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates) {
  delegates.insert(embed::MakeRef<MessageRouterDelegate>());
}

}  // namespace binding_ifcdownload
