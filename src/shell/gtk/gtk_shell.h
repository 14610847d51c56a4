#pragma once
// The desktop shell on GTK 4 and WebKitGTK: the main window and the browse
// window, each a web view on the page; the bridge, the menu bar, dialogs.
// The core reaches it only through platform::Shell.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <string>

#include "platform/shell.h"

namespace tarnwick::app {
class App;
}

namespace tarnwick::gtk {

class Bridge;
class FileDialogs;
class MainThread;
class NativeMenu;
class Workers;

class GtkShell final : public platform::Shell {
 public:
  GtkShell(app::App& app, MainThread& main, Workers& workers, GtkApplication* application);
  ~GtkShell() override;

  // platform::Shell: any thread. Whatever touches a window runs on the main
  // loop; calls made after the loop ended do nothing (or fail, for dialogs).
  void emit(std::string_view name, const std::optional<Json>& data) override;
  Result<std::string> dialog(const platform::DialogRequest& request) override;
  void setMenu(const platform::MenuBar& menu) override;
  void setWindowTitle(std::string_view title) override;
  void openBrowseWindow(const std::string& url, const std::string& title) override;
  void quit() override;
  Status openWithDefaultApp(const std::string& path) override;
  Status showInFileManager(const std::string& path) override;

  // Main thread, before the application runs: the page's scheme and the
  // bridge, then the main page's web view, whose page starts loading at
  // `target` ("/") while the application starts and builds its window.
  void preparePage();
  void loadMainPage(const std::string& target);
  // Main thread, in the application's start-up: the menu bar and dialogs.
  void prepare();
  // Main thread: opens the main window around the page loadMainPage started.
  void openMainWindow();
  // Main thread: closes every window without asking the close guard, and
  // every dialog as cancelled; the application then ends.
  void tearDown();

  // Main thread: what is on screen, for the self-test.
  GtkWindow* mainWindow() const { return main_; }
  GtkWindow* browseWindow() const { return browse_; }
  GMenuModel* menuModel() const;  // the main window's menu bar shows it
  GtkDropTarget* fileDrop() const { return drop_; }
  WebKitUserContentManager* contentManager() const;
  GtkApplication* application() const { return application_; }

 private:
  void showBrowseWindow(const std::string& url, const std::string& title);
  void menuItemChosen(const platform::MenuItem& item);
  void track(GtkWindow* window, GtkWindow** slot);
  static gboolean onCloseRequest(GtkWindow*, gpointer self);

  app::App& app_;
  MainThread& mainThread_;
  Workers& workers_;
  GtkApplication* application_;
  WebKitWebContext* context_ = nullptr;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<NativeMenu> menu_;
  std::unique_ptr<FileDialogs> dialogs_;
  WebKitWebView* mainView_ = nullptr;  // loading, not in a window yet
  // Main-thread state: cleared when a window is destroyed.
  GtkWindow* main_ = nullptr;
  GtkWindow* browse_ = nullptr;
  GtkDropTarget* drop_ = nullptr;
};

}  // namespace tarnwick::gtk
