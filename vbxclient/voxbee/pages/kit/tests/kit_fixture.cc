#include "vbxclient/voxbee/pages/kit/tests/kit_fixture.h"

#include "vbxclient/voxbee/runner/vbx_runner.h"

KitTest::KitTest() : owned_runner_(std::make_unique<VbxRunner>()), runner_(*owned_runner_) {}

KitTest::~KitTest() = default;

void KitTest::SetUp() { runner_.SetAppFolder(path::FsPath::FromSystem(app_.path())); }
