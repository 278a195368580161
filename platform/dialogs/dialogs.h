// File and folder pickers in place of the system's common dialogs. A caller on a worker thread
// (the browser's FILE thread) asks and waits; the GTK picker shows its chooser on the GTK main
// thread as a child of the caller's top-level window. Closing the caller's browser or shutting
// down cancels an open dialog. Paths are file-system paths, as the chooser gives them.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/path/path.h"

namespace dialogs {

// Who asks: a widget of the caller's window (a GtkWidget*, or null), asked for on the main
// thread when the dialog is shown, and the key that cancels its dialogs (the browser's identifier).
struct Owner {
  std::function<void*()> window;
  int id = 0;
};

enum class Kind { kOpenFile, kSelectFolder };

struct Request {
  Kind kind = Kind::kOpenFile;
  std::string title;           // UTF-8
  path::FsPath initial_folder;  // ignored when it is not a folder
  std::string filter_name;     // UTF-8; no filter when empty
  std::string filter_patterns; // "*.jpg;*.png", matched without regard to case
};

class Picker {
 public:
  virtual ~Picker() = default;
  // Waits until the dialog closes: the chosen path, or nothing when it was cancelled.
  virtual std::optional<path::FsPath> Show(const Owner& owner, const Request& request) = 0;
  // Ends the open dialogs of the owner as cancelled; the waiting callers return.
  virtual void Cancel(int owner_id) = 0;
  // Ends every open dialog so, and cancels every later one at once.
  virtual void CancelAll() = 0;
};

// The process's picker. Without one, and after Shutdown, every dialog is cancelled at once.
void SetPicker(std::shared_ptr<Picker> picker);
std::optional<path::FsPath> OpenFile(const Owner& owner, const std::string& title, const path::FsPath& initial_folder,
                                     const std::string& filter_name, const std::string& filter_patterns);
std::optional<path::FsPath> SelectFolder(const Owner& owner, const std::string& title);
void Cancel(int owner_id);
// Cancels every open dialog and refuses later ones until a picker is set again.
void Shutdown();

// The GTK file chooser; made on the GTK main thread. Asked on that thread itself it answers
// "cancelled", since the main loop could not run the dialog while it waits.
std::shared_ptr<Picker> MakeGtkPicker();

// A picker for tests: answers from a script, in order, and records what was asked. An answer
// that holds keeps the dialog open until it is cancelled; with no answer left, dialogs are
// cancelled.
class ScriptedPicker : public Picker {
 public:
  struct Answer {
    std::optional<::path::FsPath> path;
    bool hold = false;
  };
  struct Asked {
    Owner owner;
    Request request;
  };

  void Push(Answer answer);
  std::vector<Asked> asked();
  // Waits at most timeout_ms until a held dialog is open.
  bool WaitUntilHeld(int timeout_ms);

  std::optional<path::FsPath> Show(const Owner& owner, const Request& request) override;
  void Cancel(int owner_id) override;
  void CancelAll() override;

 private:
  struct Held {
    int owner_id;
    bool cancelled;
  };

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Answer> answers_;
  std::vector<Asked> asked_;
  std::vector<std::shared_ptr<Held>> held_;  // the open dialogs
  bool closed_ = false;
};

}  // namespace dialogs
