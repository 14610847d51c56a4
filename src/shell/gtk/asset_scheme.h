#pragma once
// The page's own scheme: every window loads the page from it, and the asset
// handler answers each request (the page's files, /local-resource).
#include <webkit/webkit.h>

namespace tarnwick::app {
class App;
}

namespace tarnwick::gtk {

class MainThread;
class Workers;

// Main thread, before the first web view exists. Registers the scheme on
// `context` as secure (the page gets a secure context) and CORS-enabled (the
// page's module scripts load under CORS rules). Each request runs the asset
// handler on a worker and is answered on the main loop.
void registerPageScheme(WebKitWebContext* context, const app::App& app, MainThread& main,
                        Workers& workers);

}  // namespace tarnwick::gtk
