// Renderer side of the unit-package downloads: the request goes to the browser process, the
// page callbacks wait here for its progress and final reports.
#include <cstdint>
#include <vector>

#include "platform/path/path.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"
#include "vbxclient/voxbee/runner/vbx_runner_renderer_callbacks.h"
#include "vbxclient/voxbee/runner/vbx_runner_renderer_values.h"

namespace {

constexpr char kUzfDownload[] = "JsExt.UzfDownload";

// The folder of a unit's package, by the unit-type rules of the unit-zip map.
std::string UnitPackageFolder(const std::string& app_dir, int unit_type, int unit_id) {
  bool film = unit_type == 13 || unit_type == 131 || unit_type == 41 || unit_type == 42;
  if (film && unit_id < 0) return path::Join(app_dir, "film_wav_dl");
  if (unit_type >= 20 && unit_type <= 22) return path::Join(app_dir, {"unit_zip_dl", "ListenLib"});
  if (unit_type == 23) return path::Join(app_dir, {"unit_zip_dl", "WordExLib"});
  return path::Join(app_dir, {"unit_zip_dl", std::to_string(unit_type), std::to_string(unit_id)});
}

// The value of the leading decimal digits; 0 without any.
int LeadingNumber(const std::string& text) {
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int>(value);
}

}  // namespace

// Enters the unit as not ready, asks the browser for the package and registers the callback
// under a new handle; "" when the callback is null.
std::string VbxRunner::DownloadUnitZipFile(int unit_type, int unit_id, const std::string& remote_path,
                                           const std::string& paras_ext, int browser_id,
                                           embed::RefPtr<embed::ScriptContext> context,
                                           embed::RefPtr<embed::ScriptValue> callback, int& progress) {
  {
    const std::string folder = UnitPackageFolder(GetAppDir(), unit_type, unit_id);
    std::lock_guard<std::mutex> lock(unit_zip_mutex_);
    unit_zip_map_.emplace(std::make_pair(unit_type, unit_id), UnitZipState{unit_type, unit_id, folder, false, 0});
  }
  if (context) {
    if (embed::RefPtr<embed::Browser> browser = context->GetBrowser()) {
      auto message = embed::ProcessMessage::Create(kUzfDownload);
      auto args = message->GetArgumentList();
      args->SetInt(0, unit_type);
      args->SetInt(1, unit_id);
      args->SetString(2, remote_path);
      if (!paras_ext.empty()) args->SetString(3, paras_ext);
      browser->SendProcessMessage(embed::ProcessId::kBrowser, message);
    }
  }
  progress = 0;
  if (!callback || callback->IsNull()) return {};
  std::string key = "uzf_dl#" + CreateUuid();
  renderer_callbacks().downloads[{unit_type, unit_id}][{key, browser_id}] = {context, callback};
  return key;
}

bool VbxRunner::RemoveUzfDownloadCallback(int unit_type, int unit_id, const std::string& key, int browser_id) {
  auto& downloads = renderer_callbacks().downloads;
  auto unit = downloads.find({unit_type, unit_id});
  return unit != downloads.end() && unit->second.erase({key, browser_id}) == 1;
}

bool VbxRunner::RemoveAllUzfDownloadCallback(embed::RefPtr<embed::ScriptContext> context) {
  for (auto& [unit, registrations] : renderer_callbacks().downloads) {
    std::erase_if(registrations, [&](const auto& entry) {
      return entry.second.context && entry.second.context->IsSame(context);
    });
  }
  return true;
}

// Delivers a report to every callback of its unit, then keeps the unit-zip map in step; a
// final report ends the unit's registrations.
void VbxRunner::OnUzfDownloadMessage(embed::RefPtr<embed::ProcessMessage> message) {
  if (!message || message->GetName() != kUzfDownload) return;
  auto args = message->GetArgumentList();
  if (args->GetSize() != 3 || args->GetType(0) != embed::ValueType::kInt ||
      args->GetType(1) != embed::ValueType::kInt || args->GetType(2) != embed::ValueType::kString) {
    return;
  }
  const std::pair<int, int> unit{args->GetInt(0), args->GetInt(1)};
  const std::string status = args->GetString(2);

  auto& downloads = renderer_callbacks().downloads;
  if (auto it = downloads.find(unit); it != downloads.end()) {
    // A copy: a callback may remove registrations of this unit while the others wait.
    std::vector<RendererCallbacks::Callback> calls;
    for (const auto& [key, callback] : it->second) calls.push_back(callback);
    for (const auto& callback : calls) CallPageCallback(callback.context, callback.function, *message);
  }

  const bool ok = status == "VBX_OK";
  const bool error = status == "VBX_ERROR";
  {
    std::lock_guard<std::mutex> lock(unit_zip_mutex_);
    auto state = unit_zip_map_.find(unit);
    if (state != unit_zip_map_.end()) {
      if (error || (ok && unit.second < 0)) {
        unit_zip_map_.erase(state);
      } else if (ok) {
        state->second.ready = true;
      } else {
        state->second.progress = LeadingNumber(status);
      }
    }
  }
  if (ok || error) downloads.erase(unit);
}
