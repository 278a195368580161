#include "vbxclient/voxbee/bindings/eval_frame.h"

#include <cerrno>
#include <chrono>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/audio/record_files.h"
#include "vbxclient/voxbee/eval/local_eval.h"
#include "vbxclient/voxbee/eval/recording.h"
#include "vbxclient/voxbee/runner/eval_jobs.h"
#include "vbxclient/voxbee/runner/flags.h"
#include "vbxclient/voxbee/runner/folders.h"
#include "vbxclient/voxbee/runner/ids.h"
#include "vbxclient/voxbee/runner/temp_data.h"
#include "vbxclient/voxbee/util/crypto_util.h"
#include "vbxclient/voxbee/util/file_util.h"
#include "vbxclient/voxbee/util/log_helper.h"

namespace eval_frame {

using embed::Browser;
using embed::ListValue;
using embed::ProcessMessage;
using embed::RefPtr;

int64_t TickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

path::FsPath RecordingFile(const std::string& recordName) {
  if (!IsPlainName(recordName)) {
    VBX_LOG("record name %s is not a plain name: no recording", recordName.c_str());
    return {};
  }
  return path::Join(runner::AppFolder(), {kTemp, recordName + ".wav"});
}

path::FsPath UnitFolder(int unitType, int unitId) {
  return path::Join(runner::AppFolder(), {kUnitZip, std::to_string(unitType), std::to_string(unitId)});
}

path::FsPath ActivityFolder(const std::string& folder) {
  return eval::PathInside(path::Join(runner::AppFolder(), {kUnitZip, kActivityRes}), folder);
}

bool PackagesPresent() { return DirectoryExists(path::Join(runner::AppFolder(), kUnitZip)); }

std::string ExceptionReplyText() { return eval::EvalExceptionText(errno); }

bool IsRemoteUnit(int unitType) {
  return unitType == 131 || ((unitType == 41 || unitType == 42) && runner::IsRemoteUnitResource());
}

RefPtr<ProcessMessage> TextReply(const std::string& name, std::initializer_list<std::string> texts) {
  auto reply = ProcessMessage::Create(name);
  auto out = reply->GetArgumentList();
  size_t i = 0;
  for (const std::string& text : texts) out->SetString(i++, codepage::AnsiToUtf8(text));
  return reply;
}

void SendReply(const RefPtr<Browser>& browser, const ProcessMessage& request, const std::string& first,
               const std::string* second, const std::string& third, const std::vector<std::string>& more) {
  auto reply = dispatch::CreateReply(request);
  auto out = reply->GetArgumentList();
  out->SetString(0, codepage::AnsiToUtf8(first));
  if (second) {
    out->SetString(1, codepage::AnsiToUtf8(*second));
  } else {
    out->SetList(1, ListValue::Create());
  }
  out->SetString(2, codepage::AnsiToUtf8(third));
  for (size_t i = 0; i < more.size(); ++i) out->SetString(3 + i, codepage::AnsiToUtf8(more[i]));
  dispatch::SendReply(browser, reply);
}

void RunEvalJob(int jobId, const std::function<JobReply(const EvalJobRecord&)>& work) {
  const EvalJobRecord* found = runner::FindEvalJob(jobId);
  if (found == nullptr) return;
  const EvalJobRecord job = *found;
  JobReply texts;
  try {
    texts = work(job);
  } catch (...) {
    texts = {{"0.0", "", eval::EvalExceptionText(errno)}};
  }
  auto reply = ProcessMessage::Create(job.messageName);
  auto out = reply->GetArgumentList();
  for (size_t i = 0; i < texts.texts.size(); ++i)
    out->SetString(i, i < texts.utf8From ? codepage::AnsiToUtf8(texts.texts[i]) : texts.texts[i]);
  job.Reply(reply);
  runner::RemoveEvalJob(jobId);
}

void QueueExamPartJob(const RefPtr<Browser>& browser, const ProcessMessage& message, JobFunction shortJob,
                      JobFunction longJob) {
  const ListValue& args = *message.GetArgumentList();
  const Entries e{args};
  bool queued = false;
  if (dispatch::MatchesForm(args, "siisiii")) {
    queued = runner::AddEvalJobEx(message.GetName(), browser, longJob, e.Int(2), e.Int(1), e.Str(0), e.Str(3), e.Int(4),
                                  e.Int(5), e.Int(6));
  } else if (dispatch::MatchesForm(args, "siis")) {
    queued = runner::AddEvalJob(message.GetName(), browser, shortJob, e.Int(2), e.Int(1), e.Str(0), e.Str(3));
  } else {
    return;
  }
  if (!queued && browser) {
    const std::string empty;
    SendReply(browser, message, "0.0", &empty, codepage::WideToAnsi(L"加入测评队列失败"));
  }
}

void OnSaveAudio(RefPtr<Browser> browser, RefPtr<ProcessMessage> message) {
  std::string uuid;
  try {
    const ListValue& args = *message->GetArgumentList();
    if (dispatch::MatchesForm(args, "s")) {
      const std::wstring text = runner::ReadTempDataFile(codepage::Utf8ToAnsi(args.GetString(0)));
      std::string base64(text.size(), '\0');
      for (size_t i = 0; i < text.size(); ++i) base64[i] = static_cast<char>(text[i] & 0xFF);
      std::vector<unsigned char> bytes(size_t(Base64DecodeLen(base64.c_str())), 0);
      const int size = bytes.empty() ? 0 : Base64Decode(bytes.data(), base64.c_str());
      if (size > 0) {
        const std::string candidate = runner::CreateUuid();
        if (eval::WritePcmWav(path::Join(runner::AppFolder(), {kTemp, candidate + ".wav"}), bytes.data(), size_t(size)))
          uuid = candidate;
      }
    }
  } catch (...) {
    uuid.clear();
  }
  auto reply = dispatch::CreateReply(*message);
  reply->GetArgumentList()->SetString(0, uuid);
  dispatch::SendReply(browser, reply);
}

}  // namespace eval_frame
