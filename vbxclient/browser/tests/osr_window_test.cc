// Two off-screen windows side by side under the test's X server: the GL windows show the
// pages (read back with XGetImage), XTest clicks reach the page with their click counts, and
// text selected in one view is dragged into the other's textarea.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "embed/api/app.h"
#include "embed/api/threads.h"
#include "embed/gtk/gtk.h"
#include "testing/fixtures/files.h"
#include "testing/fixtures/glib_loop.h"
#include "vbxclient/browser/browser_window.h"
#include "vbxclient/browser/client_handler_osr.h"
#include "vbxclient/browser/osr_window.h"

// Last: Xlib defines macros such as None and Status.
#include <gdk/gdkx.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "testing/fixtures/glx_window.h"

namespace {

using embed::RefPtr;
using vbx_fixtures::RunUntil;

constexpr char kPageA[] = R"(<!doctype html><html><body style="margin:0;background:#fff">
<div style="position:absolute;left:50px;top:50px;width:100px;height:100px;background:#f00"></div>
<p id="p" style="position:absolute;left:10px;top:150px;margin:0;font:24px sans-serif">dragtext</p>
<a href="#x" style="position:absolute;left:200px;top:150px;font:24px sans-serif">link</a>
<script>
var log = [];
document.addEventListener('mousedown', function(e) { log.push(e.detail); document.title = 'down ' + log.join(','); });
</script></body></html>)";

constexpr char kPageB[] = R"(<!doctype html><html><body style="margin:0;background:#0f0">
<textarea id="t" style="position:absolute;left:20px;top:20px;width:250px;height:150px"></textarea>
<script>
document.getElementById('t').addEventListener('input', function(e) { document.title = 'value ' + e.target.value; });
document.title = 'ready';
</script></body></html>)";

std::string DataUrl(const char* html) {
  gchar* escaped = g_uri_escape_string(html, nullptr, FALSE);
  std::string url = std::string("data:text/html;charset=utf-8,") + escaped;
  g_free(escaped);
  return url;
}

class Owner : public OsrWindowDelegate {
 public:
  void OnOsrNativeWindowCreated(GtkWidget* w) override { widget = w; }
  GtkWidget* widget = nullptr;
};

// The render and life-span callbacks go to the window, as the off-screen client handler sends them.
class Client : public embed::Client, public embed::LifeSpanHandler, public embed::DisplayHandler,
               public embed::RenderHandler {
 public:
  explicit Client(OsrWindow* w) : w_(w) { ++live; }
  ~Client() override { --live; }
  static inline int live = 0;
  embed::LifeSpanHandler* GetLifeSpanHandler() override { return this; }
  embed::DisplayHandler* GetDisplayHandler() override { return this; }
  embed::RenderHandler* GetRenderHandler() override { return this; }
  void OnAfterCreated(RefPtr<embed::Browser> b) override {
    browser = b;
    w_->OnAfterCreated(b);
  }
  void OnBeforeClose(RefPtr<embed::Browser> b) override { w_->OnBeforeClose(b); }
  void OnTitleChange(RefPtr<embed::Browser>, const std::string& t) override { title = t; }
  bool GetViewRect(RefPtr<embed::Browser> b, embed::Rect& r) override { return w_->GetViewRect(b, r); }
  bool GetScreenPoint(RefPtr<embed::Browser> b, int x, int y, int& sx, int& sy) override {
    return w_->GetScreenPoint(b, x, y, sx, sy);
  }
  bool GetScreenInfo(RefPtr<embed::Browser> b, embed::ScreenInfo& i) override { return w_->GetScreenInfo(b, i); }
  void OnPopupShow(RefPtr<embed::Browser> b, bool s) override { w_->OnPopupShow(b, s); }
  void OnPopupSize(RefPtr<embed::Browser> b, const embed::Rect& r) override { w_->OnPopupSize(b, r); }
  void OnPaint(RefPtr<embed::Browser> b, embed::PaintElementType t, const std::vector<embed::Rect>& d, const void* p,
               int w, int h) override {
    w_->OnPaint(b, t, d, p, w, h);
  }
  void OnCursorChange(RefPtr<embed::Browser> b, void* c) override { w_->OnCursorChange(b, c); }
  bool StartDragging(RefPtr<embed::Browser> b, RefPtr<embed::DragData> d, unsigned ops, int x, int y) override {
    dragged = d;
    return !refuse && w_->StartDragging(b, d, ops, x, y);
  }
  void UpdateDragCursor(RefPtr<embed::Browser> b, unsigned op) override { w_->UpdateDragCursor(b, op); }

  RefPtr<embed::Browser> browser;
  RefPtr<embed::DragData> dragged;
  std::string title;
  bool refuse = false;  // the render handler refuses the page's drags

 private:
  OsrWindow* w_;
};

