// Messages of the three library-check modules (grammar, lexicon, listening): once per run and
// kind, the items the library tables claim downloaded are looked for under unit_zip_dl and
// the "_old" column of a missing file is cleared, so the item is fetched again.
#include <string>

#include "platform/path/path.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/db/schema/sys_tables.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/util/zip_util.h"

namespace {

using embed::Browser;
using embed::ProcessMessage;
using embed::RefPtr;
using runner_rows::Int64;
using runner_rows::Text;

struct LibraryKind {
  const char* catalog;
  const sql::Field* catalog_fields;
  const char* items;
  const sql::Field* item_fields;
  bool (VbxRunner::*checked)() const;
  void (VbxRunner::*set_checked)(bool);
};

constexpr LibraryKind kGrammar{"vbx_grammarLibCatalog", vbx_grammarLibCatalog_fields, "vbx_grammarLibItem",
                               vbx_grammarLibItem_fields, &VbxRunner::IsGrammarLibChecked,
                               &VbxRunner::SetGrammarLibChecked};
constexpr LibraryKind kLexicon{"vbx_lexiconLibCatalog", vbx_lexiconLibCatalog_fields, "vbx_lexiconLibItem",
                               vbx_lexiconLibItem_fields, &VbxRunner::IsLexiconLibChecked,
                               &VbxRunner::SetLexiconLibChecked};
constexpr LibraryKind kListen{"vbx_listenLibCatalog", vbx_listenLibCatalog_fields, "vbx_listenLibItem",
                              vbx_listenLibItem_fields, &VbxRunner::IsListenLibChecked,
                              &VbxRunner::SetListenLibChecked};

// Whether the stored relative file is under unit_zip_dl. A name that would leave the folder
// counts as missing, so no test is made outside it.
bool HasDownload(const path::FsPath& dl, std::string relative) {
  relative = ReplaceString(relative, "\\", "/", true);
  return IsSafeZipEntryName(relative) && FileExists(path::Join(dl, relative));
}

// The audio is kept as the WAV decoded from the MP3, in its place.
std::string AudioFile(std::string mp3) {
  if (mp3.size() > 4 && (mp3.find(".mp3") != std::string::npos || mp3.find(".MP3") != std::string::npos))
    mp3 = mp3.substr(0, mp3.size() - 4) + ".wav";
  return mp3;
}

void CheckLibraries(VbxRunner& runner, const LibraryKind& kind) {
  const path::FsPath dl = path::Join(runner.AppFolder(), "unit_zip_dl");
  sql::Database* db = runner.GetSysDatabase();
  if (db != nullptr && db->isOpen()) {
    sql::Table catalog(db->getHandle(), kind.catalog, kind.catalog_fields);
    if (catalog.open()) {
      for (int c = 0; c < catalog.recordCount(); ++c) {
        const sql::Record* lib = catalog.getRecord(c);
        if (Text(lib, "libXml_old").empty()) continue;
        sql::Table items(db->getHandle(), kind.items, kind.item_fields);
        // A read or write that fails ends the scan like an exception: the flag stays unset.
        if (!items.open("libId == " + sql::intToStr(Int64(lib, "libId")) + " AND itemCnt == itemCnt_old")) return;
        for (int i = 0; i < items.recordCount(); ++i) {
          sql::Record* item = items.getRecord(i);
          const std::string cnt = Text(item, "itemCnt");
          const std::string mp3 = Text(item, "itemMp3");
          bool changed = false;
          if (cnt == Text(item, "itemCnt_old") && !HasDownload(dl, cnt)) {
            item->setString("itemCnt_old", "");
            changed = true;
          }
          if (!mp3.empty() && mp3 == Text(item, "itemMp3_old") && !HasDownload(dl, AudioFile(mp3))) {
            item->setString("itemMp3_old", "");
            changed = true;
          }
          if (changed && !items.updateRecord(item)) return;
        }
      }
    }
  }
  (runner.*kind.set_checked)(true);
}

// No argument is read; the reply is always [false]. An exception leaves the flag unset.
template <const LibraryKind& kKind>
void OnCheckLib(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  try {
    VbxRunner* runner = VbxRunner::Get();
    if (runner != nullptr && !(runner->*kKind.checked)()) CheckLibraries(*runner, kKind);
  } catch (...) {
  }
  auto reply = dispatch::CreateReply(*message);
  reply->GetArgumentList()->SetBool(0, false);
  dispatch::SendReply(browser, reply);
}

constexpr dispatch::MessageBinding kGrammarMessages[] = {{"CheckGrammarLib", OnCheckLib<kGrammar>}};
constexpr dispatch::MessageBinding kLexiconMessages[] = {{"CheckLexiconLib", OnCheckLib<kLexicon>}};
constexpr dispatch::MessageBinding kListenMessages[] = {{"CheckListenLib", OnCheckLib<kListen>}};

}  // namespace

namespace binding_grammarlib {
std::span<const dispatch::MessageBinding> Messages() { return kGrammarMessages; }
}  // namespace binding_grammarlib
namespace binding_lexiconlib {
std::span<const dispatch::MessageBinding> Messages() { return kLexiconMessages; }
}  // namespace binding_lexiconlib
namespace binding_listenlib {
std::span<const dispatch::MessageBinding> Messages() { return kListenMessages; }
}  // namespace binding_listenlib
