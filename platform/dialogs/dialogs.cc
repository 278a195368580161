/*
 * Lets a worker thread ask the user for a file or folder and block until there is an answer, a
 * cancel or a shutdown. The free functions forward to one process-wide picker and return nothing
 * when none is set. The GTK picker hands the widget work to the default main context while the
 * caller sleeps on a condition variable; a shared request record joins the two sides. The scripted
 * picker answers from a queue instead and can hold a request until it is cancelled.
 */
#include "platform/dialogs/dialogs.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace dialogs {

namespace {

std::mutex g_mu;
std::shared_ptr<Picker> g_picker;

// Returns a counted copy, so a picker outlives a blocking call even when SetPicker or Shutdown
// drops the global reference meanwhile, and g_mu is free during that call.
std::shared_ptr<Picker> Current() {
  std::lock_guard lock(g_mu);
  return g_picker;
}

// ---- GTK ----

// One dialog: the waiting caller's side under the lock, the widget on the main thread only.
struct Pending {
  Owner owner;
  Request request;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::optional<path::FsPath> result;
  // Not covered by mu. Set when the dialog is shown and cleared by OnDestroy, so null means never
  // shown or already gone.
  GtkWidget* dialog = nullptr;

  // The first call decides the result and later ones do nothing: an accepted path survives the
  // destroy signal that follows it, and a cancel wins over a late response.
  void Finish(std::optional<path::FsPath> path) {
    {
      std::lock_guard lock(mu);
      if (done) return;
      done = true;
      result = std::move(path);
    }
    cv.notify_all();
  }
  bool IsDone() {
    std::lock_guard lock(mu);
    return done;
  }
};

using PendingRef = std::shared_ptr<Pending>;

void DeleteRef(gpointer data, GClosure*) { delete static_cast<PendingRef*>(data); }

// Splits at semicolons, skips empty pieces and adds an upper-case twin where it differs.
// "*.db;*.TXT" gives *.db, *.DB and *.TXT. The last piece ends at size(), so start becomes size()
// + 1 and the loop stops.
void AddPatterns(GtkFileFilter* filter, const std::string& patterns) {
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    std::string pattern = patterns.substr(start, end - start);
    if (!pattern.empty()) {
      gtk_file_filter_add_pattern(filter, pattern.c_str());
      std::string upper = pattern;
      std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
      if (upper != pattern) gtk_file_filter_add_pattern(filter, upper.c_str());
    }
    start = end + 1;
  }
}

std::optional<path::FsPath> ChosenPath(GtkFileChooser* chooser, Kind kind) {
  gchar* name = gtk_file_chooser_get_filename(chooser);
  // In folder mode nothing may be selected; the folder on view is then the choice.
  if (name == nullptr && kind == Kind::kSelectFolder) name = gtk_file_chooser_get_current_folder(chooser);
  if (name == nullptr) return std::nullopt;  // a choice without a local path
  path::FsPath chosen = path::FsPath::FromSystem(name);
  g_free(name);
  return chosen;
}

void OnResponse(GtkDialog* dialog, gint response, gpointer data) {
  const PendingRef& p = *static_cast<PendingRef*>(data);
  // Must come before the destroy below, which reaches OnDestroy and would finish the request
  // empty; the chooser must also still exist to give its path.
  p->Finish(response == GTK_RESPONSE_ACCEPT ? ChosenPath(GTK_FILE_CHOOSER(dialog), p->request.kind) : std::nullopt);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Also when its parent window goes.
void OnDestroy(GtkWidget*, gpointer data) {
  const PendingRef& p = *static_cast<PendingRef*>(data);
  p->dialog = nullptr;
  p->Finish(std::nullopt);
}

gboolean ShowOnMain(gpointer data) {
  const PendingRef p = *static_cast<PendingRef*>(data);
  if (p->IsDone()) return G_SOURCE_REMOVE;  // cancelled before it was shown
  GtkWindow* parent = nullptr;
  void* widget = p->owner.window ? p->owner.window() : nullptr;
  if (widget != nullptr && GTK_IS_WIDGET(widget)) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(widget));
    // The lookup returns the topmost ancestor even when that is no window, so both checks come
    // before the cast.
    if (gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top)) parent = GTK_WINDOW(top);
  }
  const bool folder = p->request.kind == Kind::kSelectFolder;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      p->request.title.c_str(), parent, folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Cancel", GTK_RESPONSE_CANCEL, folder ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  if (!p->request.filter_name.empty()) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, p->request.filter_name.c_str());
    AddPatterns(filter, p->request.filter_patterns);
    gtk_file_chooser_add_filter(chooser, filter);
  }
  if (!p->request.initial_folder.empty() && g_file_test(p->request.initial_folder.c_str(), G_FILE_TEST_IS_DIR))
    gtk_file_chooser_set_current_folder(chooser, p->request.initial_folder.c_str());
  p->dialog = dialog;
  // Each handler owns its own heap-allocated reference, which DeleteRef frees with the closure, so
  // the record stays valid after the waiting caller has returned.
  g_signal_connect_data(dialog, "response", G_CALLBACK(OnResponse), new PendingRef(p), DeleteRef, GConnectFlags(0));
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(OnDestroy), new PendingRef(p), DeleteRef, GConnectFlags(0));
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return G_SOURCE_REMOVE;
}

gboolean CloseOnMain(gpointer data) {
  const PendingRef& p = *static_cast<PendingRef*>(data);
  if (p->dialog != nullptr) gtk_widget_destroy(p->dialog);
  return G_SOURCE_REMOVE;
}

