/*
 * Gives a page its own tray icon, with an image, a menu and click and scroll events. `create`
 * first writes the icon image to a PNG file. It then builds one backend from that file: an
 * AppIndicator when a StatusNotifier watcher is present, otherwise a GtkStatusIcon. Signals from
 * either backend reach static trampolines, which emit TRAY_EVENT to the owning page through the
 * weakly held core, so they do nothing once the application has ended. Each image change writes a
 * new file, and each menu change rebuilds the GTK menu from its nodes. The destructor disconnects
 * every handler bound to this object before it releases the GTK objects and the image file.
 */
#include "platform/gtk/page_tray.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <atomic>
#include <cctype>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/event_channel.hpp"
#include "platform/gtk/menu_widgets.hpp"
#include "platform/gtk/pixbuf.hpp"
#include "platform/gtk/status_notifier.hpp"

namespace velmora::platform::gtk {
namespace {

// An empty configured identifier falls back to a fixed name, so the generated indicator ids and
// file names always have a prefix.
std::string identifier_of(const DesktopCore& core) {
  const std::string& identifier = core.context().config.identifier;
  return identifier.empty() ? "velmora" : identifier;
}

// The indicator's id names it to the tray host: letters, digits, dots, dashes and underscores.
std::string indicator_id_for(const DesktopCore& core, std::string_view tray_id) {
  // Each character outside the allowed set becomes '_', so "main tray" becomes "main_tray".
  std::string safe;
  for (const char c : tray_id) {
    const bool plain =
        std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    safe += plain ? c : '_';
  }
  // An id that needed no change gets a stable name: with identifier "app" and id "main" it is
  // "app.tray.main".
  if (safe == tray_id) return fmt::format("{}.tray.{}", identifier_of(core), safe);
  // Two ids that differ only in other characters must not meet under one name.
  static std::atomic<unsigned> serial{0};
  // The counter is shared by every tray in the process, so "a b" and "a/b" both become "a_b" but
  // end as "-1" and "-2".
  return fmt::format("{}.tray.{}-{}", identifier_of(core), safe, ++serial);
}

}  // namespace

// `indicator_id_` is computed from `id_` after the move, which works because `id_` is declared
// before `indicator_id_`. The core is held weakly, so callbacks can tell when the application has
// ended.
PageTray::PageTray(DesktopCore& core, std::string owner, std::string id)
    : core_(core.weak_from_this()),
      owner_(std::move(owner)),
      id_(std::move(id)),
      indicator_id_(indicator_id_for(core, id_)),
      temp_dir_(g_get_user_runtime_dir()) {}

Result<std::shared_ptr<PageTray>> PageTray::create(DesktopCore& core, std::string owner,
                                                   std::string id) {
  // The constructor is private, so `make_shared` cannot reach it and `new` is used instead.
  std::shared_ptr<PageTray> self(new PageTray(core, std::move(owner), std::move(id)));
  // The image file must exist before either backend is built from its path; if writing it fails,
  // no tray is created.
  if (auto drawn = self->set_icon(nullptr); !drawn) return std::unexpected(drawn.error());
  if (!status_notifier_watcher_present()) {
    // An X tray: the indicator's own fallback shows and hides its icon while the tray embeds it,
    // which GTK reports as a critical; an icon of our own is embedded once, visible.
    self->build_x_tray_icon();
    // An empty menu is installed only now, because `refresh_menu` does nothing while neither
    // backend exists.
    self->set_menu(nullptr);
    return self;
  }
  const std::string path = self->image_path_.string();
  self->indicator_ = app_indicator_new(self->indicator_id_.c_str(), path.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!self->indicator_) return fail("failed to create the tray icon");
  // Sets the same file again, this time with an empty description alongside it.
  app_indicator_set_icon_full(self->indicator_, path.c_str(), "");
  self->set_menu(nullptr);
  // The raw pointer is the signal's data; the destructor disconnects by this same pointer, so the
  // handler cannot outlive the object.
  g_signal_connect(self->indicator_, APP_INDICATOR_SIGNAL_SCROLL_EVENT,
                   G_CALLBACK(&PageTray::on_scroll), self.get());
  // The indicator stays hidden until its status is made active.
  app_indicator_set_status(self->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return self;
}

// `direction` is a GdkScrollDirection.
void PageTray::emit_scroll(int delta, int direction) {
  // Once the application has ended, the scroll is dropped without an event.
  auto core = core_.lock();
  if (!core) return;
  static constexpr const char* DIRECTIONS[] = {"up", "down", "left", "right", "smooth"};
  // The names follow GdkScrollDirection order, so 1 gives "down" and an out-of-range value such as
  // 7 gives "smooth".
  const bool known = direction >= 0 && direction < static_cast<int>(std::size(DIRECTIONS));
  emit_event(*core, owner_, TRAY_EVENT,
             {{"id", id_},
              {"kind", "scroll"},
              {"delta", delta},
              {"direction", known ? DIRECTIONS[direction] : "smooth"}});
}

// `self` is the PageTray pointer that was given when the signal was connected.
void PageTray::on_scroll(AppIndicator*, int delta, int direction, void* self) {
  static_cast<PageTray*>(self)->emit_scroll(delta, direction);
}

// GtkStatusIcon is GTK 3's only X tray icon.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void PageTray::build_x_tray_icon() {
  // No name: naming a tray icon that exists already realizes it anew, and a configure request of
  // the first realization then ends in a GDK critical. It keeps the program's window class.
  status_icon_ = gtk_status_icon_new_from_file(image_path_.c_str());
  // All four handlers take `this` as their data, which lets the destructor remove them together.
  g_signal_connect(status_icon_, "activate", G_CALLBACK(&PageTray::on_icon_click), this);
  g_signal_connect(status_icon_, "popup-menu", G_CALLBACK(&PageTray::on_icon_menu), this);
  g_signal_connect(status_icon_, "scroll-event", G_CALLBACK(&PageTray::on_icon_scroll), this);
  g_signal_connect(status_icon_, "button-press-event", G_CALLBACK(&PageTray::on_icon_press), this);
}

// Every press is a click; GTK follows the second press of a double click with a press of type
// GDK_2BUTTON_PRESS, which is the double click. The icon goes on to open its menu (activate,
// popup-menu) after this handler.
int PageTray::on_icon_press(GtkStatusIcon*, GdkEventButton* event, void* self) {
  auto& tray = *static_cast<PageTray*>(self);
  auto core = tray.core_.lock();
  // Releases, triple presses and presses after the application has ended produce no event.
  if (!core || (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS)) {
    return FALSE;
  }
  static constexpr const char* BUTTONS[] = {"left", "middle", "right"};
  // Buttons 1 to 3 have names; any other button is numbered, so button 8 gives "button-8".
  const std::string button = event->button >= 1 && event->button <= std::size(BUTTONS)
                                 ? BUTTONS[event->button - 1]
                                 : fmt::format("button-{}", event->button);
  // The root coordinates are multiplied by the window's scale factor: an x_root of 100 at scale 2
  // is reported as 200. Without a window, the scale is 1.
  const int scale = event->window ? gdk_window_get_scale_factor(event->window) : 1;
  emit_event(*core, tray.owner_, TRAY_EVENT,
             {{"id", tray.id_},
              {"kind", event->type == GDK_2BUTTON_PRESS ? "double-click" : "click"},
              {"button", button},
              {"position",
               {{"x", static_cast<int>(event->x_root * scale)},
                {"y", static_cast<int>(event->y_root * scale)}}}});
  // FALSE lets GTK go on to emit activate or popup-menu for the same press.
  return FALSE;
}

int PageTray::on_icon_scroll(GtkStatusIcon*, GdkEventScroll* event, void* self) {
  // One notch of the wheel is one step.
  static_cast<PageTray*>(self)->emit_scroll(1, event->direction);
  // TRUE stops other handlers from seeing the scroll; each event counts as one step, whatever its
  // direction.
  return TRUE;
}

void PageTray::on_icon_click(GtkStatusIcon* icon, void* self) {
  // With left-click menus turned off, activate does nothing.
  if (!static_cast<PageTray*>(self)->show_menu_on_left_click_) return;
  // Opens the menu as button 1 with the current event's time, so the popup is tied to the click
  // that caused it.
  on_icon_menu(icon, 1, gtk_get_current_event_time(), self);
}

void PageTray::on_icon_menu(GtkStatusIcon* icon, unsigned button, unsigned time, void* self) {
  auto& tray = *static_cast<PageTray*>(self);
  // There is nothing to open until `refresh_menu` has built a widget.
  if (!tray.menu_widget_) return;
  // gtk_status_icon_position_menu places the menu next to `icon`, which it receives as its data.
  gtk_menu_popup(GTK_MENU(tray.menu_widget_), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                 button, time);
}

G_GNUC_END_IGNORE_DEPRECATIONS

PageTray::~PageTray() {
  // Handlers are disconnected before the unref, so no callback can reach this object while it is
  // being destroyed.
  if (status_icon_) {
    g_signal_handlers_disconnect_by_data(status_icon_, this);
    g_object_unref(status_icon_);
  }
  if (indicator_) {
    g_signal_handlers_disconnect_by_data(indicator_, this);
    // The indicator is made passive before the last reference is dropped, which hides it from the
    // host.
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (menu_widget_) {
    // Destroys the menu, then drops the reference that `refresh_menu` took with ref_sink.
    gtk_widget_destroy(menu_widget_);
    g_object_unref(menu_widget_);
  }
  std::error_code ignored;
  // Removal errors are ignored; the file is also registered for removal at exit.
  std::filesystem::remove(image_path_, ignored);
}

Result<void> PageTray::set_icon(std::shared_ptr<const ImageData> image) {
  auto core = core_.lock();
  // An image cannot be written once the core is gone.
  if (!core) return fail("the application has ended");
  static const std::vector<std::uint8_t> BLANK(4, 0);
  // The fallback order is the given image, then the default window icon, then a 1x1 image of four
  // zero bytes.
  Icon icon{BLANK, 1, 1};
  if (image) {
    icon = image->icon();
  } else if (core->context().default_window_icon) {
    icon = *core->context().default_window_icon;
  }
  // A new file for every image: the tray host keeps what it read from a name it has seen.
  static std::atomic<unsigned> serial{0};
  // With identifier "app" and process 4242, the third image gets the name "app-tray-4242-3.png";
  // the shared counter keeps trays of one process apart.
  const auto path =
      temp_dir_ / fmt::format("{}-tray-{}-{}.png", identifier_of(*core), ::getpid(), ++serial);
  // If writing fails, the old file, `image_path_` and `image_` all stay as they were.
  if (auto written = write_icon_png(icon, path); !written) return written;
  core->remove_at_exit(path);
  std::error_code ignored;
  // The previous file is removed only after its replacement exists.
  if (!image_path_.empty()) std::filesystem::remove(image_path_, ignored);
  image_path_ = path;
  image_ = std::move(image);
  if (indicator_) {
    // The current tooltip text is passed along as the icon's description.
    app_indicator_set_icon_full(indicator_, image_path_.c_str(), tooltip().c_str());
  }
  // GtkStatusIcon is deprecated, so warnings are silenced around its call.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (status_icon_) gtk_status_icon_set_from_file(status_icon_, image_path_.c_str());
  G_GNUC_END_IGNORE_DEPRECATIONS
  return {};
}

void PageTray::set_menu(std::shared_ptr<MenuNode> menu) {
  menu_ = std::move(menu);
  refresh_menu();
}

void PageTray::refresh_menu() {
  auto core = core_.lock();
  // Without a backend, or after the application has ended, nothing is built; `menu_` is still kept
  // by `set_menu`.
  if (!core || (!indicator_ && !status_icon_)) return;
  GtkWidget* fresh = nullptr;
  if (menu_) {
    // Clicks on the menu go to the owner page and carry this tray's id.
    fresh = make_gtk_menu(*core, *menu_, MenuTarget{owner_, {{"tray", id_}}}, nullptr);
  } else {
    fresh = gtk_menu_new();
  }
  // The items must be shown, or the menu would open empty.
  gtk_widget_show_all(fresh);
  // ref_sink turns the floating reference into one owned by `menu_widget_`, which is released by
  // an unref after destroy.
  fresh = GTK_WIDGET(g_object_ref_sink(fresh));
  // The indicator gets the new menu before the old one is destroyed, so it never holds a destroyed
  // widget.
  if (indicator_) app_indicator_set_menu(indicator_, GTK_MENU(fresh));
  if (menu_widget_) {
    gtk_widget_destroy(menu_widget_);
    g_object_unref(menu_widget_);
  }
  menu_widget_ = fresh;
}

Result<void> PageTray::set_temp_dir(std::filesystem::path dir) {
  std::error_code error;
  // A relative path, a missing path or a path that cannot be checked is refused; the error code
  // keeps is_directory from throwing.
  if (!dir.is_absolute() || !std::filesystem::is_directory(dir, error)) {
    return fail(fmt::format("not a directory: {}", dir.string()));
  }
  const auto previous = temp_dir_;
  temp_dir_ = std::move(dir);
  // The current image is written again in the new directory; if that fails, the old directory is
  // restored, so later writes still go there.
  if (auto written = set_icon(image_); !written) {
    temp_dir_ = previous;
    return written;
  }
  return {};
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void PageTray::set_tooltip(const std::string& tooltip) {
  // The X tray icon takes the tooltip directly; only the indicator needs its title.
  if (status_icon_) {
    gtk_status_icon_set_tooltip_text(status_icon_, tooltip.c_str());
    return;
  }
  // Hosts that show a tooltip take it from the title of the indicator.
  app_indicator_set_title(indicator_, tooltip.c_str());
}

void PageTray::set_title(const std::string& title) {
  if (status_icon_) {
    gtk_status_icon_set_title(status_icon_, title.c_str());
    return;
  }
  // The text shown beside the icon.
  app_indicator_set_label(indicator_, title.c_str(), title.c_str());
}

void PageTray::set_visible(bool visible) {
  if (status_icon_) {
    // For the indicator, visibility is its status: active or passive.
    gtk_status_icon_set_visible(status_icon_, visible);
    return;
  }
  app_indicator_set_status(indicator_,
                           visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
}

bool PageTray::visible() const {
  if (status_icon_) return gtk_status_icon_get_visible(status_icon_);
  // A passive indicator counts as hidden.
  return app_indicator_get_status(indicator_) == APP_INDICATOR_STATUS_ACTIVE;
}

bool PageTray::embedded() const {
  if (status_icon_) return gtk_status_icon_is_embedded(status_icon_);
  gboolean connected = FALSE;
  // The indicator reports its link to the StatusNotifier watcher through its "connected" property.
  g_object_get(indicator_, "connected", &connected, nullptr);
  return connected;
}

std::optional<PageTray::Area> PageTray::icon_area() const {
  GdkRectangle area{};
  // A geometry exists only for an X tray icon, and only while it is embedded.
  if (!status_icon_ || !gtk_status_icon_get_geometry(status_icon_, nullptr, &area, nullptr)) {
    return std::nullopt;
  }
  return Area{area.x, area.y, area.width, area.height};
}

std::string PageTray::tooltip() const {
  if (status_icon_) {
    // GTK returns a newly allocated copy, which is freed once it has been copied.
    gchar* text = gtk_status_icon_get_tooltip_text(status_icon_);
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
  }
  // The indicator's title doubles as its tooltip, as `set_tooltip` sets it.
  const char* text = indicator_ ? app_indicator_get_title(indicator_) : nullptr;
  return text ? text : "";
}

std::string PageTray::title() const {
  // The title is the status icon's title or the indicator's label, whichever backend exists.
  const char* text = status_icon_ ? gtk_status_icon_get_title(status_icon_)
                     : indicator_ ? app_indicator_get_label(indicator_)
                                  : nullptr;
  return text ? text : "";
}

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace velmora::platform::gtk
