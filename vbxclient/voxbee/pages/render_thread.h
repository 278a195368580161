// The threads that render .tpl pages: a render may wait on the school service, so it never runs
// on the thread that streams files and byte ranges. A small pool of its own, started on first use.
#pragma once

#include <functional>

// Queues the work on a render thread. The work must not throw.
void PostRender(std::function<void()> work);
