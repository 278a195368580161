// Downloads: the client's download handler chooses where each goes; the file is written through
// the whole-file writer, under a scratch name, and moved into place whole.
#include "embed/gtk/downloads.h"

#include <glib/gstdio.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "embed/api/threads.h"
#include "platform/path/path.h"
#include "platform/whole_file/whole_file.h"

namespace embed::gtk {
namespace {

// Downloads: the client chooses the destination when WebKit asks for it.
class DownloadItemImpl : public DownloadItem {
 public:
  enum class End { kUnder, kComplete, kFailed };
  DownloadItemImpl(WebKitDownload* d, std::string name, End end = End::kUnder)
      : d_(WEBKIT_DOWNLOAD(g_object_ref(d))), name_(std::move(name)), end_(end) {}
  ~DownloadItemImpl() override {
    WebKitDownload* d = d_;
    PostTask(ThreadId::kUI, [d] { g_object_unref(d); });
  }
  std::string GetURL() override { return webkit_uri_request_get_uri(webkit_download_get_request(d_)); }
  std::string GetSuggestedFileName() override { return name_; }
  bool IsComplete() override { return end_ == End::kComplete; }
  bool IsCanceled() override { return end_ == End::kFailed; }
  int GetPercentComplete() override { return int(webkit_download_get_estimated_progress(d_) * 100); }

 private:
  WebKitDownload* d_;
  std::string name_;
  End end_;
};

// A download's browser and client: the download may outlive the browser's window.
struct DownloadOwner {
  RefPtr<Browser> browser;
  RefPtr<Client> client;
  std::function<GtkWidget*()> window_of;
};

// Tells the client how a download whose saving began ended, after the signal that ended it; the
// item names the file it went to (or was to go to).
void TellDownloadEnd(const DownloadOwner& owner, WebKitDownload* d, const std::string& file, bool saved) {
  if (!owner.client) return;
  auto item = MakeRef<DownloadItemImpl>(d, file, saved ? DownloadItemImpl::End::kComplete : DownloadItemImpl::End::kFailed);
  PostTask(ThreadId::kUI, [owner, item] {
    if (DownloadHandler* dh = owner.client->GetDownloadHandler()) dh->OnDownloadUpdated(owner.browser, item);
  });
}

// "name (n).ext" beside file, its name shortened (by whole characters) to what a folder takes.
std::string NumberedName(const std::string& file, int n) {
  const size_t slash = file.rfind('/') + 1;
  const std::string base = file.substr(slash);
  size_t dot = base.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = base.size();
  std::string stem = base.substr(0, dot);
  const std::string rest = " (" + std::to_string(n) + ")" + base.substr(dot);
  while (!stem.empty() && stem.size() + rest.size() > NAME_MAX) {
    while (stem.size() > 1 && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
    stem.pop_back();
  }
  return file.substr(0, slash) + stem + rest;
}

// Moves a whole download from its scratch file to file, replacing only the file the student
// confirmed replacing there (confirmed); a name another file took since gets a numbered name of
// its own. The name it took, "" when it could not be placed (the scratch file is left).
std::string PlaceDownload(whole_file::Scratch& scratch, const std::string& file, const whole_file::FileId& confirmed) {
  for (int n = 1; n < 100; ++n) {
    const std::string to = n == 1 ? file : NumberedName(file, n);
    const whole_file::Replace replace =
        n == 1 && confirmed.known ? whole_file::Replace::Only(confirmed) : whole_file::Replace::Nothing();
    if (scratch.Commit(path::FsPath::FromSystem(to), replace)) return to;
    if (errno != EEXIST) return {};
  }
  return {};
}

// The folders this process's downloads are being saved in, once for each (UI thread only). WebKit
// replaces a destination's file while it writes it, so a download's scratch file keeps no lock
// through the download: a folder's scratch files are taken for dead only while none of our
// downloads goes there.
class FolderInUse {
 public:
  explicit FolderInUse(path::FsPath folder) : folder_(std::move(folder)) { Folders().insert(folder_.str()); }
  ~FolderInUse() { Folders().erase(Folders().find(folder_.str())); }
  FolderInUse(const FolderInUse&) = delete;
  FolderInUse& operator=(const FolderInUse&) = delete;
  static bool Used(const path::FsPath& folder) { return Folders().count(folder.str()) != 0; }

 private:
  static std::multiset<std::string>& Folders() {
    static auto* folders = new std::multiset<std::string>;
    return *folders;
  }
  path::FsPath folder_;
};

// The download goes to file through the whole-file writer: under a short scratch name beside it
// (whatever the length of file's own name), synced and moved into place once whole, never over a
// file the student did not confirm replacing (confirmed: the one there when the dialog asked). A
// download that fails or is cancelled leaves neither its scratch file nor WebKit's own part file;
// the scratch files a killed run left in the folder go first. The client is told how it ended.
void SaveThroughScratch(WebKitDownload* d, const std::string& file, const whole_file::FileId& confirmed,
                        DownloadOwner owner) {
  struct Save {
    Save(const path::FsPath& folder, std::string file, const whole_file::FileId& confirmed, DownloadOwner owner)
        : in_use(std::in_place, folder), scratch(whole_file::Scratch::InFolder{}, folder), file(std::move(file)),
          confirmed(confirmed), owner(std::move(owner)) {}
    std::optional<FolderInUse> in_use;  // until the download ends
    whole_file::Scratch scratch;
    std::string file;
    whole_file::FileId confirmed;
    DownloadOwner owner;
    bool failed = false;
  };
  gchar* dir = g_path_get_dirname(file.c_str());
  const path::FsPath folder = path::FsPath::FromSystem(dir);
  g_free(dir);
  if (!FolderInUse::Used(folder)) whole_file::RemoveDeadScratch(folder);
  // The scratch file is made here, so that nothing but ours is ever removed in its name.
  auto* save = new Save(folder, file, confirmed, std::move(owner));
  if (!save->scratch.ok()) {
    TellDownloadEnd(save->owner, d, file, false);
    delete save;
    webkit_download_cancel(d);
    return;
  }
  g_signal_connect(d, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer p) {
                     static_cast<Save*>(p)->failed = true;
                   }),
                   save);
  // After "failed" too; the handler's data goes with the download.
  g_signal_connect_data(d, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer p) {
                          auto* s = static_cast<Save*>(p);
                          const std::string part = s->scratch.fs_path().str() + ".wkdownload";
                          const std::string placed =
                              s->failed ? std::string() : PlaceDownload(s->scratch, s->file, s->confirmed);
                          if (placed.empty()) {
                            s->scratch.Abandon();
                            g_remove(part.c_str());
                          }
                          s->in_use.reset();
                          TellDownloadEnd(s->owner, d, placed.empty() ? s->file : placed, !placed.empty());
                        }),
                        save, [](gpointer p, GClosure*) { delete static_cast<Save*>(p); }, GConnectFlags(0));
  webkit_download_set_allow_overwrite(d, TRUE);  // the scratch file it made
  webkit_download_set_destination(d, save->scratch.fs_path().c_str());
}