class OsrWindows : public testing::Test {
 protected:
  void SetUp() override {
    if (!g_getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    embed::Settings settings;
    settings.windowless_rendering_enabled = true;
    ASSERT_TRUE(embed::Initialize(settings, nullptr));
    top_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(top_), FALSE);
    gtk_window_move(GTK_WINDOW(top_), 0, 0);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 20);
    gtk_container_add(GTK_CONTAINER(top_), row);
    const char* pages[] = {kPageA, kPageB};
    // As the client runs without the GPU: nothing else here draws with GL.
    OsrRendererSettings osr_settings;
    osr_settings.sole_gl_user = true;
    for (int i = 0; i < 2; ++i) {
      GtkWidget* box = gtk_event_box_new();
      gtk_widget_set_size_request(box, 300, 200);
      gtk_box_pack_start(GTK_BOX(row), box, FALSE, FALSE, 0);
      win_[i] = embed::MakeRef<OsrWindow>(&owner_[i], osr_settings);
      client_[i] = embed::MakeRef<Client>(win_[i].get());
      win_[i]->CreateBrowser(box, {0, 0, 300, 200}, client_[i], embed::BrowserSettings(), DataUrl(pages[i]));
    }
    gtk_widget_show_all(top_);
    display_ = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    ASSERT_TRUE(RunUntil([&] { return client_[1]->title == "ready" && Red(100, 100) && Pixel(1, 5, 5) == 0x00FF00; }, 30));
  }
  void TearDown() override {
    // The views are watched: they go with their browsers.
    GObject* views[2] = {};
    for (int i = 0; i < 2; ++i)
      if (client_[i] && client_[i]->browser && (views[i] = G_OBJECT(embed::gtk::GetWebView(client_[i]->browser))))
        g_object_add_weak_pointer(views[i], reinterpret_cast<gpointer*>(&views[i]));
    for (auto& c : client_)
      if (c && c->browser) c->browser->GetHost()->CloseBrowser(true);
    RunUntil([] { return false; }, 1);
    for (auto& c : client_) c = nullptr;
    for (auto& w : win_) w = nullptr;
    if (top_) gtk_widget_destroy(top_);
    if (display_) embed::Shutdown();
    // A closed browser keeps neither its client (which holds the browser) nor its view.
    EXPECT_EQ(Client::live, 0);
    for (GObject*& v : views) {
      EXPECT_EQ(v, nullptr) << "a closed browser's view is still alive";
      if (v) g_object_remove_weak_pointer(v, reinterpret_cast<gpointer*>(&v));
    }
  }
  // Screen point of (x, y) in window i.
  std::pair<int, int> At(int i, int x, int y) {
    int ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(owner_[i].widget), &ox, &oy);
    return {ox + x, oy + y};
  }
  unsigned long Pixel(int i, int x, int y) {
    auto [sx, sy] = At(i, x, y);
    XImage* img = XGetImage(display_, DefaultRootWindow(display_), sx, sy, 1, 1, AllPlanes, ZPixmap);
    if (!img) return 0;
    unsigned long p = XGetPixel(img, 0, 0) & 0xFFFFFF;
    XDestroyImage(img);
    return p;
  }
  bool Red(int x, int y) { return owner_[0].widget && Pixel(0, x, y) == 0xFF0000; }
  void MoveTo(int i, int x, int y) {
    auto [sx, sy] = At(i, x, y);
    XTestFakeMotionEvent(display_, -1, sx, sy, 0);
    XFlush(display_);
  }
  void Button(bool down) {
    XTestFakeButtonEvent(display_, 1, down, 0);
    XFlush(display_);
  }
  void Pump(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    RunUntil([&] { return std::chrono::steady_clock::now() > until; }, 10);
  }

  // Selects the first window's paragraph and drags it with the pointer onto the second
  // window's textarea.
  void DragTheSelectedText() {
    client_[0]->browser->GetMainFrame()->ExecuteJavaScript(
        "var r = document.createRange(); r.selectNodeContents(document.getElementById('p'));"
        "getSelection().removeAllRanges(); getSelection().addRange(r); document.title = 'selected';",
        "", 0);
    ASSERT_TRUE(RunUntil([&] { return client_[0]->title == "selected"; }, 10));
    Pump(200);
    MoveTo(0, 40, 162);
    Pump(200);
    Button(true);
    Pump(300);
    for (int i = 1; i <= 20; ++i) {
      // From the text in the first window to the textarea in the second.
      MoveTo(i < 10 ? 0 : 1, i < 10 ? 40 + i * 25 : 40 + (i - 10) * 10, i < 10 ? 162 - i * 5 : 100);
      Pump(60);
    }
    Button(false);
  }
  // Starts the drag of the data from the first window, as after a press there, and moves it to
  // (800, 100) on the screen with the button down.
  void DragOutToTheRight(const RefPtr<embed::DragData>& data) {
    MoveTo(0, 100, 100);
    Pump(100);
    Button(true);
    Pump(200);
    ASSERT_TRUE(win_[0]->StartDragging(client_[0]->browser, data, embed::kDragOperationCopy, 100, 100));
    for (int i = 1; i <= 20; ++i) {
      auto [sx, sy] = At(0, 100, 100);
      XTestFakeMotionEvent(display_, -1, sx + (800 - sx) * i / 20, sy + (100 - sy) * i / 20, 0);
      XFlush(display_);
      Pump(50);
    }
  }

  GtkWidget* top_ = nullptr;
  Display* display_ = nullptr;
  Owner owner_[2];
  RefPtr<OsrWindow> win_[2];
  RefPtr<Client> client_[2];
};

