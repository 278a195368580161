// Messages of the netonline and notice bindings: whether the school service answers (the
// runner's online flag and cloud-failure count follow), the user's notices and one notice read.
#include <string>

#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/runner/stores.h"
#include "vbxclient/voxbee/runner/web_session.h"
#include "vbxclient/voxbee/web/httpclient_notice.h"
#include "vbxclient/voxbee/web/httpclient_ping.h"
#include "vbxclient/voxbee/web/httpclient_readNotice.h"

namespace {

using bindings::Args;
using embed::ListValue;

constexpr int kCloudFailuresReset = 3;

}  // namespace

namespace binding_netonline {

namespace {

// Offline while the ping runs; once answered, a cloud-failure count of 3 or more starts again.
void NetOnline(VbxRunner&, const Args&, ListValue& reply) {
  runner::SetOnline(false);
  const bool reached = PingService();
  if (reached) {
    runner::SetOnline(true);
    runner::ResetCloudEvalFailCountFrom(kCloudFailuresReset);
  }
  reply.SetBool(0, reached);
}

constexpr dispatch::MessageBinding kMessages[] = {
    {.name = "NetOnline",
     .handler = &bindings::Reply<bindings::kBool, NetOnline>,
     .defaults = bindings::kBool,
     .delayed = true}};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_netonline

namespace binding_notice {

namespace {

constexpr char kNotices[] = "bis";

// -> [true, unread notices, the list as JSON]; the stored rows keep their read marks.
void NoticeList(VbxRunner&, const Args&, ListValue& reply) {
  httpclient_getNoticeList request(runner::ApiUrl());
  request.setParams(runner::SessionKey(), "", 0);
  if (!bindings::Send(request)) return;
  std::string json;
  reply.SetBool(0, true);
  reply.SetInt(1, request.saveNoticeList(json));
  reply.SetString(2, json);
}

// (msgId) -> [the service accepted it]; the local row is not changed here.
void ReadNotice(VbxRunner&, const Args& args, ListValue& reply) {
  httpclient_readNotice request(runner::ApiUrl());
  request.setParams(runner::SessionKey(), args.Int(0));
  reply.SetBool(0, bindings::Send(request));
}

constexpr dispatch::MessageBinding kMessages[] = {
    bindings::Row<kNotices, NoticeList>("NoticeList"),
    bindings::Row<bindings::kBool, ReadNotice>("ReadNotice", "i", bindings::WrongList::kDrop),
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_notice
