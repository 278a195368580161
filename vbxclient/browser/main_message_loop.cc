#include "vbxclient/browser/main_message_loop.h"

#include <atomic>

#include "embed/api/app.h"
#include "embed/api/threads.h"

namespace {
std::atomic<MainMessageLoop*> g_loop{nullptr};
}

MainMessageLoop::MainMessageLoop() { g_loop.store(this); }
MainMessageLoop::~MainMessageLoop() {
  MainMessageLoop* self = this;
  g_loop.compare_exchange_strong(self, nullptr);
}
MainMessageLoop* MainMessageLoop::Get() { return g_loop.load(); }

int MainMessageLoopStd::Run() {
  embed::RunMessageLoop();
  return 0;
}

void MainMessageLoopStd::Quit() {
  embed::PostTask(embed::ThreadId::kUI, [] { embed::QuitMessageLoop(); });
}

void MainMessageLoopStd::PostTask(std::function<void()> task) { embed::PostTask(embed::ThreadId::kUI, std::move(task)); }

bool MainMessageLoopStd::RunsTasksOnCurrentThread() const { return embed::CurrentlyOn(embed::ThreadId::kUI); }
