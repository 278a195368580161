// The dialog of a failed start under the X server: read back from its widgets while it shows,
// its picture kept beside the test program, closed as a student closes it.
#include "vbxclient/browser/start_failure.h"

#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Seen {
  std::string title;
  std::vector<std::string> texts;
  std::vector<std::string> buttons;
  bool shot = false;
  int polls = 0;
};

void Collect(GtkWidget* widget, Seen& seen) {
  if (GTK_IS_LABEL(widget) && gtk_widget_get_visible(widget)) {
    const char* text = gtk_label_get_text(GTK_LABEL(widget));
    if (text != nullptr && *text != '\0') seen.texts.emplace_back(text);
  }
  if (GTK_IS_BUTTON(widget)) {
    const char* label = gtk_button_get_label(GTK_BUTTON(widget));
    if (gtk_widget_get_visible(widget)) seen.buttons.emplace_back(label ? label : "");
    return;
  }
  if (GTK_IS_CONTAINER(widget))
    gtk_container_foreach(GTK_CONTAINER(widget), +[](GtkWidget* child, gpointer data) {
      Collect(child, *static_cast<Seen*>(data));
    }, &seen);
}

// Once the dialog is drawn: its texts, a picture of it, then the close button's answer.
gboolean ReadBackAndClose(gpointer data) {
  Seen& seen = *static_cast<Seen*>(data);
  if (++seen.polls > 200) return G_SOURCE_REMOVE;  // the test fails on what it did not see
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) dialog = GTK_WIDGET(w->data);
  g_list_free(windows);
  if (dialog == nullptr) return G_SOURCE_CONTINUE;
  seen.title = gtk_window_get_title(GTK_WINDOW(dialog));
  Collect(dialog, seen);
  GdkWindow* window = gtk_widget_get_window(dialog);
  if (GdkPixbuf* picture = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                      gdk_window_get_height(window))) {
    const fs::path file = fs::read_symlink("/proc/self/exe").parent_path() / "start_failure_dialog.png";
    seen.shot = gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr);
    g_object_unref(picture);
  }
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  return G_SOURCE_REMOVE;
}

TEST(StartFailureDialog, ShowsTheTextInChineseWithACloseButtonUntilClosed) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X server";
  const std::string text = "无法写入应用程序文件夹 /home/学生/.local/share/voxbee（Permission denied），客户端没有启动。";
  Seen seen;
  g_timeout_add(50, &ReadBackAndClose, &seen);
  ASSERT_TRUE(ShowStartFailureDialog(text));
  EXPECT_EQ(seen.title, "Voxbee");
  EXPECT_EQ(seen.texts, (std::vector<std::string>{"客户端未能启动", text}));
  EXPECT_EQ(seen.buttons, std::vector<std::string>{"关闭"});
  EXPECT_TRUE(seen.shot);
  // Gone from the screen once it returned.
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    EXPECT_FALSE(GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data)));
  g_list_free(windows);
}

}  // namespace
