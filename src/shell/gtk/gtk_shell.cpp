/*
 * Implements the platform shell on GTK and WebKitGTK, and owns the windows, the web context, the
 * bridge, the menu and the dialogs. Start-up runs preparePage, loadMainPage and prepare, then
 * openMainWindow, which moves the preloaded view into a window. Calls from other threads go
 * through mainThread_: post for work whose result nobody waits for, and call or a promise where a
 * result is awaited. Destroy handlers clear main_, browse_ and drop_, so each posted task checks
 * them before it touches a window.
 */
#include "shell/gtk/gtk_shell.h"

#include <vector>

#include "app/app.h"
#include "app/call_message.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "shell/gtk/asset_request.h"
#include "shell/gtk/asset_scheme.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/desktop_open.h"
#include "shell/gtk/file_dialog.h"
#include "shell/gtk/file_drop.h"
#include "shell/gtk/languages.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/native_menu.h"
#include "shell/gtk/windows.h"
#include "shell/gtk/workers.h"

namespace tarnwick::gtk {
namespace {

constexpr WindowSettings mainSettings{"main", "Tarnwick", 1200, 800};
constexpr WindowSettings browseSettings{"browse", "Tarnwick Browse", 1280, 860, 900, 600};

// The web view's name for an edit item's command; null for none.
const char* editingCommand(platform::MenuItem::Edit edit) {
  using E = platform::MenuItem::Edit;
  switch (edit) {
    case E::undo:
      return WEBKIT_EDITING_COMMAND_UNDO;
    case E::redo:
      return WEBKIT_EDITING_COMMAND_REDO;
    case E::cut:
      return WEBKIT_EDITING_COMMAND_CUT;
    case E::copy:
      return WEBKIT_EDITING_COMMAND_COPY;
    case E::paste:
      return WEBKIT_EDITING_COMMAND_PASTE;
    case E::selectAll:
      return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    case E::none:
      break;
  }
  return nullptr;
}

// The pages pick their language from navigator.language.
void followDesktopLanguages(WebKitWebContext* context) {
  std::vector<std::string> names;
  // g_get_language_names returns a NULL-terminated list, ordered from the most wanted language to
  // the least.
  for (const gchar* const* name = g_get_language_names(); *name; ++name) names.emplace_back(*name);
  const std::vector<std::string> tags = webLanguageTags(names);
  // With no tags, the engine keeps its own default instead of being given an empty list.
  if (tags.empty()) return;
  std::vector<const gchar*> list;
  for (const auto& tag : tags) list.push_back(tag.c_str());
  // The engine reads a NULL-terminated array. The strings stay owned by `tags` until the call
  // returns.
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

}  // namespace

GtkShell::GtkShell(app::App& app, MainThread& main, Workers& workers, GtkApplication* application)
    : app_(app), mainThread_(main), workers_(workers), application_(application) {}

GtkShell::~GtkShell() = default;

void GtkShell::preparePage() {
  applyWindowLook();
  context_ = webkit_web_context_get_default();
  followDesktopLanguages(context_);
  registerPageScheme(context_, app_, mainThread_, workers_);
  // The scheme and the bridge are set up before any page view is made, because each view takes the
  // bridge's content manager.
  bridge_ = std::make_unique<Bridge>(app_, mainThread_, workers_);
}

void GtkShell::loadMainPage(const std::string& target) {
  WebKitWebView* view = newPageView(context_, bridge_->contentManager());
  // The page's process died (crash, out of memory, killed): the shell lives
  // on, so the page is loaded again; it takes its unsaved tabs back from the
  // recovery journal.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer) {
                     log::warning("The page's process ended; reloading the page",
                                  {{"reason", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                                              : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                                                  ? "memory limit"
                                                  : "terminated"}});
                     webkit_web_view_reload(v);
                   }),
                   nullptr);
  webkit_web_view_load_uri(view, pageUrl(target).c_str());
  // Held here until openMainWindow puts the view into a window.
  mainView_ = view;
}

void GtkShell::prepare() {
  menu_ = std::make_unique<NativeMenu>(
      application_, [this](const platform::MenuItem& item) { menuItemChosen(item); });
  dialogs_ = std::make_unique<FileDialogs>();
}

GMenuModel* GtkShell::menuModel() const { return menu_ ? menu_->model() : nullptr; }

WebKitUserContentManager* GtkShell::contentManager() const {
  return bridge_ ? bridge_->contentManager() : nullptr;
}

// Stores `window` in `slot` and clears the slot on destroy, but only if the slot still holds that
// window. This keeps a newer window stored there in the meantime.
void GtkShell::track(GtkWindow* window, GtkWindow** slot) {
  *slot = window;
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWindow* w, gpointer slot) {
                     auto** s = static_cast<GtkWindow**>(slot);
                     if (*s == w) *s = nullptr;
                   }),
                   slot);
}