void Invoke(GSourceFunc function, const PendingRef& p) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, function, new PendingRef(p),
                             [](gpointer data) { delete static_cast<PendingRef*>(data); });
}

class GtkPicker : public Picker {
 public:
  std::optional<path::FsPath> Show(const Owner& owner, const Request& request) override {
    // Waiting on the main thread would block the loop that has to show the dialog.
    if (std::this_thread::get_id() == main_thread_) return std::nullopt;
    auto p = std::make_shared<Pending>();
    p->owner = owner;
    p->request = request;
    {
      std::lock_guard lock(mu_);
      // Tested under the same lock as the insert: a request either sees closed_ or is in open_
      // when CancelAll collects, so none is left waiting after a shutdown.
      if (closed_) return std::nullopt;
      open_.push_back(p);
    }
    Invoke(ShowOnMain, p);
    std::optional<path::FsPath> result;
    {
      std::unique_lock lock(p->mu);
      p->cv.wait(lock, [&] { return p->done; });
      result = p->result;
    }
    std::lock_guard lock(mu_);
    open_.erase(std::remove(open_.begin(), open_.end(), p), open_.end());
    return result;
  }
  void Cancel(int owner_id) override { CancelWhere([owner_id](const Pending& p) { return p.owner.id == owner_id; }); }
  void CancelAll() override {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
    }
    CancelWhere([](const Pending&) { return true; });
  }

 private:
  // The caller returns at once, also when the main loop runs no more; the widget goes when it does.
  template <class Test>
  void CancelWhere(Test test) {
    // Matches are copied out so that mu_ is free while Finish takes the record's own lock and
    // Invoke perhaps runs CloseOnMain directly, as it does on the thread that owns the main
    // context.
    std::vector<PendingRef> hit;
    {
      std::lock_guard lock(mu_);
      for (const PendingRef& p : open_)
        if (test(*p)) hit.push_back(p);
    }
    for (const PendingRef& p : hit) {
      p->Finish(std::nullopt);
      Invoke(CloseOnMain, p);
    }
  }

  // Taken at construction, so the picker has to be created on the thread that runs the GTK loop.
  const std::thread::id main_thread_ = std::this_thread::get_id();
  std::mutex mu_;
  std::vector<PendingRef> open_;
  bool closed_ = false;
};

}  // namespace

void SetPicker(std::shared_ptr<Picker> picker) {
  std::lock_guard lock(g_mu);
  g_picker = std::move(picker);
}

std::optional<path::FsPath> OpenFile(const Owner& owner, const std::string& title, const path::FsPath& initial_folder,
                                     const std::string& filter_name, const std::string& filter_patterns) {
  std::shared_ptr<Picker> picker = Current();
  if (!picker) return std::nullopt;
  return picker->Show(owner, {Kind::kOpenFile, title, initial_folder, filter_name, filter_patterns});
}

std::optional<path::FsPath> SelectFolder(const Owner& owner, const std::string& title) {
  std::shared_ptr<Picker> picker = Current();
  if (!picker) return std::nullopt;
  return picker->Show(owner, {Kind::kSelectFolder, title, {}, "", ""});
}

void Cancel(int owner_id) {
  if (std::shared_ptr<Picker> picker = Current()) picker->Cancel(owner_id);
}

void Shutdown() {
  std::shared_ptr<Picker> picker;
  {
    std::lock_guard lock(g_mu);
    picker = std::exchange(g_picker, nullptr);
  }
  if (picker) picker->CancelAll();
}

std::shared_ptr<Picker> MakeGtkPicker() { return std::make_shared<GtkPicker>(); }

// ---- Scripted ----

void ScriptedPicker::Push(Answer answer) {
  std::lock_guard lock(mu_);
  answers_.push_back(std::move(answer));
}

std::vector<ScriptedPicker::Asked> ScriptedPicker::asked() {
  std::lock_guard lock(mu_);
  return asked_;
}

bool ScriptedPicker::WaitUntilHeld(int timeout_ms) {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !held_.empty(); });
}

std::optional<path::FsPath> ScriptedPicker::Show(const Owner& owner, const Request& request) {
  std::unique_lock lock(mu_);
  asked_.push_back({owner, request});
  // The request is recorded before this test, so asked() also lists those refused for want of an
  // answer or after CancelAll. Once closed, no answer is consumed.
  if (closed_ || answers_.empty()) return std::nullopt;
  Answer answer = std::move(answers_.front());
  answers_.pop_front();
  if (!answer.hold) return answer.path;
  auto held = std::make_shared<Held>(Held{owner.id, false});
  held_.push_back(held);
  // Wakes WaitUntilHeld; the wait below then releases mu_ so that a cancel can set this entry's
  // flag.
  cv_.notify_all();
  cv_.wait(lock, [&] { return held->cancelled; });
  held_.erase(std::find(held_.begin(), held_.end(), held));
  return std::nullopt;
}

void ScriptedPicker::Cancel(int owner_id) {
  {
    std::lock_guard lock(mu_);
    // Reaches only requests already held: a cancel that comes earlier is not remembered, and a
    // later hold for the same owner still blocks.
    for (const auto& held : held_)
      if (held->owner_id == owner_id) held->cancelled = true;
  }
  cv_.notify_all();
}

void ScriptedPicker::CancelAll() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    for (const auto& held : held_) held->cancelled = true;
  }
  cv_.notify_all();
}

}  // namespace dialogs
