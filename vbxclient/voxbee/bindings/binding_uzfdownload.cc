// The uzfdownload binding: "JsExt.UzfDownload" (unitType, unitId, URL[, extra values]) fetches a
// unit package or one content file on the runner's download pool, puts it in its place under
// the application folder, unpacks and converts a package and imports a library's catalog. The
// page hears "1".."100" while bytes arrive (at most every 0.1 s, with a known size), "100" when
// the transfer is complete, "1000" for a package without its sentence file, and last "VBX_OK" or
// "VBX_ERROR": [unitType, unitId, status] under the received name, sent from the pool thread.
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <pugixml.hpp>

#include "platform/codepage/codepage.h"
#include "platform/net/curl_request.h"
#include "platform/path/path.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/unit_layout.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_db_rows.h"
#include "vbxclient/voxbee/util/escape_util.h"
#include "vbxclient/voxbee/util/curl_file.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/string_util.h"
#include "vbxclient/voxbee/util/xml_util.h"
#include "vbxclient/voxbee/util/zip_util.h"
#include "vbxclient/voxbee/web/httpclient_libraries.h"

namespace binding_uzfdownload {

namespace {

using unit_layout::LibraryTriple;

constexpr char kOk[] = "VBX_OK";
constexpr char kError[] = "VBX_ERROR";
constexpr char kNoSentences[] = "1000";
constexpr double kReportInterval = 0.1;
// Far above any real package; a reply that never ends stops here.
constexpr uint64_t kMaxDownloadBytes = uint64_t{1} << 30;

// A download slower than this many bytes a second for the low-speed time ends: a slow real line
// (some kilobytes a second) passes, a trickle that would never end fails in a minute.
constexpr long kLowSpeedFloor = 1024;
std::atomic<int> g_low_speed_seconds{60};

struct UzfProgressContext {
  const UzfDownloadJobRecord* job = nullptr;
  double lastReportTime = 0;
};

// reason (UTF-8), when not empty, follows a failure as a fourth value.
void Report(const UzfDownloadJobRecord& job, const std::string& status, const std::string& reason = "") {
  auto message = embed::ProcessMessage::Create(job.messageName);
  auto args = message->GetArgumentList();
  args->SetInt(0, job.unitType);
  args->SetInt(1, job.unitId);
  args->SetString(2, status);
  if (!reason.empty()) args->SetString(3, reason);
  job.Reply(message);
}

// A percentage of a transfer of known size, once per report interval of transfer time; never 0.
bool OnDownloadProgress(UzfProgressContext* context, const net::Progress& p) {
  const curl_off_t dltotal = p.download_total, dlnow = p.download_now;
  if (dltotal <= 0) return true;
  const double t = p.seconds;
  // The sizes are the server's: a body past its announced length counts as 100.
  const int percent =
      static_cast<int>(std::min(100.0, static_cast<double>(dlnow) / static_cast<double>(dltotal) * 100.0));
  if (t - context->lastReportTime >= kReportInterval) {
    context->lastReportTime = t;
    if (percent > 0) Report(*context->job, std::to_string(percent));
  }
  return true;
}

// The URL into the file, over http or https only (redirects too); true when libcurl completed
// and the last answer was a 2xx. A file that cannot be made fails without a transfer.
bool Transfer(CURL* curl, const UzfDownloadJobRecord& job, const std::string& url, const path::FsPath& file) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) {
    NoteWriteFailure(path::FromFs(file), errno);
    return false;
  }
  CurlFile body{out, path::FromFs(file), kMaxDownloadBytes};
  UzfProgressContext progress{&job, 0};
  net::Request request;
  request.on_progress = [&progress](const net::Progress& p) { return OnDownloadProgress(&progress, p); };
  request.referer = VbxRunner::GetWebSiteUrl();
  request.max_redirects = 10;
  request.url = url;
  WriteBodyInto(request, body);
  // Packages are tens of megabytes: reads of up to 512 KiB (libcurl's default is 16 KiB).
  request.receive_buffer_size = 512L * 1024;
  request.connect_timeout = 10;
  request.low_speed_limit = kLowSpeedFloor;
  request.low_speed_time = g_low_speed_seconds.load();
  const net::Result transfer = net::Perform(request, curl);
  const CURLcode result = transfer.code;
  const long status = transfer.status;
  const bool closed = std::fclose(out) == 0;
  if (!closed) NoteWriteFailure(path::FromFs(file), errno);
  return result == CURLE_OK && closed && status >= 200 && status < 300;
}

void RemoveFile(const path::FsPath& file) {
  std::error_code ec;
  std::filesystem::remove(file.str(), ec);
}

