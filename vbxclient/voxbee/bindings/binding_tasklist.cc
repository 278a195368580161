// Messages of the tasklist binding: "JsExt.SyncHistoryTaskList" and "JsExt.SyncCurrentTaskList"
// page through the service's finished and open tasks into vbx_tasklist; the open list also drops
// the results of its tasks that the service holds already. No argument is read; the reply is
// [every page was received and stored].
#include <string>

#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/web/httpclient_taskList.h"
#include "vbxclient/voxbee/web/task_store.h"

namespace binding_tasklist {

namespace {

// Pages from 1 up to the count of the first reply. A page without its list stores nothing and
// still counts; with the user database closed nothing can be stored, so the answer is false.
template <class Request, bool RemoveDelivered>
void SyncTaskList(VbxRunner& runner, const bindings::Args&, embed::ListValue& out) {
  bool stored = true;
  const bool done = bindings::SyncSignedPages<Request>(runner, [&](Request& r, int, bool) {
    sql::Database* db = runner::UserDatabase();
    if (db == nullptr || !db->isOpen()) {
      stored = false;
      return true;
    }
    if (const rapidjson::Value* list = reply::Member(reply::ObjectMember(r.document(), "data"), "dataList"))
      task_store::StoreTasks(db, *list, RemoveDelivered);
    return true;
  });
  out.SetBool(0, done && stored);
}

constexpr dispatch::MessageBinding kMessages[] = {
    bindings::Row<bindings::kBool, SyncTaskList<httpclient_getCurrentTaskList, true>>("SyncCurrentTaskList"),
    bindings::Row<bindings::kBool, SyncTaskList<httpclient_getHistoryTaskList, false>>("SyncHistoryTaskList"),
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_tasklist
