// The renderer side of the sample pages: the page query functions and an "app" object with
// sendMessage(name, [args]) and setMessageCallback(name, fn), as the program's pages use them.
#pragma once

#include "embed/api/app.h"

embed::RefPtr<embed::App> CreateSampleRendererApp();
