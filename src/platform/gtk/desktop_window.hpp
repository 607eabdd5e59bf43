// A window of the GTK backend: a GtkWindow holding one WebKitWebView with its own user content
// manager, so that every page message is known to come from this window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/page_document.hpp"
#include "platform/platform.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitNavigationAction WebKitNavigationAction;
typedef struct _GError GError;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace velmora::platform::gtk {

class DesktopCore;

class DesktopWindow final : public Window, public std::enable_shared_from_this<DesktopWindow> {
 public:
  // Main thread only.
  static Result<std::shared_ptr<DesktopWindow>> create(DesktopCore& core, const WindowConfig& config);
  ~DesktopWindow() override;

  std::string label() const override { return config_.label; }
  Result<void> show() override;
  Result<void> unminimize() override;
  Result<void> set_focus() override;
  Result<void> hide() override;
  Result<std::string> url() override;
  Result<void> navigate(const Url& url) override;
  Result<void> eval(const std::string& script) override;

  // Main thread: the address of the page shown now, as the engine reports it.
  std::string current_uri() const;
  // Main thread: the GTK window and its web view; null once the window is closed.
  GtkWidget* toplevel() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  const WindowConfig& config() const { return config_; }
  // Main thread: the address of the last committed top-level page.
  const std::string& committed_url() const { return committed_url_; }
  // Main thread: the top-level document that speaks for the window now.
  const PageDocument& document() const { return document_; }
  // Main thread: a document announced itself with `token`. The window asks the engine which
  // document it shows and takes the announcing one as its page when it is that one (a document
  // that replaced the page without a load included: the page before it is gone then); `settled`
  // runs once the answer is in.
  void document_announced(std::string token, std::function<void()> settled);
  // Main thread: a menu bar above the page (null: none), with the accelerator group of its
  // items' shortcuts.
  void set_menu_bar(GtkWidget* bar, GtkAccelGroup* accel);

 private:
  DesktopWindow(DesktopCore& core, WindowConfig config);
  // Runs `op` on the main thread: inline there, otherwise queued in call order.
  Result<void> on_main(void (*op)(DesktopWindow&, const std::string&), std::string arg = {});
  Result<void> require_open() const;
  void load_scripts(WebKitUserContentManager* manager);

  static int on_delete(GtkWidget*, void*, void* self);
  static void on_destroy(GtkWidget*, void* self);
  // Asks the navigation handler; true when there is none or the address does not parse.
  bool navigation_allowed(const char* uri);
  static int on_decide_policy(WebKitWebView*, void* decision, int type, void* self);
  // Pages never open windows of their own: an address meant for a new window (window.open, a link
  // with a target) goes to the system's handler, which takes web, mail and telephone addresses
  // only and refuses any other.
  void open_elsewhere(WebKitNavigationAction* action);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, void* self);
  static int on_load_failed(WebKitWebView*, int event, const char* uri, GError* error, void* self);
  static void on_web_process_gone(WebKitWebView*, int reason, void*);
  // Scripts evaluated while a page this window asked for is still loading would run in the
  // document that is about to be replaced; they wait for the new page instead.
  static void on_load_changed(WebKitWebView*, int event, void* self);
  // The engine said that the window's top-level document holds `found`, asked by `question` for
  // the document that announced `announced`.
  void document_found(std::uint64_t question, const std::string& announced, const std::string& found);
  // The page is gone: its event listeners and objects with it.
  void forget_page();
  void expect_load();
  void run_deferred_scripts();
  static int on_message(WebKitUserContentManager*, void* value, void* reply, void* self);

  std::weak_ptr<DesktopCore> core_;
  WindowConfig config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string committed_url_;  // the address of the last committed top-level page
  PageDocument document_;      // and its document
  GtkWidget* box_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkAccelGroup* menu_accel_ = nullptr;
  bool load_pending_ = false;
  bool restoring_ = false;  // unminimize was asked for and the next focus may restore the window
  std::vector<std::string> deferred_scripts_;
};

}  // namespace velmora::platform::gtk