// The save dialog for a download, starting at path (a folder and a name, or a name alone): the
// download goes where the user chooses, or is cancelled with the dialog.
void AskWhereToSave(WebKitDownload* d, GtkWidget* window, const std::string& path, const DownloadOwner& owner) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(nullptr, window ? GTK_WINDOW(window) : nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (g_path_is_absolute(path.c_str())) {
    gchar* folder = g_path_get_dirname(path.c_str());
    gtk_file_chooser_set_current_folder(chooser, folder);
    g_free(folder);
  }
  gchar* name = g_path_get_basename(path.c_str());
  gtk_file_chooser_set_current_name(chooser, name);
  g_free(name);
  struct Asked {
    WebKitDownload* d;
    DownloadOwner owner;
  };
  g_signal_connect_data(dialog, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer p) {
                          auto* asked = static_cast<Asked*>(p);
                          gchar* file = response == GTK_RESPONSE_ACCEPT
                                            ? gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg))
                                            : nullptr;
                          // The chooser asked before it took the name of a file there.
                          if (file) {
                            const whole_file::FileId there = whole_file::IdOf(path::FsPath::FromSystem(file));
                            SaveThroughScratch(asked->d, file, there, asked->owner);
                          } else {
                            webkit_download_cancel(asked->d);
                          }
                          g_free(file);
                          gtk_widget_destroy(GTK_WIDGET(dlg));
                        }),
                        new Asked{WEBKIT_DOWNLOAD(g_object_ref(d)), owner},
                        [](gpointer p, GClosure*) {
                          auto* asked = static_cast<Asked*>(p);
                          g_object_unref(asked->d);
                          delete asked;
                        },
                        GConnectFlags(0));
  gtk_widget_show(dialog);
}

class DownloadCallbackImpl : public BeforeDownloadCallback {
 public:
  DownloadCallbackImpl(WebKitDownload* d, const DownloadOwner& owner, std::string name)
      : d_(WEBKIT_DOWNLOAD(g_object_ref(d))), owner_(owner), name_(std::move(name)) {}
  ~DownloadCallbackImpl() override {
    WebKitDownload* d = d_;
    PostTask(ThreadId::kUI, [d] { g_object_unref(d); });
  }
  void Continue(const std::string& path, bool show_dialog) override {
    auto go = [self = RefPtr(this), path, show_dialog] {
      GtkWidget* window = self->owner_.window_of();
      const DownloadOwner& owner = self->owner_;
      if (show_dialog)
        AskWhereToSave(self->d_, window, path.empty() ? self->name_ : path, owner);
      else if (path.empty())
        webkit_download_cancel(self->d_);
      else
        SaveThroughScratch(self->d_, path, {}, owner);  // nobody asked the student about a file there
    };
    if (CurrentlyOn(ThreadId::kUI))
      go();
    else
      PostTask(ThreadId::kUI, go);
  }

 private:
  WebKitDownload* d_;
  DownloadOwner owner_;
  std::string name_;  // the suggested name
};

gboolean OnDecideDestination(WebKitDownload* d, gchar* name, gpointer p) {
  auto* owner = static_cast<DownloadOwner*>(p);
  DownloadHandler* dh = owner->client->GetDownloadHandler();
  if (!dh) return FALSE;
  dh->OnBeforeDownload(owner->browser, MakeRef<DownloadItemImpl>(d, name ? name : ""), name ? name : "",
                       MakeRef<DownloadCallbackImpl>(d, *owner, name ? name : ""));
  return TRUE;
}

}  // namespace

void TakeDownload(WebKitDownload* d, RefPtr<Browser> browser, RefPtr<Client> client,
                  std::function<GtkWidget*()> window_of) {
  g_signal_connect_data(d, "decide-destination", G_CALLBACK(OnDecideDestination),
                        new DownloadOwner{std::move(browser), std::move(client), std::move(window_of)},
                        [](gpointer p, GClosure*) { delete static_cast<DownloadOwner*>(p); }, GConnectFlags(0));
}

}  // namespace embed::gtk
