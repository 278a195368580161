#include "vbxclient/browser/start_failure.h"

#include <gtk/gtk.h>

#include <cstdio>

#include "vbxclient/voxbee/util/log_helper.h"

void SayStartFailure(const std::string& text, bool show_dialog) {
  std::fprintf(stderr, "vbxclient: %s\n", text.c_str());
  std::fflush(stderr);
  VBX_LOG("%s", text.c_str());  // the log takes UTF-8 as it is
  if (show_dialog) ShowStartFailureDialog(text);
}

bool ShowStartFailureDialog(const std::string& text) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                          "客户端未能启动");
  // A button of its own: GTK's stock label follows the locale, English when none is set.
  gtk_dialog_add_button(GTK_DIALOG(box), "关闭", GTK_RESPONSE_CLOSE);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Voxbee");
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // The box goes from the screen before the process ends.
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}