const LibraryKind* FindLibrary(const std::string& name) {
  for (const LibraryKind* kind : {&kListenLibrary, &kLexiconLibrary, &kGrammarLibrary})
    if (name == kind->folder) return kind;
  return nullptr;
}

// Sets `column_old` of the item row "_ID" from `column`; no row, no change.
void MarkItemCurrent(VbxRunner& runner, const LibraryTriple& triple, int row_id, const char* column,
                     const char* column_old) {
  const LibraryKind* kind = FindLibrary(triple.name);
  sql::Database* db = runner.GetSysDatabase();
  if (kind == nullptr || db == nullptr || !db->isOpen()) return;
  sql::Table items(db->getHandle(), kind->itemTable, kind->itemFields);
  if (!items.open("_ID == " + std::to_string(row_id)) || items.recordCount() == 0) return;
  sql::Record* row = items.getRecord(0);
  row->setString(column_old, runner_rows::Text(row, column));
  items.updateRecord(row);
}

std::string Child(pugi::xml_node node, const char* name) { return node.child(name).child_value(); }

// The library XML of a package into the library's item table (one transaction per book, an item
// found by libId, bookId and itemId updated with its hit count and audio state kept) and its
// catalog row marked current. Nothing is imported for a library without a catalog row.
bool ImportLibrary(VbxRunner& runner, const LibraryTriple& triple, const path::FsPath& xml_file) {
  const LibraryKind* kind = FindLibrary(triple.name);
  sql::Database* db = runner.GetSysDatabase();
  if (kind == nullptr || !FileExists(xml_file) || db == nullptr || !db->isOpen()) return false;
  pugi::xml_document document;
  if (!LoadXmlFile(xml_file, document)) return false;
  const pugi::xml_node root = document.child("xml");
  if (!root) return false;
  const int libId = unit_layout::LeadingNumber(Child(root, "libId"));
  try {
    sql::Table catalog(db->getHandle(), kind->catalogTable, kind->catalogFields);
    if (!catalog.open("libId == " + std::to_string(libId)) || catalog.recordCount() == 0) return false;
    sql::Table items(db->getHandle(), kind->itemTable, kind->itemFields);
    for (pugi::xml_node book : root.children("book")) {
      const int bookId = unit_layout::LeadingNumber(Child(book, "bookId"));
      const std::string bookName = Child(book, "bookName");
      const pugi::xml_node list = book.child("list");
      if (!list) continue;
      sql::Transaction transaction(db);
      if (!transaction.active()) return false;
      for (pugi::xml_node item : list.children("item")) {
        const std::string itemId = Child(item, "itemId"), itemCnt = Child(item, "itemCnt");
        std::string tags;
        for (const std::string& tag : SplitString(Child(item, "itemTags"), "@", false))
          tags += (tags.empty() ? "" : "@") + tag;
        const sql::Param key[] = {static_cast<int64_t>(libId), static_cast<int64_t>(bookId), itemId};
        if (!items.openFirstBound("libId == ? AND bookId == ? AND itemId == ?", key)) return false;
        const bool found = items.recordCount() > 0;
        sql::Record added(items.fields());
        sql::Record& row = found ? *items.getRecord(0) : added;
        if (!found) {
          row.setInteger("libId", libId);
          row.setInteger("bookId", bookId);
          row.setString("itemId", itemId);
          row.setString("itemMp3_old", "");
          row.setInteger("hitCount", 0);
        }
        row.setString("bookName", bookName);
        row.setString("itemCnt", itemCnt);
        row.setString("itemMp3", Child(item, "itemMp3"));
        row.setString("itemCnt_old", itemCnt);
        row.setString("itemTags", tags);
        if (!(found ? items.updateRecordBound(&row) : items.addRecordBound(&row))) {
          transaction.rollback();
          return false;
        }
      }
      if (!transaction.commit()) return false;
    }
    sql::Record* entry = catalog.getRecord(0);
    entry->setString("libXml_old", runner_rows::Text(entry, "libXml"));
    return catalog.updateRecord(entry);
  } catch (const sql::Exception&) {
    return false;
  }
}

