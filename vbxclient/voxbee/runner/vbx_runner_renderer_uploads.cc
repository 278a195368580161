// Renderer side of the recording uploads: the request goes to the browser process, the page
// callbacks of an upload hear every reply until its final one.
#include <vector>

#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_renderer_callbacks.h"
#include "vbxclient/voxbee/runner/vbx_runner_renderer_values.h"

namespace {

constexpr char kWavUpload[] = "JsExt.WavUpload";

}  // namespace

// Sends the request (also without a callback), then registers the callback under a new handle;
// "" when the callback is null.
std::string VbxRunner::UploadWavFile(int upload_id, const std::string& wav_file, int browser_id,
                                     embed::RefPtr<embed::ScriptContext> context,
                                     embed::RefPtr<embed::ScriptValue> callback) {
  if (context) {
    if (embed::RefPtr<embed::Browser> browser = context->GetBrowser()) {
      auto message = embed::ProcessMessage::Create(kWavUpload);
      message->GetArgumentList()->SetString(0, wav_file);
      message->GetArgumentList()->SetInt(1, upload_id);
      browser->SendProcessMessage(embed::ProcessId::kBrowser, message);
    }
  }
  if (!callback || callback->IsNull()) return {};
  std::string handle = "uploadwf_dl#" + CreateUuid();
  renderer_callbacks().uploads[{upload_id, wav_file}][{handle, browser_id}] = {context, callback};
  return handle;
}

void VbxRunner::OnWavUploadMessage(embed::RefPtr<embed::ProcessMessage> message) {
  if (!message || message->GetName() != kWavUpload) return;
  auto args = message->GetArgumentList();
  using embed::ValueType;
  if (args->GetSize() != 4 || args->GetType(0) != ValueType::kInt || args->GetType(1) != ValueType::kString ||
      args->GetType(2) != ValueType::kInt || args->GetType(3) != ValueType::kString) {
    return;
  }
  auto& uploads = renderer_callbacks().uploads;
  auto it = uploads.find({args->GetInt(0), args->GetString(1)});
  if (it == uploads.end()) return;
  std::vector<RendererCallbacks::Callback> calls;
  for (const auto& [key, callback] : it->second) calls.push_back(callback);
  for (const auto& callback : calls) CallPageCallback(callback.context, callback.function, *message);
  const std::string status = args->GetString(3);
  if (status == "VBX_OK" || status == "VBX_ERROR") uploads.erase({args->GetInt(0), args->GetString(1)});
}

bool VbxRunner::ReleaseUploadCallbacks(embed::RefPtr<embed::ScriptContext> context) {
  for (auto& [upload, registrations] : renderer_callbacks().uploads) {
    std::erase_if(registrations, [&](const auto& entry) {
      return entry.second.context && entry.second.context->IsSame(context);
    });
  }
  return true;
}
