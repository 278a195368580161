// The upload binding: a finished recording of "task_wav_up/<uuid>/" goes to the user's object
// storage (or, for an account without bucket, to the service as a multipart form) on the upload
// pool. Progress at most once a second and one final status reach the page under the request's
// name: [callbackId, key, speed, percent | "VBX_OK" | "VBX_ERROR"].
#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "platform/codepage/codepage.h"
#include "platform/net/curl_request.h"
#include "platform/oss/oss.h"
#include "platform/path/path.h"
#include "platform/registry/registry.h"
#include "platform/system/system.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/audio/upload_progress.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/db/schema/schema.h"
#include "vbxclient/voxbee/db/sql.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/json_util.h"
#include "vbxclient/voxbee/util/string_util.h"

namespace binding_wavupload {

namespace {

constexpr char kUploadFolder[] = "task_wav_up";
constexpr char kSendData[] = "index.do?action=sendData";
constexpr char kOk[] = "VBX_OK";
constexpr char kError[] = "VBX_ERROR";
constexpr size_t kMaxReply = 1 << 20;

std::atomic<int> g_low_speed_seconds{60};

bool IsHttpStatusOk(int status) { return status > 0 && status / 100 == 2; }

embed::RefPtr<embed::ProcessMessage> Status(const std::string& name, int callback_id, const std::wstring& key,
                                            int value, const std::string& text) {
  auto m = embed::ProcessMessage::Create(name);
  auto args = m->GetArgumentList();
  args->SetInt(0, callback_id);
  args->SetString(1, codepage::WideToUtf8(key));
  args->SetInt(2, value);
  args->SetString(3, text);
  return m;
}

// Each report also keeps the job's row current with the bytes sent so far.
UploadProgress::Report ProgressReport(const UploadJobRecord& job, const int64_t& sent) {
  return [&job, &sent](int speed, int percent) {
    if (VbxRunner* runner = VbxRunner::Get()) runner->SetUploadProgress(job.uploadId, sent, speed);
    job.Reply(Status(job.messageName, job.uploadId, job.fileText, speed, std::to_string(percent)));
  };
}

// Whether the upload record of the folder key's item says it was handed over (status 3): its file
// is gone because it was sent. The missing file of any other item is a recording that never
// reached the folder or was lost there, not an upload.
bool HandedOver(VbxRunner* runner, const std::string& uuid, const std::string& item) {
  try {
    sql::Database* db = runner->GetUserDatabase();
    if (!db->isOpen()) return false;
    sql::Table records(db->getHandle(), "vbx_uploadrecord", sql::StaticFields(vbx_uploadrecord_fields));
    if (!records.exists()) return false;
    const sql::Param key[] = {std::string_view(uuid), std::string_view(item)};
    return records.openBound("resultUuid == ? AND wavItem == ? AND uploadStatus == 3", key) &&
           records.recordCount() > 0;
  } catch (const sql::Exception&) {
    return false;
  }
}

// The item of a seven-field upload name (its last five fields); empty for another form.
std::string ItemOf(const std::string& name) {
  const std::vector<std::string> fields = SplitString(name, "@", true);
  if (fields.size() != 7) return "";
  std::string item = fields[2];
  for (size_t i = 3; i < fields.size(); ++i) item += "@" + fields[i];
  return item;
}

// The answer for a key whose file is not there: VBX_OK only when it was handed over already.
const char* MissingFileStatus(VbxRunner* runner, const std::string& uuid, const std::string& name) {
  const std::string item = ItemOf(name);
  if (!item.empty() && HandedOver(runner, uuid, item)) return kOk;
  sysinfo::DebugOutput("WavUpload: no file and not handed over: " + name + "\n");
  return kError;
}

void Finish(VbxRunner* runner, const UploadJobRecord& job, int job_id, int speed, const char* status) {
  if (status == std::string(kError)) ReportUploadFailure(job.uploadId, job.uuid, job.localPath);
  job.Reply(Status(job.messageName, job.uploadId, job.fileText, speed, status));
  runner->RemoveUploadJob(job_id);
}

// On an upload-pool thread: the file put under its own name into the account's bucket.
void DoObjectStorageUpload(void* argument) {
  const int job_id = JobIdOf(argument);
  VbxRunner* runner = VbxRunner::Get();
  const UploadJobRecord* job = runner ? runner->FindUploadJob(job_id) : nullptr;
  if (job == nullptr) return;
  const char* status = kError;
  int speed = 0;
  const OssInfo account = runner->GetOssInfo();
  if (!account.accessId.empty() && !account.accessKey.empty() && !account.bucketName.empty()) {
    oss::Client client;
    const std::string key = job->localPath.substr(job->localPath.find_last_of("/\\") + 1);
    if (!FileExists(job->localFile)) {
      status = MissingFileStatus(runner, job->uuid, key.substr(0, key.rfind('.')));
    } else if (client.Init(account.accessId, account.accessKey, ReadOssEndpointHostSetting()) == 0) {
      client.SetLowSpeedTime(g_low_speed_seconds.load());
      int64_t sent_now = 0;
      UploadProgress progress(job->uploadId, ProgressReport(*job, sent_now));
      const int64_t size = static_cast<int64_t>(GetFileSize64(job->localFile));
      runner->SetUploadProgress(job->uploadId, 0, 0);
      const int result = client.PutObject(account.bucketName, job->localFile, key, [&](int64_t sent, int64_t total) {
        sent_now = sent;
        progress.OnProgress(sent, total);
        return true;
      });
      if (IsHttpStatusOk(result)) {
        speed = static_cast<int>(size / 1024);
        const int64_t elapsed = progress.ElapsedMs();
        if (elapsed != 0) speed = static_cast<int>(speed * 1000.0 / static_cast<double>(elapsed));
        runner->SetUploadProgress(job->uploadId, size, elapsed > 0 ? size * 1000 / elapsed : size);
        status = kOk;
      }
    }
  }
  Finish(runner, *job, job_id, speed, status);
}

bool AddPart(curl_mime* mime, const char* name, const std::string& data) {
  curl_mimepart* part = curl_mime_addpart(mime);
  return part && curl_mime_name(part, name) == CURLE_OK && curl_mime_data(part, data.c_str(), data.size()) == CURLE_OK;
}

bool AddFilePart(curl_mime* mime, const char* name, const path::FsPath& file) {
  curl_mimepart* part = curl_mime_addpart(mime);
  return part && curl_mime_name(part, name) == CURLE_OK && curl_mime_filedata(part, file.c_str()) == CURLE_OK;
}

// True for a reply {"result": true} (the bool, not the text).
bool ResultTrue(const std::string& body) {
  rapidjson::Document doc;
  if (!ParseJson(body, doc) || !doc.IsObject()) return false;
  auto it = doc.FindMember("result");
  return it != doc.MemberEnd() && it->value.IsBool() && it->value.GetBool();
}

// On an upload-pool thread: the file posted to the service with the user id and the result's uuid.
void DoMultipartUpload(void* argument) {
  const int job_id = JobIdOf(argument);
  VbxRunner* runner = VbxRunner::Get();
  const UploadJobRecord* job = runner ? runner->FindUploadJob(job_id) : nullptr;
  if (job == nullptr) return;
  const char* status = kError;
  CURL* curl = runner->GetUploadCurlHandle();
  if (curl != nullptr) {
    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(curl_mime_init(curl), curl_mime_free);
    if (mime && AddPart(mime.get(), "userId", std::to_string(job->userId)) && AddPart(mime.get(), "UUID", job->uuid) &&
        AddFilePart(mime.get(), "file", job->localFile) && AddPart(mime.get(), "submit", "OK")) {
      int64_t sent_now = 0;
      UploadProgress progress(job->uploadId, ProgressReport(*job, sent_now));
      runner->SetUploadProgress(job->uploadId, 0, 0);
      std::string reply;
      bool overflow = false;
      net::Request r;
      r.url = runner->GetServerUrl() + kSendData;
      r.web_only = false;  // the service's own address, as configured
      r.headers = {"Expect:"};
      r.form = mime.get();
      r.sink = net::StringSink(reply, kMaxReply, &overflow);
      r.on_progress = [&](const net::Progress& p) {
        if (p.upload_total > 0) {
          sent_now = p.upload_now;
          progress.OnProgress(p.upload_now, p.upload_total, static_cast<double>(p.upload_speed));
        }
        return true;
      };
      r.connect_timeout = 10;
      r.low_speed_limit = 1;
      r.low_speed_time = g_low_speed_seconds.load();
      const net::Result result = net::Perform(r, curl);
      if (result.ok() && !overflow && ResultTrue(reply)) {
        const curl_off_t speed = result.upload_speed;
        runner->SetUploadProgress(job->uploadId, static_cast<int64_t>(GetFileSize64(job->localFile)), speed);
        status = kOk;
      }
    }
    runner->ReleaseUploadCurlHandle(curl);
  }
  Finish(runner, *job, job_id, 0, status);
}

// Arguments: the seven-field key, the callback id. Runs on the thread that delivers it.
void On_WavUpload(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  const auto args = message->GetArgumentList();
  if (!dispatch::MatchesForm(*args, "si")) return;
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr) return;
  const int callback_id = args->GetInt(1);
  std::wstring key = codepage::Utf8ToWide(args->GetString(0));
  const std::string key_ansi = codepage::WideToAnsi(key);
  path::FsPath file;
  std::string uuid;
  int user_id = 0;
  const std::vector<std::string> fields = SplitString(key_ansi, "@", true);
  if (!key_ansi.empty() && fields.size() == 7) {
    uuid = fields[0];
    user_id = std::atoi(fields[1].c_str());
    const path::FsPath folder = path::Join(runner->AppFolder(), {kUploadFolder, uuid});
    if (!IsPlainName(uuid) || !IsPlainName(key_ansi)) {
      sysinfo::DebugOutput("WavUpload: not a plain name: " + key_ansi + "\n");
    } else if (DirectoryExists(folder)) {
      for (const char* ext : {".mp3", ".webm", ".mp4"}) {
        const path::FsPath candidate = path::Join(folder, key_ansi + ext);
        if (FileExists(candidate)) file = candidate;
      }
      if (file.empty() && key_ansi.find("pictureBook") != std::string::npos) {
        if (!IsPlainName(fields[3])) {
          sysinfo::DebugOutput("WavUpload: not a plain name: " + fields[3] + "\n");
        } else if (FileExists(path::Join(folder, fields[3]))) {
          file = path::Join(folder, fields[3]);
          key = codepage::AnsiToWide(fields[3]);
        }
      }
    }
  }
  const std::string& name = message->GetName();
  if (file.empty()) {
    // A queued item (a seven-field key of plain names) answers by its record; another key has
    // nothing to upload.
    const bool queued = fields.size() == 7 && IsPlainName(uuid) && IsPlainName(key_ansi);
    const char* status = queued ? MissingFileStatus(runner, uuid, key_ansi) : kOk;
    browser->SendProcessMessage(embed::ProcessId::kRenderer, Status(name, callback_id, key, 0, status));
    return;
  }
  const OssInfo account = runner->GetOssInfo();
  const bool multipart = account.accessId.empty() || account.accessKey.empty() || account.bucketName.empty();
  // The record's text names the file in the log; the job reads the file itself.
  if (!runner->AddUploadJob(name, browser, multipart ? &DoMultipartUpload : &DoObjectStorageUpload, user_id, uuid, key,
                            path::FromFs(file), callback_id, file))
    browser->SendProcessMessage(embed::ProcessId::kRenderer, Status(name, callback_id, key, 0, kError));
}

constexpr dispatch::MessageBinding kMessages[] = {
    {"WavUpload", On_WavUpload, false, true},
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

void SetLowSpeedTime(int seconds) { g_low_speed_seconds.store(seconds); }

}  // namespace binding_wavupload
