#include "vbxclient/voxbee/bindings/binding_pages.h"

#include "vbxclient/voxbee/runner/vbx_runner.h"

namespace bindings {

void RunCatalogWork(CatalogWork work, const embed::ListValue& args, embed::ListValue& reply) {
  try {
    if (VbxRunner* runner = VbxRunner::Get()) work(*runner, Args{args}, reply);
  } catch (...) {
  }
}

std::string SessionKey(VbxRunner& runner) { return std::to_string(runner.GetSessionKey()); }

std::string ServerUrl(VbxRunner& runner) { return runner.GetServerUrl(); }

}  // namespace bindings
