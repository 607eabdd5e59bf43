// Test helpers that look at the desktop itself: a tiny HTTP server and GTK toplevel queries.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "probe.hpp"

namespace velmora::probe {
namespace {

// Searches every GTK toplevel for an exact title match; if several windows share a title, the last
// one in the list wins. Only the list is freed, not the windows.
GtkWindow* find_toplevel(std::string_view title) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* item = all; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    const char* text = gtk_window_get_title(window);
    if (text && title == text) found = window;
  }
  g_list_free(all);
  return found;
}

}  // namespace

// Binds loopback with port 0 so the kernel picks a free port, then reads it back with getsockname.
// Any setup failure ends the process with code 2.
std::uint16_t start_http_server(std::string page) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    std::fprintf(stderr, "test HTTP server failed\n");
    std::exit(2);
  }
  // The detached thread serves for the life of the process. It reads one chunk of the request
  // without parsing it, sends the page as a complete response, and closes the connection.
  std::thread([fd, page = std::move(page)] {
    for (;;) {
      const int client = ::accept(fd, nullptr, nullptr);
      // A failed accept is simply retried.
      if (client < 0) continue;
      char buffer[8192];
      (void)::recv(client, buffer, sizeof(buffer), 0);
      const std::string answer = fmt::format(
          "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
          "Connection: close\r\n\r\n{}",
          page.size(), page);
      (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(client);
    }
  }).detach();
  return ntohs(address.sin_port);
}

// Binding port 0 and then closing the socket yields a port that was free a moment ago and now has
// no listener.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool toplevel_exists(std::string_view title) { return find_toplevel(title) != nullptr; }

// This reports GTK's visible flag on the widget, not whether the window is mapped on screen.
bool toplevel_visible(std::string_view title) {
  GtkWindow* window = find_toplevel(title);
  return window && gtk_widget_get_visible(GTK_WIDGET(window));
}

double share_of_colour(std::string_view title, int r, int g, int b) {
  GtkWindow* window = find_toplevel(title);
  // An unmapped window has no contents to capture, so it counts as none of the colour.
  if (!window || !gtk_widget_get_mapped(GTK_WIDGET(window))) return 0;
  return share_of_colour(gtk_widget_get_window(GTK_WIDGET(window)), r, g, b);
}

// Captures the window into a pixbuf and counts pixels within 11 of (r, g, b) on every channel.
// With target (200, 40, 120), the pixel (190, 40, 130) counts but (188, 40, 120) doesn't, since 12
// is not below 12. The result is a share from 0 to 1; the stride handles row padding and any alpha
// channel is ignored.
double share_of_colour(GdkWindow* surface, int r, int g, int b) {
  const int width = gdk_window_get_width(surface);
  const int height = gdk_window_get_height(surface);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(surface, 0, 0, width, height);
  if (!shot) return 0;
  const int channels = gdk_pixbuf_get_n_channels(shot);
  const int stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* pixels = gdk_pixbuf_get_pixels(shot);
  long close = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (std::abs(p[0] - r) < 12 && std::abs(p[1] - g) < 12 && std::abs(p[2] - b) < 12) ++close;
    }
  }
  g_object_unref(shot);
  return static_cast<double>(close) / (static_cast<double>(width) * height);
}

// Whether the window takes a larger size when asked for one, as a user dragging its edge would.
// It is put back to its size afterwards.
bool grows_when_asked(GtkWindow* window) {
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  // Asks for 120 x 80 more, then pumps GTK events up to 50 times with 10 ms pauses (about half a
  // second) until the reported size changes. It then asks for the old size back.
  gtk_window_resize(window, width + 120, height + 80);
  int new_width = width, new_height = height;
  for (int i = 0; i < 50 && new_width == width && new_height == height; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(10000);
    gtk_window_get_size(window, &new_width, &new_height);
  }
  gtk_window_resize(window, width, height);
  while (gtk_events_pending()) gtk_main_iteration();
  return new_width != width || new_height != height;
}

