// Entry of the renderer library: every renderer process builds one ClientAppRenderer for
// the program folder, the folder this library was loaded from.
#include "vbxclient/renderer/client_app_renderer.h"

namespace embed {

RefPtr<App> CreateRendererApp(RefPtr<DictionaryValue>) { return MakeRef<ClientAppRenderer>(RendererLibraryFolder()); }

}  // namespace embed