void GtkShell::openMainWindow() {
  WebKitWebView* view = mainView_;
  // The view moves into the window, and mainView_ is emptied so the view is placed only once.
  mainView_ = nullptr;
  GtkWindow* window = newPageWindow(application_, mainSettings, view);
  track(window, &main_);
  // The drop target goes away with the window, so the stored pointer is cleared along with it.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWindow*, gpointer self) {
                     static_cast<GtkShell*>(self)->drop_ = nullptr;
                   }),
                   this);
  g_signal_connect(window, "close-request", G_CALLBACK(onCloseRequest), this);
  drop_ = addFileDrop(GTK_WIDGET(window), [this](std::vector<std::string> paths) {
    // An empty list emits nothing, for example when every dropped file lacked a local path.
    if (!paths.empty()) app_.emit("files-dropped", Json(paths));
  });
  gtk_window_present(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

gboolean GtkShell::onCloseRequest(GtkWindow*, gpointer self) {
  // TRUE keeps the window open.
  return !static_cast<GtkShell*>(self)->app_.shouldClose();
}

void GtkShell::showBrowseWindow(const std::string& url, const std::string& title) {
  // Before preparePage there is no bridge, and so no content manager to build a view with.
  if (!bridge_) return;
  // An open browse window is reused: it loads the new URL, takes the new title and is raised.
  if (browse_) {
    webkit_web_view_load_uri(pageViewOf(browse_), pageUrl(url).c_str());
    gtk_window_set_title(browse_, title.c_str());
    gtk_window_present(browse_);
    return;
  }
  WebKitWebView* view = newPageView(context_, bridge_->contentManager());
  WindowSettings settings = browseSettings;
  // The title borrows the caller's string, which stays valid for the length of this call.
  settings.title = title.c_str();
  GtkWindow* window = newPageWindow(application_, settings, view);
  track(window, &browse_);
  webkit_web_view_load_uri(view, pageUrl(url).c_str());
  gtk_window_present(window);
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

void GtkShell::tearDown() {
  if (dialogs_) dialogs_->cancelAll();
  // The list is copied because destroying a window changes the application's own window list while
  // it is being walked.
  GList* windows = g_list_copy(gtk_application_get_windows(application_));
  for (GList* w = windows; w; w = w->next) gtk_window_destroy(GTK_WINDOW(w->data));
  g_list_free(windows);
  g_application_quit(G_APPLICATION(application_));
}

// Items that are not edit items go to the app. Edit items run as a WebKit editing command in the
// focused window's page.
void GtkShell::menuItemChosen(const platform::MenuItem& item) {
  if (item.kind != platform::MenuItem::Kind::edit) {
    app_.activateMenuItem(item);
    return;
  }
  // Edit items act on the window that has the focus.
  GtkWindow* window = gtk_application_get_active_window(application_);
  // With no active window, the main window is used. If there is no page view, there is nothing to
  // edit.
  WebKitWebView* view = pageViewOf(window ? window : main_);
  if (!view) return;
  if (const char* command = editingCommand(item.edit))
    webkit_web_view_execute_editing_command(view, command);
}

// ---- platform::Shell ----

void GtkShell::emit(std::string_view name, const std::optional<Json>& data) {
  // The event's name and data text are captured as the task's own copies, so the caller's values
  // may change at once.
  mainThread_.post([this, name = std::string(name), text = app::eventDataText(data),
                    hasData = data.has_value()] {
    // The event is sent to the page of each window that has a view.
    for (GtkWindow* w : {main_, browse_})
      if (WebKitWebView* view = pageViewOf(w)) Bridge::sendEvent(view, name, text, hasData);
  });
}

Result<std::string> GtkShell::dialog(const platform::DialogRequest& request) {
  // The main loop shows the dialog while this thread waits; waiting on the
  // main loop itself would stop it.
  if (mainThread_.isCurrent()) return fail("no dialog available");
  // The promise is shared, so both the posted task and the dialog callback keep it alive. If the
  // task is dropped without running, the last owner goes away and future.get throws.
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  auto future = answer->get_future();
  const bool posted = mainThread_.post([this, request, answer] {
    // Without the main window or the dialogs, there is nothing to show a dialog over.
    if (!main_ || !dialogs_) {
      answer->set_value(fail("no dialog available"));
      return;
    }
    dialogs_->show(main_, request,
                   [answer](Result<std::string> r) { answer->set_value(std::move(r)); });
  });
  if (!posted) return fail("no dialog available");
  try {
    return future.get();
  } catch (const std::future_error&) {
    return fail("no dialog available");  // the loop ended before the dialog was shown
  }
}

void GtkShell::setMenu(const platform::MenuBar& menu) {
  // The menu is copied into the task, so the caller may change its own menu at once.
  mainThread_.post([this, menu] {
    if (!main_ || !menu_) return;
    // The first menu bar, or other menus: a new menu bar widget shows them.
    if (menu_->set(menu) || !menuBarOf(main_)) setMenuBar(main_, menu_->model());
  });
}

void GtkShell::setWindowTitle(std::string_view title) {
  mainThread_.post([this, title = std::string(title)] {
    if (main_) gtk_window_set_title(main_, title.c_str());
  });
}

void GtkShell::openBrowseWindow(const std::string& url, const std::string& title) {
  mainThread_.post([this, url, title] { showBrowseWindow(url, title); });
}

void GtkShell::quit() {
  // Called from a page call on a worker: wait until the windows are gone.
  // On the main loop itself, waiting would stop the loop: tear down at once.
  mainThread_.call([this] { tearDown(); });
}

Status GtkShell::openWithDefaultApp(const std::string& path) {
  // Runs on the main loop, as the function requires. A nullopt means the loop ended before the
  // function ran.
  auto r = mainThread_.call([&path] { return gtk::openWithDefaultApp(path); });
  if (!r) return fail("open " + path + ": the program is closing");
  return *r;
}

Status GtkShell::showInFileManager(const std::string& path) {
  // Tried first on the calling thread, since askFileManager may run on any thread.
  auto shown = askFileManager(path);
  if (shown) return shown;
  log::debug("File manager not reached; opening the folder",
             {{"path", path}, {"error", shown.error().message}});
  // For a file, its containing folder is opened instead, without the file being selected.
  const std::string folder = fs::isDir(path) ? path : paths::host::dir(path);
  return openWithDefaultApp(folder);
}

}  // namespace tarnwick::gtk
