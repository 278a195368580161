// The essay-correction messages: four forward one request each to the correction service and
// hand its whole reply to the page; "JsExt.CorrectSelectImg" lets the student pick an image and
// uploads it to the account's object storage on the upload pool.
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/dialogs/dialogs.h"
#include "platform/oss/oss.h"
#include "platform/path/path.h"
#include "platform/registry/registry.h"
#include "vbxclient/voxbee/audio/upload_progress.h"
#include "vbxclient/voxbee/bindings/binding_modules.h"
#include "vbxclient/voxbee/bindings/binding_pages.h"
#include "vbxclient/voxbee/bindings/dialog_owner.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/web/httpclient_correct.h"

namespace binding_correct {

namespace {

using bindings::Args;
using embed::ListValue;

constexpr char kForwardReply[] = "bs";
constexpr char kSelectReply[] = "bsb";
constexpr char kTitle[] = "\xE9\x80\x89\xE6\x8B\xA9\xE5\x9B\xBE\xE7\x89\x87...";  // 选择图片...
constexpr char kInitialFolder[] = "D:\\Program Files";
constexpr char kFilterName[] = "\xE5\x9B\xBE\xE7\x89\x87 (*.jpg;*.jpeg;*.png;*.bmp)";  // 图片 (...)
constexpr char kFilterPatterns[] = "*.jpg;*.jpeg;*.png;*.bmp";

bool IsComplete(const OssInfo& account) {
  return !account.accessId.empty() && !account.accessKey.empty() && !account.bucketName.empty();
}

// The endpoint setting without its scheme: the host of the object addresses.
std::string EndpointHost() {
  std::string host = ReadOssEndpointHostSetting();
  if (size_t scheme = host.find("://"); scheme != std::string::npos) host.erase(0, scheme + 3);
  return host;
}

// One request of the row's class; [true, the whole reply] when the service succeeds.
template <class Request, void (*Set)(Request&, const Args&)>
void Forward(VbxRunner& runner, const Args& args, ListValue& reply) {
  Request request(runner.GetServerUrl());
  Set(request, args);
  if (!bindings::Send(request)) return;
  reply.SetBool(0, true);
  reply.SetString(1, request.getRawResponse());
}

void SetViewModel(httpclient_viewModel& r, const Args& a) { r.setParams(a.Int(0), a.Int(1)); }
void SetSubmitContent(httpclient_submitCorrectTaskResult& r, const Args& a) { r.setParams(a.Int(0), a.Ansi(1)); }
void SetRecordDetail(httpclient_recordDetail& r, const Args& a) { r.setParams(a.Int(0), a.Int(1)); }
void SetImgDiscern(httpclient_imgDiscern& r, const Args& a) { r.setFilePath(a.Ansi(0)); }

// text: UTF-8.
embed::RefPtr<embed::ProcessMessage> SelectReply(const embed::ProcessMessage& request, bool ok,
                                                 const std::string& text, bool picked) {
  auto reply = dispatch::DefaultReply(request, kSelectReply);
  reply->GetArgumentList()->SetBool(0, ok);
  reply->GetArgumentList()->SetString(1, text);
  reply->GetArgumentList()->SetBool(2, picked);
  return reply;
}

// On an upload-pool thread: the picked image under "<userId>_<uuid>_<14 digits>" into the bucket;
// [ok, the object's address, true].
void DoUploadImage(void* argument) {
  const int job_id = JobIdOf(argument);
  VbxRunner* runner = VbxRunner::Get();
  const UploadJobRecord* job = runner ? runner->FindUploadJob(job_id) : nullptr;
  if (job == nullptr) return;
  const OssInfo account = runner->GetOssInfo();
  const std::string key =
      std::to_string(runner->GetUserId()) + "_" + job->uuid + "_" + VbxRunner::GetLocalTimeString();
  const std::string url = "http://" + account.bucketName + "." + EndpointHost() + "/" + key;
  bool ok = false;
  if (IsComplete(account) && FileExists(job->localFile)) {
    oss::Client client;
    if (client.Init(account.accessId, account.accessKey, ReadOssEndpointHostSetting()) == 0) {
      const int status = client.PutObject(account.bucketName, job->localFile, key);
      ok = status / 100 == 2;
    }
  }
  if (!ok) ReportUploadFailure(job->uploadId, job->uuid, job->localPath);
  auto reply = embed::ProcessMessage::Create(job->messageName);
  reply->GetArgumentList()->SetBool(0, ok);
  reply->GetArgumentList()->SetString(1, url);
  reply->GetArgumentList()->SetBool(2, true);
  job->Reply(reply);
  runner->RemoveUploadJob(job_id);
}

// On FILE: the open-file dialog, then one reply at once, or the upload job's reply later.
void On_CorrectSelectImg(embed::RefPtr<embed::Browser> browser, embed::RefPtr<embed::ProcessMessage> message) {
  VbxRunner* runner = VbxRunner::Get();
  if (runner == nullptr) {
    dispatch::SendReply(browser, SelectReply(*message, false, "", false));
    return;
  }
  const std::optional<dialogs::Owner> owner = bindings::DialogOwner(browser);
  const std::optional<path::FsPath> chosen =
      owner ? dialogs::OpenFile(*owner, kTitle, path::ToFs(kInitialFolder), kFilterName, kFilterPatterns)
            : std::nullopt;
  const bool picked = chosen.has_value();
  // The picked file is read where the system named it; its GBK text only names it in the log.
  const std::string shown = picked ? path::ShownUtf8(*chosen) : std::string();
  const std::string file = picked ? path::FromFs(*chosen) : std::string();
  // Nothing to upload: the one reply, and no job.
  if (!picked || !IsComplete(runner->GetOssInfo())) {
    dispatch::SendReply(browser, SelectReply(*message, picked, shown, picked));
    return;
  }
  const std::wstring name = codepage::Utf8ToWide(shown.substr(shown.rfind('/') + 1));
  if (!runner->AddUploadJob(message->GetName(), browser, &DoUploadImage, 0, VbxRunner::CreateUuid(), name, file, 0,
                            *chosen))
    dispatch::SendReply(browser, SelectReply(*message, false, shown, picked));
}

constexpr dispatch::MessageBinding kMessages[] = {
    bindings::Row<kForwardReply, Forward<httpclient_imgDiscern, SetImgDiscern>>("CorrectImgDiscern", "s"),
    bindings::Row<kForwardReply, Forward<httpclient_recordDetail, SetRecordDetail>>("CorrectRecordDetail", "ii"),
    {.name = "CorrectSelectImg", .handler = On_CorrectSelectImg, .defaults = kSelectReply},
    bindings::Row<kForwardReply, Forward<httpclient_submitCorrectTaskResult, SetSubmitContent>>(
        "CorrectSubmitContent", "is"),
    bindings::Row<kForwardReply, Forward<httpclient_viewModel, SetViewModel>>("CorrectViewModel", "ii"),
};

}  // namespace

std::span<const dispatch::MessageBinding> Messages() { return kMessages; }

}  // namespace binding_correct
