// The web-process extension of the real-browser sample test.
#include "testing/sample_pages/sample_renderer.h"

namespace embed {

RefPtr<App> CreateRendererApp(RefPtr<DictionaryValue>) { return CreateSampleRendererApp(); }

}  // namespace embed
