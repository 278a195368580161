// Messages of the picturebook binding.
#include "vbxclient/voxbee/dispatch/binding_modules.h"

namespace binding_picturebook {

namespace {

// A null handler: the message is taken and dropped until its work is available.
constexpr dispatch::MessageBinding kMessages[] = {
    {"DeletePictureBookRecord", nullptr},
    {"GetBookCompositionList", nullptr},
    {"GetBookDetailSimple", nullptr},
    {"GetBookKeywordList", nullptr},
    {"GetBookQuestionList", nullptr},
    {"GetCategoryList", nullptr},
    {"GetVersionList", nullptr},
    {"PictureBookRecordDetail", nullptr},
    {"SaveAndGetBookPageStar", nullptr},
    {"SaveBookFinishProgress", nullptr},
    {"SaveUserPictureBookRecord", nullptr},
    {"SaveUserPictureBookRecordActivity", nullptr},
    {"SaveUserPictureBookRecordZy", nullptr},
    {"SubmitTaskResultV2", nullptr},
    {"SyncPictureBookRecord", nullptr},
};

}  // namespace

class MessageRouterDelegate : public dispatch::BindingDelegate {
 public:
  MessageRouterDelegate() : BindingDelegate(kMessages) {}
};

void CreateProcessMessageDelegates(ProcessMessageDelegateSet& delegates) {
  delegates.insert(embed::MakeRef<MessageRouterDelegate>());
}

}  // namespace binding_picturebook
