#pragma once
// The web view's side of the bridge: page calls in, events out. Every window
// shares one content manager, so every page gets the same bridge.
#include <webkit/webkit.h>

#include <string>

namespace tarnwick::app {
class App;
}

namespace tarnwick::gtk {

class MainThread;
class Workers;

class Bridge {
 public:
  // Main thread. Registers the "tarnwick" message handler that answers the
  // page's calls: each runs on a worker, the answer goes back on the main loop.
  Bridge(app::App& app, MainThread& main, Workers& workers);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  WebKitUserContentManager* contentManager() const { return manager_; }

  // Main thread: runs the page's event hook in `view`. `data` is the value as
  // JSON text, "" when the event has none.
  static void sendEvent(WebKitWebView* view, const std::string& name, const std::string& data,
                        bool hasData);

 private:
  static gboolean onCall(WebKitUserContentManager*, JSCValue* value,
                         WebKitScriptMessageReply* reply, gpointer self);

  app::App& app_;
  MainThread& main_;
  Workers& workers_;
  WebKitUserContentManager* manager_;
};

// The text a page posted: a string as it is, anything else as JSON.
std::string postedText(JSCValue* value);

}  // namespace tarnwick::gtk
