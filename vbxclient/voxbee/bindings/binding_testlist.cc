// Messages of the testlist and testhistorylist bindings: "JsExt.SyncTestList" and
// "JsExt.SyncTestHistoryList" page the legacy list server's tests (with their papers) and paper
// results into the user database from page 0, keeping the last stamp after a complete sync;
// "JsExt.GetHistoryTestList" keeps the service's history test pages, from page 1, as received
// for the history pages. No argument is read; the reply is [every page was fetched and kept].
#include <string>

#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/web/httpclient_testList.h"

namespace {

// The cache is emptied first; each page's whole reply is kept under its number.
void GetHistoryTestList(VbxRunner& runner, const bindings::Args&, embed::ListValue& out) {
  runner.WithSharedCaches([](VbxRunner::SharedCaches& c) { c.historyTestPages.clear(); });
  out.SetBool(0, bindings::SyncSignedPages<httpclient_getHistoryTestList>(
                     runner, [&](httpclient_getHistoryTestList& r, int page, bool) {
                       const std::string text = r.getResponse();
                       runner.WithSharedCaches([&](VbxRunner::SharedCaches& c) { c.historyTestPages[page] = text; });
                       return true;
                     }));
}

constexpr dispatch::MessageBinding kTestList[] = {
    bindings::StampedSyncRow<httpclient_testlist, &VbxRunner::GetServerUrl, &VbxRunner::GetTestCatalogTimeStamp,
                             &VbxRunner::SetTestCatalogTimeStamp>("SyncTestList"),
};
constexpr dispatch::MessageBinding kTestHistoryList[] = {
    bindings::Row<bindings::kBool, GetHistoryTestList>("GetHistoryTestList"),
    bindings::StampedSyncRow<httpclient_getPaperResultList, &VbxRunner::GetServerUrl,
                             &VbxRunner::GetTestHistoryTimeStamp, &VbxRunner::SetTestHistoryTimeStamp>(
        "SyncTestHistoryList"),
};

}  // namespace

namespace binding_testlist {
std::span<const dispatch::MessageBinding> Messages() { return kTestList; }
}  // namespace binding_testlist
namespace binding_testhistorylist {
std::span<const dispatch::MessageBinding> Messages() { return kTestHistoryList; }
}  // namespace binding_testhistorylist
