// Entry of the renderer library: every renderer process builds one ClientAppRenderer for the
// program folder that its initialisation data name, else the folder of this library.
#include "vbxclient/renderer/client_app_renderer.h"

namespace embed {

RefPtr<App> CreateRendererApp(RefPtr<DictionaryValue> init_data) {
  return MakeRef<ClientAppRenderer>(RendererProgramFolder(init_data));
}

}  // namespace embed