TEST_F(OsrWindows, ShowTheirPagesAndCountClicks) {
  // The GL windows show the pages: the red box at its place, white and green around.
  EXPECT_EQ(Pixel(0, 100, 100), 0xFF0000u);
  EXPECT_EQ(Pixel(0, 20, 20), 0xFFFFFFu);
  EXPECT_EQ(Pixel(1, 5, 5), 0x00FF00u);
  std::set<unsigned long> colours;
  for (int y = 0; y < 200; y += 10)
    for (int x = 0; x < 300; x += 10) colours.insert(Pixel(0, x, y));
  EXPECT_GT(colours.size(), 2u) << "blank window";

  // Three presses in time at one place count 1, 2, 3.
  MoveTo(0, 200, 30);
  Pump(100);
  for (int i = 0; i < 3; ++i) {
    Button(true);
    Pump(20);
    Button(false);
    Pump(40);
  }
  EXPECT_TRUE(RunUntil([&] { return client_[0]->title == "down 1,2,3"; }, 10)) << client_[0]->title;

  // Over the link the window takes the page's cursor.
  GdkWindow* gl_window = gtk_widget_get_window(owner_[0].widget);
  EXPECT_EQ(gdk_window_get_cursor(gl_window), nullptr);
  MoveTo(0, 215, 165);
  EXPECT_TRUE(RunUntil([&] { return gdk_window_get_cursor(gl_window) != nullptr; }, 10));
}

TEST_F(OsrWindows, KeepTheirContextBetweenFramesTakeItBackAndLetItGoWhenClosed) {
  auto xid = [&](int i) { return gdk_x11_window_get_xid(gtk_widget_get_window(owner_[i].widget)); };
  // The last frame's window still has its context current on UI.
  ASSERT_NE(glXGetCurrentContext(), nullptr);
  const GLXDrawable drawn = glXGetCurrentDrawable();
  EXPECT_TRUE(drawn == xid(0) || drawn == xid(1));

  // Another context made current in between: each window's next frame still reaches it.
  vbx_fixtures::GlxWindow other(16, 16);
  ASSERT_TRUE(other.ok);
  for (int i = 0; i < 2; ++i) {
    glXMakeCurrent(other.display, other.window, other.context);
    client_[i]->browser->GetMainFrame()->ExecuteJavaScript("document.body.style.background = '#00f';", "", 0);
    EXPECT_TRUE(RunUntil([&] { return Pixel(i, 290, 190) == 0x0000FF; }, 10)) << "window " << i;
    EXPECT_EQ(glXGetCurrentDrawable(), xid(i));
  }

  // Closed, the windows leave no context current.
  for (auto& c : client_) c->browser->GetHost()->CloseBrowser(true);
  EXPECT_TRUE(RunUntil([] { return glXGetCurrentContext() == nullptr; }, 10));
}

