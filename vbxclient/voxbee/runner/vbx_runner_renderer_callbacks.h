// The page callback maps of a renderer's runner (RENDERER only).
#pragma once

#include <map>
#include <string>
#include <utility>

#include "embed/api/script.h"
#include "vbxclient/voxbee/runner/vbx_runner.h"

struct VbxRunner::RendererCallbacks {
  struct Callback {
    embed::RefPtr<embed::ScriptContext> context;
    embed::RefPtr<embed::ScriptValue> function;
  };
  // (handle, browser id) -> callback, ordered by handle then browser id.
  using Registrations = std::map<std::pair<std::string, int>, Callback>;
  // (unit type, unit id) -> the unit's download callbacks.
  std::map<std::pair<int, int>, Registrations> downloads;
  // (upload id, wav file) -> the upload's callbacks.
  std::map<std::pair<int, std::string>, Registrations> uploads;
};
