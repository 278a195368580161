/*
 * Clears the vocabularies in the shared caches, which would otherwise reach the next test, and
 * makes a clip package ready by writing a file and registering the unit.
 */
#include "vbxclient/voxbee/pages/dubbing/tests/dubbing_fixture.h"

#include "vbxclient/voxbee/runner/shared_caches.h"
#include "vbxclient/voxbee/runner/unit_maps.h"

namespace dubbing_test {

void DubbingTest::TearDown() {
  runner::WithSharedCaches([](runner::SharedCaches& c) {
    c.cartoonVoiceTypes.clear();
    c.cartoonFilmTypes.clear();
    c.cartoonDifficulties.clear();
  });
  CatalogTest::TearDown();
}

void DubbingTest::ReadyClip(int id) {
  Write("unit_zip_dl/131/" + std::to_string(id) + "/allSen.dat", "s");
  runner::AddUnitZipFile(131, id);
}

}  // namespace dubbing_test