// A window that grows after its first frames (the client's takes the screen's size after the
// login) shows its page over all of its new size, and one that shrinks again over its old size.
TEST_F(OsrWindows, AResizedWindowShowsItsPageOverItsNewSize) {
  client_[0]->browser->GetMainFrame()->ExecuteJavaScript("document.body.style.background = '#00f';", "", 0);
  ASSERT_TRUE(RunUntil([&] { return Pixel(0, 299, 199) == 0x0000FF; }, 10));
  GtkWidget* box = gtk_widget_get_parent(owner_[0].widget);
  for (auto [w, h] : {std::pair{420, 330}, {300, 200}}) {
    gtk_widget_set_size_request(box, w, h);
    EXPECT_TRUE(RunUntil([&, w = w, h = h] {
      return gdk_window_get_width(gtk_widget_get_window(owner_[0].widget)) == w && Pixel(0, w - 1, h - 1) == 0x0000FF &&
             Pixel(0, w - 1, 0) == 0x0000FF && Pixel(0, 0, h - 1) == 0x0000FF && Red(100, 100);
    }, 10)) << w << "x" << h << ": " << std::hex << Pixel(0, w - 1, h - 1);
  }
}

TEST_F(OsrWindows, SelectedTextDraggedIntoTheOtherWindowsTextarea) {
  DragTheSelectedText();
  EXPECT_TRUE(RunUntil([&] { return client_[1]->title == "value dragtext"; }, 10)) << client_[1]->title;
  ASSERT_TRUE(client_[0]->dragged) << "no drag started";
  EXPECT_EQ(client_[0]->dragged->GetFragmentText(), "dragtext");
  EXPECT_NE(client_[0]->dragged->GetFragmentHtml().find("dragtext"), std::string::npos)
      << client_[0]->dragged->GetFragmentHtml();
}

// A drag the render handler refuses ends at once: nothing reaches the other window.
TEST_F(OsrWindows, ARefusedDragDropsNothing) {
  client_[0]->refuse = true;
  DragTheSelectedText();
  Pump(1000);
  ASSERT_TRUE(client_[0]->dragged) << "the drag was never offered to the render handler";
  EXPECT_EQ(client_[0]->dragged->GetFragmentText(), "dragtext");
  EXPECT_EQ(client_[1]->title, "ready") << "the refused drag dropped its text";
}

