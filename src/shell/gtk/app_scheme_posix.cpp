/*
 * Serves the interface's files to WebKit straight from memory. RegisterAppScheme gives WebKit a
 * heap copy of the lookup as callback data, with deleteLookup as the function that frees it. For
 * each request, serve parses the address, checks that the host is the app host and asks the lookup
 * for the path. A file that is found becomes a memory stream labelled with its content type.
 * Anything else finishes the request with a not-found error.
 */
#include "shell/gtk/app_scheme.h"

#include <webkit2/webkit2.h>

#include <string>

#include "loopback/content_type.h"

namespace herald::shell::gtk {
namespace {

// The MIME type without its parameters (WebKit takes the charset apart).
std::string mimeType(std::string_view contentType) {
  // For "text/html; charset=utf-8" this gives "text/html". With no ';', find returns npos and
  // substr keeps the whole string.
  return std::string(contentType.substr(0, contentType.find(';')));
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& lookup = *static_cast<AssetLookup*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GError* err = nullptr;
  // A malformed address gives null with err set; err is freed in the else branch and the request
  // falls through to not-found.
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, &err);
  const Asset* asset = nullptr;
  if (parsed != nullptr) {
    const char* host = g_uri_get_host(parsed);
    if (host != nullptr && std::string_view(host) == kAppHost) {
      asset = lookup(g_uri_get_path(parsed));
    }
    g_uri_unref(parsed);
  } else {
    g_error_free(err);
  }
  if (asset == nullptr) {
    GError* notFound = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
    webkit_uri_scheme_request_finish_error(request, notFound);
    g_error_free(notFound);
    return;
  }
  const auto size = static_cast<gssize>(asset->bytes.size());
  // The stream reads the asset's bytes in place and has no free function, so the bytes must stay
  // alive as long as WebKit may read them.
  GInputStream* stream = g_memory_input_stream_new_from_data(asset->bytes.data(), size, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  const std::string mime = mimeType(loopback::ContentTypeFor(asset->path));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void deleteLookup(gpointer data) { delete static_cast<AssetLookup*>(data); }

}  // namespace

void RegisterAppScheme(WebKitWebContext* context, AssetLookup lookup) {
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve,
                                         new AssetLookup(std::move(lookup)), deleteLookup);
  // WebKit treats pages from this scheme as a secure origin, as it does https.
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), kAppScheme);
}

bool IsAppURI(std::string_view uri) { return uri.starts_with(kAppURL); }

}  // namespace herald::shell::gtk
