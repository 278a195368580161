// Messages of the activity binding.
#include "vbxclient/voxbee/dispatch/binding_modules.h"

namespace binding_activity {

namespace {

// A null handler: the message is taken and dropped until its work is available.
constexpr dispatch::MessageBinding kMessages[] = {
    {"ActivityHistoryInfo", nullptr},
    {"ActivityInfo", nullptr},
    {"ActivityList", nullptr},
    {"ActivityStageListEx", nullptr},
};

}  // namespace

class MessageRouterDelegate : public dispatch::BindingDelegate {
 public:
  MessageRouterDelegate() : BindingDelegate(kMessages) {}
};

void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates) {
  delegates.insert(embed::MakeRef<MessageRouterDelegate>());
}

}  // namespace binding_activity