// A GTK window that takes drops of files: by their text/uri-list address (reading the file,
// with its folder's and its own mode, at once or, as an asynchronous copy does, 100 ms after it
// has finished the drop), or by XDS into a file it names.
class FileDropTarget {
 public:
  FileDropTarget(bool direct_save, std::string save_uri, bool read_later = false)
      : direct_save_(direct_save), read_later_(read_later), save_uri_(std::move(save_uri)) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window_), 200, 200);
    gtk_window_move(GTK_WINDOW(window_), 700, 0);
    GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0},
                                {const_cast<gchar*>("XdndDirectSave0"), 0, 1}};
    gtk_drag_dest_set(window_, GtkDestDefaults(0), targets, 2, GDK_ACTION_COPY);
    g_signal_connect(window_, "drag-motion", reinterpret_cast<GCallback>(+[](GtkWidget*, GdkDragContext* c, gint, gint, guint t, gpointer) -> gboolean {
                       gdk_drag_status(c, GDK_ACTION_COPY, t);
                       return TRUE;
                     }), this);
    g_signal_connect(window_, "drag-drop", reinterpret_cast<GCallback>(+[](GtkWidget* w, GdkDragContext* c, gint, gint, guint t, gpointer d) -> gboolean {
                       auto* self = static_cast<FileDropTarget*>(d);
                       const char* target = self->direct_save_ ? "XdndDirectSave0" : "text/uri-list";
                       if (self->direct_save_) {
                         // The source's name for the file, then the address the file goes to.
                         GdkAtom type;
                         gint format = 0, length = 0;
                         guchar* name = nullptr;
                         GdkWindow* source = gdk_drag_context_get_source_window(c);
                         if (gdk_property_get(source, gdk_atom_intern("XdndDirectSave0", FALSE),
                                              gdk_atom_intern("text/plain", FALSE), 0, 1024, FALSE, &type, &format,
                                              &length, &name))
                           self->offered_name.assign(reinterpret_cast<char*>(name), size_t(length));
                         g_free(name);
                         gdk_property_change(source, gdk_atom_intern("XdndDirectSave0", FALSE),
                                             gdk_atom_intern("text/plain", FALSE), 8, GDK_PROP_MODE_REPLACE,
                                             reinterpret_cast<const guchar*>(self->save_uri_.data()),
                                             gint(self->save_uri_.size()));
                       }
                       gtk_drag_get_data(w, c, gdk_atom_intern(target, FALSE), t);
                       return TRUE;
                     }), this);
    g_signal_connect(window_, "drag-data-received",
                     reinterpret_cast<GCallback>(+[](GtkWidget*, GdkDragContext* c, gint, gint, GtkSelectionData* data, guint, guint t,
                                    gpointer d) {
                       auto* self = static_cast<FileDropTarget*>(d);
                       const guchar* bytes = gtk_selection_data_get_data(data);
                       int n = gtk_selection_data_get_length(data);
                       self->received = n > 0 ? std::string(reinterpret_cast<const char*>(bytes), size_t(n)) : "";
                       gchar** uris = self->direct_save_ ? nullptr : gtk_selection_data_get_uris(data);
                       if (uris && uris[0]) {
                         gchar* file = g_filename_from_uri(uris[0], nullptr, nullptr);
                         if (file) self->file = file;
                         g_free(file);
                       }
                       g_strfreev(uris);
                       if (!self->read_later_) self->ReadFile();
                       gtk_drag_finish(c, TRUE, FALSE, t);
                       if (self->read_later_) {
                         g_timeout_add(100, +[](gpointer d) -> gboolean {
                           static_cast<FileDropTarget*>(d)->ReadFile();
                           return G_SOURCE_REMOVE;
                         }, self);
                       } else {
                         self->done = true;
                       }
                     }),
                     this);
    gtk_widget_show_all(window_);
  }
  ~FileDropTarget() { gtk_widget_destroy(window_); }

  std::string received, file, contents, offered_name;
  unsigned file_mode = 0, folder_mode = 0;
  bool done = false;

 private:
  void ReadFile() {
    if (!file.empty()) {
      contents = vbx_fixtures::ReadFile(file);
      struct stat st {};
      if (stat(file.c_str(), &st) == 0) file_mode = st.st_mode & 0777;
      if (stat(std::filesystem::path(file).parent_path().c_str(), &st) == 0) folder_mode = st.st_mode & 0777;
    }
    done = true;
  }

  bool direct_save_, read_later_;
  std::string save_uri_;
  GtkWidget* window_;
};

