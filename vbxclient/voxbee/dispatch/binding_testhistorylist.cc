// Messages of the testhistorylist binding.
#include "vbxclient/voxbee/dispatch/binding_modules.h"

namespace binding_testhistorylist {

namespace {

// A null handler: the message is taken and dropped until its work is available.
constexpr dispatch::MessageBinding kMessages[] = {
    {"GetHistoryTestList", nullptr},
    {"SyncTestHistoryList", nullptr},
};

}  // namespace

class MessageRouterDelegate : public dispatch::BindingDelegate {
 public:
  MessageRouterDelegate() : BindingDelegate(kMessages) {}
};

void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates) {
  delegates.insert(embed::MakeRef<MessageRouterDelegate>());
}

}  // namespace binding_testhistorylist