ToplevelFacts toplevel_facts(std::string_view title) {
  ToplevelFacts facts;
  GtkWindow* window = find_toplevel(title);
  if (!window) return facts;
  facts.found = true;
  // The resizable flag alone is not trusted; the window must also grow. Short-circuiting keeps a
  // non-resizable window from being asked to grow.
  facts.resizable = gtk_window_get_resizable(window) && grows_when_asked(window);
  facts.skip_taskbar = gtk_window_get_skip_taskbar_hint(window);
  facts.has_icon = gtk_window_get_icon(window) != nullptr;
  GtkAllocation area;
  // Width and height are the allocation of the window's child, the content area, not of the
  // toplevel with its frame.
  gtk_widget_get_allocation(gtk_bin_get_child(GTK_BIN(window)), &area);
  facts.width = area.width;
  facts.height = area.height;
  return facts;
}

void resize_toplevel(std::string_view title, int width, int height) {
  if (GtkWindow* window = find_toplevel(title)) gtk_window_resize(window, width, height);
}

// Runs xprop with the window's X id and returns at most 63 bytes of its output. It gives an empty
// string when the window or its GDK surface is missing or popen fails, and it needs the X11
// backend.
std::string toplevel_wm_icon(std::string_view title) {
  GtkWindow* window = find_toplevel(title);
  GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (!surface) return "";
  const std::string command =
      fmt::format("xprop -id {} _NET_WM_ICON", gdk_x11_window_get_xid(surface));
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return "";
  char head[64] = {};
  const std::size_t n = std::fread(head, 1, sizeof(head) - 1, pipe);
  ::pclose(pipe);
  return std::string(head, n);
}

void minimize_toplevel(std::string_view title) {
  if (GtkWindow* window = find_toplevel(title)) gtk_window_iconify(window);
}

bool toplevel_minimized(std::string_view title) {
  GtkWindow* window = find_toplevel(title);
  GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  // Reads GDK's state flags, which show iconified only once the window manager has applied the
  // request.
  return surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool toplevel_focused(std::string_view title) {
  GtkWindow* window = find_toplevel(title);
  // gtk_window_is_active is true when the window holds the toplevel focus.
  return window && gtk_window_is_active(window);
}

void move_toplevel(std::string_view title, int x, int y) {
  if (GtkWindow* window = find_toplevel(title)) gtk_window_move(window, x, y);
}

// The callback is a plain function and can't capture, so the address and place live in statics.
// Each call replaces them, so every source window then hands out the latest address and target.
void show_drag_source(const std::string& uri, const DragSourcePlace& place) {
  static const DragSourcePlace* offered_place = nullptr;
  static const std::string* offered = nullptr;
  delete offered;
  delete offered_place;
  offered = new std::string(uri);
  offered_place = new DragSourcePlace(place);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), place.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), place.size, place.size);
  gtk_window_move(GTK_WINDOW(window), place.x, place.y);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target{const_cast<char*>(offered_place->target.c_str()), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1,
                      static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_LINK));
  // A lambda with no captures converts to the plain function pointer G_CALLBACK needs.
  void (*give)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer) =
      [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
        // For text/uri-list the address is sent as a one-item URI list. Any other target gets the
        // raw address bytes, 8 bits per unit, under that target's atom.
        if (offered_place->target == "text/uri-list") {
          gchar* uris[] = {const_cast<gchar*>(offered->c_str()), nullptr};
          gtk_selection_data_set_uris(data, uris);
          return;
        }
        gtk_selection_data_set(data, gdk_atom_intern(offered_place->target.c_str(), FALSE), 8,
                               reinterpret_cast<const guchar*>(offered->data()),
                               static_cast<gint>(offered->size()));
      };
  g_signal_connect(box, "drag-data-get", G_CALLBACK(give), nullptr);
  gtk_widget_show_all(window);
}

// gtk_window_close acts like the window manager's close button, so delete-event handlers get a
// chance to stop it.
void close_toplevel(std::string_view title) {
  if (GtkWindow* window = find_toplevel(title)) gtk_window_close(window);
}

}  // namespace velmora::probe
