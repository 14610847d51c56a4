/*
 * Serves the page's own URI scheme for WebKit. For each request, onRequest copies the method,
 * target and headers into an app::HttpRequest. Embedded page files are answered at once; any other
 * request runs app::handleAsset on a worker, and the response is posted back to the main thread,
 * where finish() hands it to WebKit. The request gets an extra reference on entry, which is
 * released either in finish() or when no worker can be started. One Scheme block, passed to WebKit
 * as the callback's user data, carries the app, main-thread and worker references.
 */
#include "shell/gtk/asset_scheme.h"

#include <libsoup/soup.h>

#include "app/asset_handler.h"
#include "shell/gtk/asset_request.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/workers.h"

namespace tarnwick::gtk {
namespace {

// Holds references only; the objects behind them must outlive every request answered through this
// scheme.
struct Scheme {
  const app::App& app;
  MainThread& main;
  Workers& workers;
};

app::HttpRequest readRequest(WebKitURISchemeRequest* request) {
  app::HttpRequest out;
  // The method can be null, in which case out.method keeps its default.
  if (const char* method = webkit_uri_scheme_request_get_http_method(request)) out.method = method;
  out.target = requestTarget(webkit_uri_scheme_request_get_uri(request));
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, headers);
    const char* name;
    const char* value;
    while (soup_message_headers_iter_next(&it, &name, &value)) out.addHeader(name, value);
  }
  return out;
}

// Main thread: hands the answer to the engine; `bytes` is its body (taken).
void finish(WebKitURISchemeRequest* request, const app::HttpResponse& response, GBytes* bytes) {
  // The memory stream takes its own reference on `bytes`, so the unref below leaves the stream as
  // the body's owner.
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(
      answer, static_cast<guint>(response.status),
      soup_status_get_phrase(static_cast<guint>(response.status)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    // Header names compare case-insensitively. A Content-Type header also sets the response's
    // content type, which WebKit keeps separately from the header list.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(answer, value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(answer, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, answer);
  // After finishing, the local references to the response, the stream and the body are dropped.
  // The request unref balances the reference taken in onRequest.
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  g_object_unref(request);
}

void finish(WebKitURISchemeRequest* request, app::HttpResponse response) {
  // The body moves into a heap string that the GBytes owns. The free function deletes it when the
  // last reference goes, so the body is never copied.
  auto* body = new std::string(std::move(response.body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  finish(request, response, bytes);
}

void onRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<Scheme*>(data);
  g_object_ref(request);
  app::HttpRequest in = readRequest(request);
  // The page's own files are built into the program: answered at once, from
  // the bytes in memory. A trip through a worker and back to the main loop
  // would only delay the first page (its script and style sheet) on a busy
  // machine.
  if (app::isEmbeddedPageTarget(in.target)) {
    std::string_view body;
    app::HttpResponse out = app::embeddedPageAnswer(in, body);
    // Static bytes take no ownership, so the body must point to memory that lasts for the whole
    // program, as the embedded page files do.
    finish(request, out, g_bytes_new_static(body.data(), body.size()));
    return;
  }
  MainThread& main = scheme->main;
  const app::App& app = scheme->app;
  // The worker owns its copy of the request, and `request` carries the reference taken above until
  // finish() releases it on the main thread.
  const bool started = scheme->workers.run([&main, &app, request, in = std::move(in)] {
    app::HttpResponse out = app::handleAsset(app, in);
    // WebKit objects are touched only on the main thread, so the response is moved into a posted
    // task rather than finished here.
    main.post([request, out = std::move(out)]() mutable { finish(request, std::move(out)); });
  });
  // If no worker thread starts, the request is failed right away, and its extra reference is
  // dropped so it is not kept alive.
  if (!started) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "no thread for the request");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    g_object_unref(request);
  }
}

}  // namespace

void registerPageScheme(WebKitWebContext* context, const app::App& app, MainThread& main,
                        Workers& workers) {
  // Lives as long as the context, which is the process's default one.
  static Scheme* scheme = nullptr;
  // The Scheme is allocated on the heap and never freed, so the pointer WebKit keeps stays valid
  // for every later request.
  scheme = new Scheme{app, main, workers};
  // The null destroy notify means WebKit never frees the Scheme.
  webkit_web_context_register_uri_scheme(context, pageScheme, onRequest, scheme, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, pageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, pageScheme);
}

}  // namespace tarnwick::gtk
