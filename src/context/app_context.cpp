/*
 * Assembles the application context from compiled-in constants: build_app_context fills each field
 * of the AppContext from the config, identity and permission makers and the given page table, and
 * context_creation_thread only forwards to it.
 */
#include "context/app_context.hpp"

#include <memory>
#include <utility>

#include "context/config.hpp"
#include "context/page_assets.hpp"
#include "context/page_provider.hpp"
#include "context/permissions.hpp"

#if VELMORA_HAVE_PAGE_API
#include "platform/page_api/page_api.hpp"
#endif

namespace velmora {
namespace {

// PAGE_API_SCRIPTS: the global page API object, then the opener extension.
std::vector<std::string_view> page_api_script_list() {
#if VELMORA_HAVE_PAGE_API
  return platform::page_api_scripts();
#else
  // Built without the page API, the context carries an empty script list rather than failing.
  return {};
#endif
}

}  // namespace

PageTableDescriptor page_table_descriptor() { return PAGE_ASSETS; }

platform::AppContext build_app_context(PageTableDescriptor pages) {
  platform::AppContext context;
  context.config = make_shell_config();
  // The pages sit behind a shared pointer to const, so copies of the context share one read-only
  // table.
  context.pages = std::make_shared<const EmbeddedPages>(pages);
  context.identity = make_app_identity();
  context.permissions = make_permission_data();
  context.default_window_icon = DEFAULT_WINDOW_ICON;
  context.page_api_scripts = page_api_script_list();
  return context;
}

platform::AppContext context_creation_thread(PageTableDescriptor pages) {
  return build_app_context(pages);
}

}  // namespace velmora
