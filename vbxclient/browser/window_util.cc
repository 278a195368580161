#include "vbxclient/browser/window_util.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "vbxclient/voxbee/util/string_util.h"
// Last: its macros (None, Status, ...) meet no other header.
#include <X11/Xlib.h>

bool DisplayAvailable() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') {
    std::string socket = wayland;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (socket.front() != '/' && runtime != nullptr) socket = std::string(runtime) + "/" + socket;
    if (access(socket.c_str(), R_OK | W_OK) == 0) return true;
  }
  const char* x = std::getenv("DISPLAY");
  if (x == nullptr || *x == '\0') return false;
  Display* display = XOpenDisplay(x);
  if (display == nullptr) return false;
  XCloseDisplay(display);
  return true;
}

void SetWindowClass(GtkWindow* window, const char* class_name) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(window, class_name, class_name);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

void SetWindowBackground(GtkWidget* widget, uint32_t argb) {
  // The alpha with a decimal point whatever the process locale is.
  const std::string css = FormatString("window { background-color: rgba(%u,%u,%u,%.3f); }", (argb >> 16) & 0xFF,
                                       (argb >> 8) & 0xFF, argb & 0xFF, ((argb >> 24) & 0xFF) / 255.0);
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

embed::Rect WorkAreaAt(const embed::Rect& rect) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return {};
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, rect.x + rect.width / 2, rect.y + rect.height / 2);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor) return {};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.width, area.height};
}

embed::Rect ScreenSize(GtkWindow* window) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* gw = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  GdkMonitor* monitor = display ? (gw ? gdk_display_get_monitor_at_window(display, gw)
                                      : gdk_display_get_primary_monitor(display))
                                : nullptr;
  if (!monitor && display) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return {};
  GdkRectangle geo;
  gdk_monitor_get_geometry(monitor, &geo);
  return {0, 0, geo.width, geo.height};
}

void BeginWindowMove(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

void SetRoundedShape(GtkWidget* window, int width, int height, int radius) {
  GdkWindow* gw = gtk_widget_get_window(window);
  if (!gw || width <= 0 || height <= 0) return;
  // The window less the four corners outside circles of the radius, row by row.
  cairo_region_t* region = cairo_region_create();
  for (int y = 0; y < height; ++y) {
    int dy = y < radius ? radius - y : (y >= height - radius ? y - (height - radius - 1) : 0);
    int inset = dy > 0 ? radius - int(std::sqrt(double(radius * radius - std::min(dy * dy, radius * radius)))) : 0;
    cairo_rectangle_int_t row{inset, y, width - 2 * inset, 1};
    if (row.width > 0) cairo_region_union_rectangle(region, &row);
  }
  gdk_window_shape_combine_region(gw, region, 0, 0);
  cairo_region_destroy(region);
}
