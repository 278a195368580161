/*
 * Carries unit downloads and recording uploads between a page and the browser process. A request
 * is sent as a process message and, if the page gave a callback, registered under the unit or
 * upload; replies come back through the On... methods, which check their shape, call every waiting
 * callback and drop the registrations on a final status. The two nested maps are the shared state,
 * changed by requests, replies and context release, so the methods rely on all running on one
 * thread.
 */
#include "vbxclient/renderer/page_transfers.h"

#include <vector>

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace {

constexpr char kUzfDownload[] = "JsExt.UzfDownload";
constexpr char kWavUpload[] = "JsExt.WavUpload";

// Calls every registered function with the message.
void CallEach(const std::map<std::pair<std::string, int>, PageCallback>& registrations,
              const embed::ProcessMessage& message) {
  // A copy: a callback may remove registrations of this unit or upload while the others wait.
  std::vector<PageCallback> calls;
  for (const auto& [key, callback] : registrations) calls.push_back(callback);
  // A callback that an earlier one has just unregistered is still called in this round, since the
  // copy holds it.
  for (const auto& callback : calls) CallPageCallback(callback.context, callback.function, message);
}

// Drops the registrations made in the context.
template <typename Map>
void ReleaseContext(Map& map, const embed::RefPtr<embed::ScriptContext>& context) {
  // A unit whose last registration goes keeps an empty inner map, for which CallEach makes no
  // calls.
  for (auto& [unit, registrations] : map) EraseContextCallbacks(registrations, context);
}

}  // namespace

std::string PageTransfers::DownloadUnitZipFile(int unit_type, int unit_id, const std::string& remote_path,
                                               const std::string& paras_ext, int browser_id,
                                               embed::RefPtr<embed::ScriptContext> context,
                                               embed::RefPtr<embed::ScriptValue> callback, int& progress) {
  // The runner hears of the download before the request goes out, so it is prepared when the first
  // report arrives.
  runner_.BeginUnitZipDownload(unit_type, unit_id);
  if (context) {
    if (embed::RefPtr<embed::Browser> browser = context->GetBrowser()) {
      auto message = embed::ProcessMessage::Create(kUzfDownload);
      auto args = message->GetArgumentList();
      args->SetInt(0, unit_type);
      args->SetInt(1, unit_id);
      args->SetString(2, remote_path);
      // The fourth argument is left out when empty, so the receiver must accept three or four.
      if (!paras_ext.empty()) args->SetString(3, paras_ext);
      browser->SendProcessMessage(embed::ProcessId::kBrowser, message);
    }
  }
  progress = 0;
  // The download has been requested all the same; "" only means that there is no registration to
  // remove later.
  if (!callback || callback->IsNull()) return {};
  std::string key = "uzf_dl#" + VbxRunner::CreateUuid();
  // Pages waiting for the same unit share one outer entry: two calls for unit (2, 15) give two
  // keys under it, and one report reaches both. Registering after the send relies on replies being
  // handled later on this same thread.
  downloads_[{unit_type, unit_id}][{key, browser_id}] = {context, callback};
  return key;
}

bool PageTransfers::RemoveUzfDownloadCallback(int unit_type, int unit_id, const std::string& key, int browser_id) {
  auto unit = downloads_.find({unit_type, unit_id});
  // Key and browser id must both match. Only the registration goes; the browser is not told to
  // stop.
  return unit != downloads_.end() && unit->second.erase({key, browser_id}) == 1;
}

bool PageTransfers::RemoveAllUzfDownloadCallback(embed::RefPtr<embed::ScriptContext> context) {
  ReleaseContext(downloads_, context);
  return true;
}

// Delivers a report to every callback of its unit, then lets the runner's unit-zip map follow;
// a final report ends the unit's registrations.
void PageTransfers::OnUzfDownloadMessage(embed::RefPtr<embed::ProcessMessage> message) {
  if (!message || message->GetName() != kUzfDownload) return;
  auto args = message->GetArgumentList();
  // The size comes first, so the three types are read only when they exist.
  if (args->GetSize() < 3 || args->GetType(0) != embed::ValueType::kInt ||
      args->GetType(1) != embed::ValueType::kInt || args->GetType(2) != embed::ValueType::kString) {
    return;
  }
  // A failure may carry a fourth text, why (a full disk named), handed to the callbacks with the rest.
  const bool reason = args->GetSize() == 4 && args->GetType(3) == embed::ValueType::kString &&
                      args->GetString(2) == "VBX_ERROR";
  // Accepts three arguments with any status, or four when the status is "VBX_ERROR" and the last
  // is text. So (2, 15, "VBX_OK", "x") is dropped.
  if (args->GetSize() != 3 && !reason) return;
  const std::pair<int, int> unit{args->GetInt(0), args->GetInt(1)};
  const std::string status = args->GetString(2);
  if (auto it = downloads_.find(unit); it != downloads_.end()) CallEach(it->second, *message);
  // Runs even when no callback is registered, so the runner's state does not depend on a page
  // listening.
  runner_.OnUnitZipDownloadReport(unit.first, unit.second, status);
  // Erased by key rather than through the iterator, which a callback may have invalidated by
  // changing the map.
  if (status == "VBX_OK" || status == "VBX_ERROR") downloads_.erase(unit);
}

std::string PageTransfers::UploadWavFile(int upload_id, const std::string& wav_file, int browser_id,
                                         embed::RefPtr<embed::ScriptContext> context,
                                         embed::RefPtr<embed::ScriptValue> callback) {
  if (context) {
    if (embed::RefPtr<embed::Browser> browser = context->GetBrowser()) {
      auto message = embed::ProcessMessage::Create(kWavUpload);
      // The request puts the file before the id, while the reply has the id first.
      message->GetArgumentList()->SetString(0, wav_file);
      message->GetArgumentList()->SetInt(1, upload_id);
      browser->SendProcessMessage(embed::ProcessId::kBrowser, message);
    }
  }
  if (!callback || callback->IsNull()) return {};
  std::string handle = "uploadwf_dl#" + VbxRunner::CreateUuid();
  // The file name is part of the key, so a reply must repeat it exactly to find its callbacks.
  uploads_[{upload_id, wav_file}][{handle, browser_id}] = {context, callback};
  return handle;
}

void PageTransfers::OnWavUploadMessage(embed::RefPtr<embed::ProcessMessage> message) {
  if (!message || message->GetName() != kWavUpload) return;
  auto args = message->GetArgumentList();
  using embed::ValueType;
  // The third argument is checked for its type but not read here; the callbacks get it with the
  // whole message.
  if (args->GetSize() != 4 || args->GetType(0) != ValueType::kInt || args->GetType(1) != ValueType::kString ||
      args->GetType(2) != ValueType::kInt || args->GetType(3) != ValueType::kString) {
    return;
  }
  const std::pair<int, std::string> upload{args->GetInt(0), args->GetString(1)};
  auto it = uploads_.find(upload);
  if (it == uploads_.end()) return;
  CallEach(it->second, *message);
  const std::string status = args->GetString(3);
  // Any other status keeps the registrations for further reports.
  if (status == "VBX_OK" || status == "VBX_ERROR") uploads_.erase(upload);
}

bool PageTransfers::ReleaseUploadCallbacks(embed::RefPtr<embed::ScriptContext> context) {
  // Only the callbacks go; an upload already requested is not cancelled.
  ReleaseContext(uploads_, context);
  return true;
}
