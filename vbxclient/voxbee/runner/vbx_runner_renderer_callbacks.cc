#include "vbxclient/voxbee/runner/vbx_runner_renderer_callbacks.h"

void VbxRunner::RendererCallbacksDeleter::operator()(RendererCallbacks* callbacks) const { delete callbacks; }

VbxRunner::RendererCallbacks& VbxRunner::renderer_callbacks() {
  if (!renderer_callbacks_) renderer_callbacks_.reset(new RendererCallbacks);
  return *renderer_callbacks_;
}
