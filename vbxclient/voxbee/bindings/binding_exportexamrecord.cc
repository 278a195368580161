// "JsExt.ExportExamRecord": the exam recordings and evaluation backups of "exam_backup" in the
// application folder copied into "<chosen folder>/voxbee/<new uuid>".
#include <string>

#include "platform/dialogs/dialogs.h"
#include "platform/path/path.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/dialog_owner.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace binding_exportexamrecord {

namespace {

constexpr char kTitle[] =
    "\xE9\x80\x89\xE6\x8B\xA9\xE6\xB5\x8B\xE8\xAF\x84\xE5\xBD\x95\xE9\x9F\xB3\xE4\xBF\x9D\xE5\xAD\x98\xE6\x96\x87\xE4"
    "\xBB\xB6\xE5\xA4\xB9";  // 选择测评录音保存文件夹

// On FILE, no arguments: [copied, the destination] after the folder dialog; a cancelled dialog
// creates nothing. Links are never followed and dot folders are skipped (CopyFolder).
void On_ExportExamRecord(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  const path::FsPath app = runner::AppFolder();
  if (app.empty()) return;
  auto reply = dispatch::DefaultReply(*message, "bs");
  const std::optional<dialogs::Owner> owner = bindings::DialogOwner(browser);
  if (const std::optional<path::FsPath> chosen = owner ? dialogs::SelectFolder(*owner, kTitle) : std::nullopt) {
    // The chosen folder as the system named it: its name may hold characters GBK lacks.
    const path::FsPath source = path::Join(app, "exam_backup");
    const path::FsPath target = path::Join(*chosen, {"voxbee", runner::CreateUuid()});
    if (CreateDirectoryRecursive(target) && CopyFolder(source, target)) {
      reply->GetArgumentList()->SetBool(0, true);
      reply->GetArgumentList()->SetString(1, path::ShownUtf8(target));
    }
  }
  dispatch::SendReply(browser, reply);
}

constexpr dispatch::MessageBinding kMessages[] = {
    {.name = "ExportExamRecord", .handler = On_ExportExamRecord, .form = dispatch::kNoArguments}};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_exportexamrecord
