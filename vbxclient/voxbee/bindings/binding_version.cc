// Messages of the version modules: the service's current client version, handed to the
// shell's update check on the main thread; "JsExt.GetVersion" also returns it to the page.
#include <string>

#include "embed/api/threads.h"
#include "platform/codepage/codepage.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/runner/version_info.h"
#include "vbxclient/voxbee/web/httpclient_getVersion.h"

namespace {

using bindings::Args;
using embed::ListValue;

struct VersionInfo {
  int isForcibly = 0;
  std::string versionNo;
  std::string updateUrl;
  std::string remark;
};

// One version request; on "code" 200 its values (ANSI) go to the main thread as copies.
bool FetchVersion(VbxRunner& runner, VersionInfo& info) {
  httpclient_getVersion request(bindings::ServerUrl(runner));
  if (!request.excuteRequest() || !request.isSuccess()) return false;
  std::string remark, url;
  info.versionNo = codepage::Utf8ToAnsi(request.getVersionInfo(remark, url, info.isForcibly));
  info.remark = codepage::Utf8ToAnsi(remark);
  info.updateUrl = codepage::Utf8ToAnsi(url);
  embed::PostTask(embed::ThreadId::kUI, [copy = info] {
    runner::OnServerVersionInfo(copy.isForcibly, copy.versionNo, copy.updateUrl, copy.remark);
  });
  return true;
}

// -> [ok, "", "", "", "", "", false]: the texts never reach the page.
void CheckVersion(VbxRunner& runner, const Args&, ListValue& reply) {
  VersionInfo info;
  reply.SetBool(0, FetchVersion(runner, info));
}

// -> [ok, versionNo, remark, updateUrl, isForcibly].
void GetVersion(VbxRunner& runner, const Args&, ListValue& reply) {
  VersionInfo info;
  if (!FetchVersion(runner, info)) return;
  reply.SetBool(0, true);
  reply.SetString(1, codepage::AnsiToUtf8(info.versionNo));
  reply.SetString(2, codepage::AnsiToUtf8(info.remark));
  reply.SetString(3, codepage::AnsiToUtf8(info.updateUrl));
  reply.SetInt(4, info.isForcibly);
}

constexpr char kCheckReply[] = "bsssssb";
constexpr char kVersionReply[] = "bsssi";

}  // namespace

namespace binding_checkversion {

namespace {
constexpr dispatch::MessageBinding kMessages[] = {bindings::Row<kCheckReply, CheckVersion>("CheckVersion")};
}

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_checkversion

namespace binding_getversion {

namespace {
constexpr dispatch::MessageBinding kMessages[] = {bindings::Row<kVersionReply, GetVersion>("GetVersion")};
}

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_getversion