// Type 31 marks the item file current; type 32 turns its MP3 into the WAV twin, marks the audio
// current when the decoding succeeded and removes the MP3.
void FinishSingleFile(VbxRunner& runner, const UzfDownloadJobRecord& job, const unit_layout::SingleFile& file) {
  try {
    if (job.unitType == 31 && file.triple) {
      MarkItemCurrent(runner, *file.triple, -job.unitId, "itemCnt", "itemCnt_old");
    } else if (job.unitType == 32 && unit_layout::IsMp3Name(file.target.fs().filename().string())) {
      const std::string& target = file.target.str();
      const path::FsPath wav = path::FsPath::FromSystem(target.substr(0, target.size() - 4) + ".wav");
      const bool decoded = FileExists(file.target) && runner.DecodeMp3ToWav(file.target, wav) == 0;
      if (decoded && file.triple) MarkItemCurrent(runner, *file.triple, -job.unitId, "itemMp3", "itemMp3_old");
      RemoveFile(file.target);
    }
  } catch (const sql::Exception&) {
  }
}

// The MP3 file of a base name, its extension in any case; empty when there is none.
path::FsPath Mp3OfBase(const path::FsPath& base) {
  for (const char* ext : {".mp3", ".MP3", ".Mp3", ".mP3"}) {
    const path::FsPath mp3 = path::FsPath::FromSystem(base.str() + ext);
    if (FileExists(mp3)) return mp3;
  }
  return {};
}

bool CreateFolders(const std::vector<path::FsPath>& folders) {
  for (const path::FsPath& folder : folders)
    if (!CreateDirectoryRecursive(folder)) return false;
  return true;
}

// Unpacks the package file by its plan; the status it leaves. A unit that could not be unpacked
// whole (the archive refused, a write without room) leaves nothing: the archive's files go, and
// the unit folder when this unpacking made it.
std::string UnpackPackage(VbxRunner& runner, const UzfDownloadJobRecord& job, const unit_layout::PackagePlan& plan,
                          const path::FsPath& package, const NoRoomWatch& watch) {
  using unit_layout::Unpack;
  if (!CreateFolders(plan.folders)) return kError;
  const bool existed = DirectoryExists(plan.unitFolder);
  if (plan.clean && existed && DeleteFolder(plan.unitFolder) != 0) return kError;
  if (plan.recreate && !CreateDirectoryRecursive(plan.unitFolder)) return kError;
  const bool made = plan.clean || !existed;
  auto failed = [&] {
    if (made) DeleteFolder(plan.unitFolder);
    return kError;
  };
  const int unpacked = plan.unpack == Unpack::kPassword ? UnzipToFolderWithPassword(package, plan.unpackInto, job.parasExt)
                       : plan.unpack == Unpack::kFolders ? UnzipToFolder(package, plan.unpackInto)
                                                         : UnzipToFolderFlat(package, plan.unpackInto);
  if (unpacked != 0) return failed();
  std::vector<std::string> mp3s;
  if (plan.mp3 != unit_layout::Mp3Search::kNone)
    ScanMp3Files(plan.mp3Folder, mp3s, "", plan.mp3 == unit_layout::Mp3Search::kAll);
  if (plan.wordExTemplate) CopyWordExTemplate(plan.unitFolder);
  for (const std::string& base : mp3s) {
    const path::FsPath mp3 = Mp3OfBase(path::JoinFs(plan.mp3Folder, base));
    if (mp3.empty()) continue;
    runner.DecodeMp3ToWav(mp3, path::JoinFs(plan.mp3Folder, base + ".wav"));
    // A sound the disk had no room for: the unit is not whole.
    if (!watch.failure().empty()) return failed();
    if (plan.deleteMp3) RemoveFile(mp3);
  }
  if (plan.marker && DirectoryExists(plan.unitFolder)) {
    if (FILE* marker = std::fopen(path::Join(plan.unitFolder, unit_layout::kMarkerFile).c_str(), "wb"))
      std::fclose(marker);
  }
  if (plan.library) return ImportLibrary(runner, *plan.library, path::Join(plan.unitFolder, plan.library->third)) ? kOk : kError;
  const bool sentences = FileExists(path::Join(plan.unitFolder, unit_layout::kSentenceFile));
  const bool remote = (job.unitType == 41 || job.unitType == 42) && runner.IsRemoteUnitResource();
  if (job.unitType == 131 || ((job.unitType == 153 || remote) && sentences)) {
    runner.AddUnitZipFile(job.unitType, job.unitId);
  } else if (job.unitType == 153 || remote) {
    if (remote) DeleteFolder(plan.unitFolder);
    return kNoSentences;
  }
  return kOk;
}

// Whether the unit is ready right after its transfer, before any unpacking.
bool ReadyAfterTransfer(VbxRunner& runner, int unit_type) {
  if (unit_type == 131 || unit_type == 153) return false;
  return !((unit_type == 41 || unit_type == 42) && runner.IsRemoteUnitResource());
}

