// Messages of the partlist binding: "JsExt.SyncPartList" pages the oral-test units into
// vbx_partabccatalog.
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/web/httpclient_partlist.h"

namespace binding_partlist {

namespace {

constexpr dispatch::MessageBinding kMessages[] = {
    bindings::StampedSyncRow<httpclient_partlist, &VbxRunner::GetApiUrl, &VbxRunner::GetPartAbcCatalogTimeStamp,
                             &VbxRunner::SetPartAbcCatalogTimeStamp>("SyncPartList"),
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_partlist
