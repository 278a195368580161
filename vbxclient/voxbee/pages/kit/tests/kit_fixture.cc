/*
 * Points the runner at the scratch folder before each test body.
 */
#include "vbxclient/voxbee/pages/kit/tests/kit_fixture.h"

KitTest::KitTest() = default;

KitTest::~KitTest() = default;

void KitTest::SetUp() { runner_.SetAppFolder(path::FsPath::FromSystem(app_.path())); }