// On a download-pool thread: the whole request; the record is removed at the end.
void DoUzfDownload(void* argument) {
  const int job_id = JobIdOf(argument);
  VbxRunner* runner = VbxRunner::Get();
  const UzfDownloadJobRecord* record = runner ? runner->FindUzfDownloadJob(job_id) : nullptr;
  if (record == nullptr) return;
  const UzfDownloadJobRecord job = *record;
  std::string status = kError;
  NoRoomWatch watch;
  const std::string uuid = VbxRunner::CreateUuid();
  const path::FsPath app = runner::AppFolder();
  const bool single = job.unitId < 0;
  std::optional<unit_layout::SingleFile> file;
  std::optional<unit_layout::PackagePlan> plan;
  if (single) {
    file = unit_layout::PlanSingleFile(app, job.unitType, job.remotePath, job.parasExt, uuid);
  } else {
    plan = unit_layout::PlanPackage(app, job.unitType, job.unitId, job.remotePath, job.parasExt);
  }
  CURL* curl = (file || plan) ? runner->GetUzfCurlHandle() : nullptr;
  if (curl != nullptr) {
    // A named single file goes through the whole-file writer, in place only on success; what a
    // killed download left beside it goes first.
    const path::FsPath target = plan ? path::Join(app, {"temp", uuid + ".zip"}) : file->target;
    const bool whole = file && !file->inTemp;
    const std::string url = file && file->encodeUrl ? UrlEncodeNonAscii(job.remotePath) : job.remotePath;
    bool done = !file || CreateFolders(file->folders);
    if (done && whole) whole_file::RemoveDeadScratch(path::FsPath::FromSystem(target.fs().parent_path().string()));
    if (done && whole) {
      done = whole_file::Write(target, [&](const path::FsPath& scratch) { return Transfer(curl, job, url, scratch); });
    } else if (done) {
      done = Transfer(curl, job, url, target);
    }
    if (!done) {
      if (!whole) RemoveFile(target);
    } else {
      Report(job, "100");
      const bool ready = ReadyAfterTransfer(*runner, job.unitType);
      if (file) {
        if (ready) runner->AddUnitZipFile(job.unitType, job.unitId);
        status = kOk;
        FinishSingleFile(*runner, job, *file);
      } else {
        status = UnpackPackage(*runner, job, *plan, target, watch);
        RemoveFile(target);
        // A package is ready once it is unpacked whole.
        if (ready && status == kOk) runner->AddUnitZipFile(job.unitType, job.unitId);
      }
    }
    runner->ReleaseUzfCurlHandle(curl);
  }
  if (status == kNoSentences) {
    Report(job, kNoSentences);
    status = kError;
  }
  Report(job, status, status == kError ? codepage::AnsiToUtf8(watch.failure()) : std::string());
  runner->RemoveUzfDownloadJob(job_id);
}

// Arguments: unitType, unitId, URL and the optional extra values; any other list is dropped.
void On_UzfDownload(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  const auto args = message->GetArgumentList();
  const bool three = dispatch::MatchesForm(*args, "iis");
  if (!three && !dispatch::MatchesForm(*args, "iiss")) return;
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr) return;
  const std::string& name = message->GetName();
  if (!runner->AddUzfDownloadJob(name, browser, &DoUzfDownload, args->GetInt(0), args->GetInt(1), args->GetString(2),
                                 three ? std::string() : args->GetString(3))) {
    UzfDownloadJobRecord refused;
    refused.messageName = name;
    refused.browser = browser;
    refused.unitType = args->GetInt(0);
    refused.unitId = args->GetInt(1);
    Report(refused, kError);
  }
}

constexpr dispatch::MessageBinding kMessages[] = {
    {.name = "UzfDownload", .handler = On_UzfDownload, .exact_only = true, .run_where_delivered = true},
};

}  // namespace

void ScanMp3Files(const path::FsPath& folder, std::vector<std::string>& list, const std::string& prefix, bool recurse) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder.str(), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    const std::string name = it->path().filename().string();
    const std::string relative = prefix.empty() ? name : prefix + path::kSeparator + name;
    if (it->is_symlink(type_ec)) continue;
    if (it->is_directory(type_ec)) {
      if (recurse) ScanMp3Files(path::JoinFs(folder, name), list, relative, true);
    } else if (unit_layout::IsMp3Name(name)) {
      list.push_back(relative.substr(0, relative.size() - 4));
    }
  }
}

bool CopyWordExTemplate(const path::FsPath& unit_folder) {
  const path::FsPath app = runner::AppFolder();
  return !app.empty() && CopyFolder(path::Join(app, "wordex_template"), unit_folder);
}

void SetLowSpeedTime(int seconds) { g_low_speed_seconds.store(seconds); }

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_uzfdownload
