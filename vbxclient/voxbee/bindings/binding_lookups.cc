// Messages of the small lookup modules: the applications offered (getapply), the client menu
// with its stored copy (getmenu) and points values and special training (integration). Each is
// a catalog row answering from FILE.
#include <string>

#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/runner/databases.h"
#include "vbxclient/voxbee/runner/init_items.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/httpclient_activity.h"
#include "vbxclient/voxbee/web/httpclient_notice.h"

namespace {

using bindings::Args;
using bindings::Row;
using bindings::WrongList;
using embed::ListValue;

constexpr char kBoolText[] = "bs";

}  // namespace

namespace binding_getapply {

namespace {

// -> [true, the reply's "data" as JSON] when the service offers it.
void GetApply(VbxRunner& runner, const Args&, ListValue& reply) {
  httpclient_getApply request(runner::ApiUrl());
  request.setSessionKey(bindings::SessionKey(runner));
  if (!bindings::Send(request)) return;
  reply.SetBool(0, true);
  reply.SetString(1, request.getData());
}

constexpr dispatch::MessageBinding kMessages[] = {Row<kBoolText, GetApply>("GetApply")};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_getapply

namespace binding_getmenu {

namespace {

// -> [true, menu]: the service's menu (kept as the stored copy), else the stored copy.
void GetMenu(VbxRunner& runner, const Args&, ListValue& reply) {
  httpclient_getPCMenu request(bindings::ServerUrl(runner));
  request.setUserId(runner::CurrentUserId());
  std::string menu;
  if (!(request.excuteRequest() && request.getMenu(menu)) && !runner::GetMenuString(menu)) return;
  reply.SetBool(0, true);
  reply.SetString(1, menu);
}

constexpr dispatch::MessageBinding kMessages[] = {Row<kBoolText, GetMenu>("GetMenu")};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_getmenu

namespace binding_integration {

namespace {

// (actionType, relation ids joined by "@") -> [true, "id:value;..."] with the points not yet
// uploaded added; a database failure while storing answers the defaults.
void GetIntegrationValue(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_getIntegrationValue request(bindings::ServerUrl(runner));
  request.setParams(runner::CurrentUserId(), args.Int(0), args.Ansi(1));
  std::string text;
  if (!bindings::Send(request) || !request.saveData(text)) return;
  reply.SetBool(0, true);
  reply.SetString(1, codepage::AnsiToUtf8(text));
}

// (bookId) -> [true, the whole reply as JSON] when it holds a "data" list.
void GetSpecialTrainList(VbxRunner& runner, const Args& args, ListValue& reply) {
  httpclient_getSpecialTrainingList request(bindings::ServerUrl(runner));
  request.setParams(runner::CurrentUserId(), args.Int(0));
  std::string data;
  if (!bindings::Send(request) || !request.getDataJson(data) || request.document() == nullptr) return;
  reply.SetBool(0, true);
  reply.SetString(1, CompactJson(*request.document()));
}

constexpr dispatch::MessageBinding kMessages[] = {
    Row<kBoolText, GetIntegrationValue>("GetIntegrationValue", "is", WrongList::kDrop),
    Row<kBoolText, GetSpecialTrainList>("GetSpecialTrainList", "i", WrongList::kDrop),
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_integration
