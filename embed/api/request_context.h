// Request contexts: the storage (cookies, cache, local data) a browser's requests use. Every
// browser created without one uses the global context, the storage the browser process was
// initialised with; a context made from settings has storage of its own, one made on another
// context shares that context's storage. Each context carries the handler it was made with.
#pragma once

#include <memory>
#include <string>

#include "embed/api/ref_counted.h"

namespace embed {

enum class PluginPolicy { kAllow, kDetectImportant, kBlock, kDisable };

class RequestContextHandler : public RefCounted {
 public:
  // Asked before a plug-in loads for a document of mime_type; true when the handler changed
  // the policy (which then applies).
  virtual bool OnBeforePluginLoad(const std::string& /*mime_type*/, const std::string& /*plugin_url*/,
                                  const std::string& /*top_origin_url*/, PluginPolicy& /*policy*/) {
    return false;
  }
};

struct RequestContextSettings {
  // The folder of the context's cache and data; empty: nothing is kept on disk.
  std::string cache_path;
};

class RequestContext : public RefCounted {
 public:
  // One object for the process, made on first use; its storage is the one the browser process
  // was initialised with (Settings::cache_path).
  static RefPtr<RequestContext> GetGlobalContext();
  static RefPtr<RequestContext> CreateContext(const RequestContextSettings& settings,
                                              RefPtr<RequestContextHandler> handler);
  // A context sharing other's storage (the global storage when other is null).
  static RefPtr<RequestContext> CreateContext(const RefPtr<RequestContext>& other,
                                              RefPtr<RequestContextHandler> handler);

  bool IsGlobal() const { return storage() == GetGlobalContext().get(); }
  // Whether both use the same storage.
  bool IsSharingWith(const RefPtr<RequestContext>& other) const { return other && other->storage() == storage(); }
  // The settings of the storage this context uses (empty for the global storage).
  const RequestContextSettings& settings() const { return storage()->settings_; }
  const RefPtr<RequestContextHandler>& handler() const { return handler_; }
  // The context whose storage this one uses (itself when the storage is its own).
  const RequestContext* storage() const { return shared_ ? shared_.get() : this; }

  // A backend's object for the storage of this context, kept while the context lives.
  class BackendData {
   public:
    virtual ~BackendData() = default;
  };
  BackendData* backend_data() const { return backend_data_.get(); }
  void set_backend_data(std::unique_ptr<BackendData> data) const { backend_data_ = std::move(data); }

 private:
  RequestContext() = default;
  RequestContextSettings settings_;
  RefPtr<RequestContext> shared_;
  RefPtr<RequestContextHandler> handler_;
  mutable std::unique_ptr<BackendData> backend_data_;
};

}  // namespace embed
