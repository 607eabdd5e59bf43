/*
 * Serves the pages' files over a custom WebKit URI scheme. register_asset_scheme puts the page
 * provider into a process-wide slot and registers serve with the web context only once. serve
 * reads that slot on each request, checks the address, and looks the path up in the provider.
 * finish then builds the response with its status, content type and a no-store cache header. Any
 * request that fails a check, or any path the provider lacks, gets a plain-text 404 answer.
 */
#include "platform/gtk/asset_scheme.hpp"

#include <webkit2/webkit2.h>

#include <string>

#include "platform/gtk/desktop_core.hpp"
#include "platform/gtk/mime_types.hpp"
#include "platform/gtk/web_context.hpp"
#include "platform/url.hpp"

namespace velmora::platform::gtk {
namespace {

// A function-local static that holds the provider every request reads; it stays empty until
// register_asset_scheme fills it, and a later call swaps it for all following requests.
std::shared_ptr<const PageProvider>& current_pages() {
  static std::shared_ptr<const PageProvider> pages;
  return pages;
}

// The caller keeps its own reference to `body` and drops it once this returns, as not_found and
// serve do.
void finish(WebKitURISchemeRequest* request, int status, const char* reason, std::string_view content_type,
            GBytes* body) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
  const std::string type(content_type);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  // no-store makes every load ask the provider again rather than reuse a cached copy.
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void not_found(WebKitURISchemeRequest* request) {
  static constexpr std::string_view TEXT = "not found";
  // Static bytes point at the constant text without copying it, since that text outlives every
  // response.
  GBytes* body = g_bytes_new_static(TEXT.data(), TEXT.size());
  finish(request, 404, "Not Found", "text/plain", body);
  g_bytes_unref(body);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto parsed = parse_url(uri ? uri : "");
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto& pages = current_pages();
  if (!parsed || parsed->host != ASSET_HOST || parsed->port || !path || !pages) {
    not_found(request);
    return;
  }
  auto data = pages->lookup(path);
  if (!data) {
    not_found(request);
    return;
  }
  // The bytes move to the heap so the GBytes can point into them without a copy; the free function
  // deletes the vector when the last reference to the GBytes goes.
  auto* bytes = new std::vector<std::uint8_t>(std::move(*data));
  GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                            [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); },
                                            bytes);
  finish(request, 200, "OK", mime_type_for(path), body);
  g_bytes_unref(body);
}

}  // namespace

void register_asset_scheme(std::shared_ptr<const PageProvider> pages) {
  // Guards the WebKit registration, so a second call only replaces the provider; calls are
  // expected on the main thread.
  static bool registered = false;
  current_pages() = std::move(pages);
  if (registered) return;
  registered = true;
  const std::string scheme(ASSET_SCHEME);
  WebKitWebContext* context = web_context();
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace velmora::platform::gtk
