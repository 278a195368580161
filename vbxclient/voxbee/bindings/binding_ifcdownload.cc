// The interface cache: "JsExt.IfcDownload" (folder number, URL) downloads the URL on the
// interface-cache pool into "if_cache_dl/<number>/<Base64 of the URL>" of the application
// folder; the "/" of the Base64 text are folders. Never answered.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "embed/api/threads.h"
#include "platform/net/curl_request.h"
#include "platform/path/path.h"
#include "platform/whole_file/whole_file.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/curl_file.h"
#include "vbxclient/voxbee/util/file_util.h"

namespace binding_ifcdownload {

namespace {

constexpr char kCacheFolder[] = "if_cache_dl";
constexpr int kRetryDelayMs = 100;
// 30 s of refusals: the page gets no answer either way.
constexpr int kMaxAttempts = 300;

bool IsWebUrl(const std::string& url) {
  auto starts = [&](const char* scheme) { return strncasecmp(url.c_str(), scheme, strlen(scheme)) == 0; };
  return starts("http://") || starts("https://");
}

// Far above any page's cached reply; a reply that never ends stops here.
constexpr uint64_t kMaxCacheFileBytes = uint64_t{64} << 20;

// The body into target through the whole-file writer, in place only after a complete 2xx
// transfer; what a killed download left beside it goes first.
void Download(VbxRunner& runner, const std::string& url, const path::FsPath& folder, const std::string& name) {
  CURL* curl = runner.GetIfcCurlHandle();
  if (curl == nullptr) return;
  whole_file::RemoveDeadScratch(folder);
  whole_file::Write(path::JoinFs(folder, name), [&](const path::FsPath& scratch) {
    FILE* file = std::fopen(scratch.c_str(), "wb");
    if (file == nullptr) return false;
    net::Request request;
    request.url = url;
    CurlFile body{file, path::FromFs(scratch), kMaxCacheFileBytes};
    WriteBodyInto(request, body);
    request.connect_timeout = 6;
    request.timeout = 20;
    request.accept_encoding = "";
    request.max_redirects = 10;
    const net::Result result = net::Perform(request, curl);
    return std::fclose(file) == 0 && result.ok() && result.status / 100 == 2;
  });
  runner.ReleaseIfcCurlHandle(curl);
}

// On an interface-cache pool thread.
void WriteToFile(void* argument) {
  const int job_id = JobIdOf(argument);
  VbxRunner* runner = VbxRunner::Get();
  const IfcDownloadJobRecord* job = runner ? runner->FindIfcDownloadJob(job_id) : nullptr;
  if (job == nullptr) return;
  const int number = job->requestNumber;
  const std::string url = job->url;
  const std::string name = Base64EncodeText(url);
  // A name ending in "/" names a folder, never a file.
  if (number > 0 && IsWebUrl(url) && name.back() != '/') {
    // The Base64 text's "/" are folders: the file's own folder is made and cleaned.
    const size_t slash = name.rfind('/');
    const std::string sub = slash == std::string::npos ? std::string() : name.substr(0, slash);
    const path::FsPath folder =
        path::JoinFs(path::Join(runner->AppFolder(), {kCacheFolder, std::to_string(number)}), sub);
    if (CreateDirectoryRecursive(folder)) Download(*runner, url, folder, name.substr(slash + 1));
  }
  runner->RemoveIfcDownloadJob(job_id);
}

// The delivering thread, for the retries.
bool CurrentThread(embed::ThreadId& thread) {
  for (embed::ThreadId id : {embed::ThreadId::kUI, embed::ThreadId::kIO, embed::ThreadId::kFILE})
    if (embed::CurrentlyOn(id)) {
      thread = id;
      return true;
    }
  return false;
}

// Queues the job; a refusal is retried every 100 ms on this thread while the pool runs, at most
// kMaxAttempts times in all.
void Queue(int number, const std::string& url, int attempt) {
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr || !runner->IsIfcDownloadPoolRunning()) return;
  if (runner->AddIfcDownloadJob(&WriteToFile, number, url)) return;
  embed::ThreadId thread;
  if (attempt + 1 >= kMaxAttempts || !CurrentThread(thread)) return;
  embed::PostDelayedTask(thread, [number, url, attempt] { Queue(number, url, attempt + 1); }, kRetryDelayMs);
}

// (folder number, URL), checked by the row's form; runs where delivered.
void On_IfcDownload(embed::RefPtr<embed::Browser>, embed::RefPtr<embed::ProcessMessage> message) {
  const auto args = message->GetArgumentList();
  Queue(args->GetInt(0), args->GetString(1), 0);
}

constexpr dispatch::MessageBinding kMessages[] = {
    {.name = "IfcDownload", .handler = On_IfcDownload, .exact_only = true, .run_where_delivered = true, .form = "is"}};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_ifcdownload