// A drag that carries file contents runs from the off-screen window: a file drop target gets
// the private file's address (read during the drop, or after it as an asynchronous copy does:
// the file stays, still private), an XDS target gets the bytes saved where it asked.
TEST_F(OsrWindows, AVirtualFileDraggedOutIsOfferedAsAFile) {
  vbx_fixtures::TempDir temp("osr-drag-out");
  vbx_fixtures::ScopedEnv runtime("XDG_RUNTIME_DIR", temp.path());
  struct Case {
    bool direct_save, read_later;
  } cases[] = {{false, false}, {false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "direct save " << c.direct_save << ", read later " << c.read_later);
    gchar* save_uri = g_filename_to_uri((temp / "saved.txt").c_str(), nullptr, nullptr);
    FileDropTarget target(c.direct_save, save_uri, c.read_later);
    g_free(save_uri);
    Pump(300);
    auto data = embed::DragData::Create();
    data->SetFile("notes.txt", "the file's bytes");
    data->SetFragmentText("notes");
    ASSERT_NO_FATAL_FAILURE(DragOutToTheRight(data));
    Button(false);
    ASSERT_TRUE(RunUntil([&] { return target.done; }, 10));
    if (c.direct_save) {
      EXPECT_EQ(target.offered_name, "notes.txt");
      EXPECT_EQ(target.received, "S");
      EXPECT_EQ(vbx_fixtures::ReadFile(temp / "saved.txt"), "the file's bytes");
    } else {
      EXPECT_EQ(target.contents, "the file's bytes");
      EXPECT_EQ(std::filesystem::path(target.file).filename(), "notes.txt");
      EXPECT_EQ(std::filesystem::path(target.file).parent_path().parent_path(), std::filesystem::path(temp.path()));
      EXPECT_EQ(target.file_mode, 0600u);
      EXPECT_EQ(target.folder_mode, 0700u);
    }
    EXPECT_TRUE(RunUntil([&] { return win_[0]->last_drag_end_operation() == embed::kDragOperationCopy; }, 5))
        << win_[0]->last_drag_end_operation();
    Pump(300);
  }
  // What the drags leave in the runtime folder is private: their files, each in a folder of its own.
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    if (entry.path().filename() == "saved.txt") continue;
    EXPECT_EQ(std::filesystem::status(entry.path()).permissions(), std::filesystem::perms::owner_all) << entry.path();
    for (const auto& file : std::filesystem::directory_iterator(entry.path()))
      EXPECT_EQ(file.status().permissions(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
          << file.path();
  }
}

// A drag cancelled with Escape over a target that had accepted a copy ends with no operation:
// both the file drag this window runs and the page's own drag.
TEST_F(OsrWindows, ADragCancelledWithEscapeEndsWithNoOperation) {
  vbx_fixtures::TempDir temp("osr-drag-escape");
  vbx_fixtures::ScopedEnv runtime("XDG_RUNTIME_DIR", temp.path());
  const KeyCode escape = XKeysymToKeycode(display_, XK_Escape);
  auto press_escape = [&] {
    XTestFakeKeyEvent(display_, escape, True, 0);
    XTestFakeKeyEvent(display_, escape, False, 0);
    XFlush(display_);
  };
  {
    FileDropTarget target(false, "");
    Pump(300);
    auto data = embed::DragData::Create();
    data->SetFile("notes.txt", "the file's bytes");
    ASSERT_NO_FATAL_FAILURE(DragOutToTheRight(data));
    Pump(200);
    press_escape();
    Pump(500);
    Button(false);
    Pump(500);
    EXPECT_FALSE(target.done) << "the cancelled drag was dropped";
    EXPECT_EQ(win_[0]->last_drag_end_operation(), unsigned(embed::kDragOperationNone)) << "file drag";
  }
  {
    // The page's own drag: the selected text of the textarea moved inside it.
    client_[1]->browser->GetMainFrame()->ExecuteJavaScript(
        "var t = document.getElementById('t'); t.value = 'movable words'; t.focus(); t.select();"
        "document.title = 'selected';",
        "", 0);
    ASSERT_TRUE(RunUntil([&] { return client_[1]->title == "selected"; }, 10));
    Pump(200);
    MoveTo(1, 40, 30);
    Pump(200);
    Button(true);
    Pump(300);
    for (int i = 1; i <= 12; ++i) {
      MoveTo(1, 40 + i * 10, 30 + i * 8);
      Pump(60);
    }
    Pump(200);
    press_escape();
    Pump(500);
    Button(false);
    Pump(500);
    EXPECT_EQ(client_[1]->title, "selected") << "the cancelled drag moved its text";
    EXPECT_EQ(win_[1]->last_drag_end_operation(), unsigned(embed::kDragOperationNone)) << "the page's own drag";
  }
}

// A render handler that answers everything and counts what it is told.
class AnsweringDelegate : public OsrDelegate {
 public:
  void OnAfterCreated(RefPtr<embed::Browser>) override {}
  void OnBeforeClose(RefPtr<embed::Browser>) override {}
  bool GetRootScreenRect(RefPtr<embed::Browser>, embed::Rect& r) override { return Set(r); }
  bool GetViewRect(RefPtr<embed::Browser>, embed::Rect& r) override { return Set(r); }
  bool GetScreenPoint(RefPtr<embed::Browser>, int, int, int& x, int& y) override {
    x = y = 7;
    return true;
  }
  bool GetScreenInfo(RefPtr<embed::Browser>, embed::ScreenInfo&) override { return true; }
  void OnPaint(RefPtr<embed::Browser>, embed::PaintElementType, const std::vector<embed::Rect>&, const void*, int,
               int) override {
    ++paints;
  }
  bool StartDragging(RefPtr<embed::Browser>, RefPtr<embed::DragData>, unsigned, int, int) override { return true; }
  void UpdateDragCursor(RefPtr<embed::Browser>, unsigned op) override { last_op = op; }
  static bool Set(embed::Rect& r) {
    r = {0, 0, 10, 20};
    return true;
  }
  int paints = 0;
  unsigned last_op = 0;
};

class NoWindow : public BrowserWindow::Delegate {
 public:
  void OnBrowserCreated(RefPtr<embed::Browser>) override {}
  void OnBrowserWindowDestroyed() override {}
  void OnSetAddress(const std::string&) override {}
  void OnSetFullscreen(bool) override {}
  void OnSetLoadingState(bool, bool, bool) override {}
  void OnSetDraggableRegions(const std::vector<DraggableRegion>&) override {}
};

TEST_F(OsrWindows, DetachedHandlerAnswersItselfAndScaleFactorsStayInRange) {
  AnsweringDelegate delegate;
  auto handler = embed::MakeRef<ClientHandlerOsr>(nullptr, &delegate, "");
  ASSERT_EQ(handler->GetRenderHandler(), static_cast<embed::RenderHandler*>(handler.get()));
  embed::Rect r{1, 2, 3, 4};
  int x = 0, y = 0;
  embed::ScreenInfo info;
  EXPECT_TRUE(handler->GetViewRect(nullptr, r));
  EXPECT_EQ(r.height, 20);
  EXPECT_TRUE(handler->StartDragging(nullptr, embed::DragData::Create(), embed::kDragOperationCopy, 0, 0));
  handler->OnPaint(nullptr, embed::PaintElementType::kView, {}, nullptr, 0, 0);
  EXPECT_EQ(delegate.paints, 1);
  handler->DetachOsrDelegate();
  r = {1, 2, 3, 4};
  EXPECT_FALSE(handler->GetViewRect(nullptr, r));
  EXPECT_EQ(r.x, 1);  // untouched
  EXPECT_EQ(r.height, 4);
  EXPECT_FALSE(handler->GetRootScreenRect(nullptr, r));
  EXPECT_FALSE(handler->GetScreenPoint(nullptr, 1, 1, x, y));
  EXPECT_FALSE(handler->GetScreenInfo(nullptr, info));
  EXPECT_FALSE(handler->StartDragging(nullptr, embed::DragData::Create(), embed::kDragOperationCopy, 0, 0));
  handler->OnPaint(nullptr, embed::PaintElementType::kView, {}, nullptr, 0, 0);
  handler->UpdateDragCursor(nullptr, embed::kDragOperationMove);
  EXPECT_EQ(delegate.paints, 1);
  EXPECT_EQ(delegate.last_op, 0u);

  // The off-screen kind takes factors from 1 to 4 that differ from its own.
  NoWindow root;
  BrowserWindowOsr window(&root, "", OsrRendererSettings{});
  struct Step {
    float factor, kept;
  } steps[] = {{0.5f, 1.0f}, {4.5f, 1.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}, {1.0f, 1.0f}, {4.0f, 4.0f}, {4.0f, 4.0f}};
  for (const auto& s : steps) {
    window.SetDeviceScaleFactor(s.factor);
    EXPECT_EQ(window.GetDeviceScaleFactor(), s.kept) << s.factor;
  }
  // At factor 2 a 300 x 200 window is a 150 x 100 view whose points lie twice as far apart.
  win_[0]->SetDeviceScaleFactor(2.0f);
  embed::Rect view;
  ASSERT_TRUE(win_[0]->GetViewRect(nullptr, view));
  EXPECT_EQ(view.width, 150);
  EXPECT_EQ(view.height, 100);
  int x0 = 0, y0 = 0;
  ASSERT_TRUE(win_[0]->GetScreenPoint(nullptr, 0, 0, x0, y0));
  ASSERT_TRUE(win_[0]->GetScreenPoint(nullptr, 10, 5, x, y));
  EXPECT_EQ(x - x0, 20);
  EXPECT_EQ(y - y0, 10);
}

}  // namespace
