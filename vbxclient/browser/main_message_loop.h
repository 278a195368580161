// The browser process's main loop: runs until the last root window is gone and lets any
// thread post work to the main thread. The loop is the GTK main loop of the browser layer,
// which is also its UI thread.
#pragma once

#include <functional>

class MainMessageLoop {
 public:
  MainMessageLoop();
  virtual ~MainMessageLoop();
  MainMessageLoop(const MainMessageLoop&) = delete;
  MainMessageLoop& operator=(const MainMessageLoop&) = delete;

  static MainMessageLoop* Get();

  // Runs the loop; the exit code.
  virtual int Run() = 0;
  // Ends the loop; from any thread.
  virtual void Quit() = 0;
  // Runs the task on the main thread; from any thread.
  virtual void PostTask(std::function<void()> task) = 0;
  virtual bool RunsTasksOnCurrentThread() const = 0;
  void PostClosure(std::function<void()> closure) { PostTask(std::move(closure)); }
};

class MainMessageLoopStd : public MainMessageLoop {
 public:
  int Run() override;
  void Quit() override;
  void PostTask(std::function<void()> task) override;
  bool RunsTasksOnCurrentThread() const override;
};
