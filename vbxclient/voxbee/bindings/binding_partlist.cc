// Messages of the partlist binding: "JsExt.SyncPartList" pages the oral-test units into
// vbx_partabccatalog.
#include <string>

#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/web/httpclient_partlist.h"

namespace binding_partlist {

namespace {

// No argument is read. Answers [every page was fetched and stored]; the stamp changes only then.
void On_SyncPartList(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  bool ok = false;
  try {
    if (VbxRunner* runner = VbxRunner::Get()) {
      const std::string key = std::to_string(runner->GetSessionKey());
      const std::string stamp = runner->GetPartAbcCatalogTimeStamp();
      std::string last;
      ok = bindings::SyncPages(0, [&](int page, bool first) -> std::optional<int> {
        httpclient_partlist request(runner->GetApiUrl());
        request.setParams(key, stamp, std::to_string(page));
        if (!request.excuteRequest() || !request.isSuccess()) return std::nullopt;
        const int total = first ? request.getTotalPage() : 0;
        if (!request.saveData(first)) return std::nullopt;
        last = request.getTimestamp();
        return total;
      });
      if (ok) runner->SetPartAbcCatalogTimeStamp(last);
    }
  } catch (...) {
    ok = false;
  }
  auto reply = dispatch::CreateReply(*message);
  reply->GetArgumentList()->SetBool(0, ok);
  dispatch::SendReply(browser, reply);
}

constexpr dispatch::MessageBinding kMessages[] = {
    {"SyncPartList", On_SyncPartList},
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_partlist
