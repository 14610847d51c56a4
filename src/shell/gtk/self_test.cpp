/*
 * Drives the running program from its own thread: every GTK or WebKit access is handed to the main
 * loop through MainThread, scripts run in pages through runInPage and answer through promises, and
 * each wait has a time limit, so a page that hangs fails a check instead of blocking. The page's
 * own test report arrives through a script message handler and is added to the counts. drive runs
 * the checks in a fixed order and ends with the close guard, which ends the program. finish joins
 * the driver thread, prints the failure lines and the totals, and returns the exit status.
 */
#include "shell/gtk/self_test.h"

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>

#include "app/app.h"
#include "app/call_message.h"
#include "app/services.h"
#include "shell/gtk/asset_request.h"
#include "shell/gtk/bridge.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/page_script.h"
#include "shell/gtk/windows.h"

namespace tarnwick::gtk {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The page's own test gets longer than a single step.
constexpr auto pageReportLimit = 20s;
constexpr auto stepLimit = 5s;
// How long an event that must not come is given to come anyway.
constexpr auto quietTime = 300ms;

// The awaited reply of the bridge becomes the script's result, which post() parses.
constexpr const char* postScript =
    "return await window.webkit.messageHandlers.tarnwick.postMessage(message);";

// Wraps the page's event hook so the checks see every event the page gets.
constexpr const char* recordScript = R"(
if (!window.__selfTestEvents) {
  window.__selfTestEvents = [];
  const page = window.__tarnwickEvent;
  window.__tarnwickEvent = function (name, data, hasData) {
    window.__selfTestEvents.push({name, data, hasData});
    if (page) return page.apply(this, arguments);
  };
}
window.__selfTestEvents.length = 0;
return true;)";

// Without the recorder this gives an empty list, and events() returns no events.
constexpr const char* eventsScript = "return window.__selfTestEvents || [];";

// Polls `ready` on the main loop until it holds or `limit` passes.
bool waitUntil(MainThread& main, const std::function<bool()>& ready,
               std::chrono::milliseconds limit = stepLimit) {
  // ready runs on the main thread; value_or(false) counts a call that could not run as not ready,
  // so the wait then runs out its limit. The deadline is checked only after a try, so ready always
  // gets at least one chance.
  const auto end = Clock::now() + limit;
  for (;;) {
    if (main.call(ready).value_or(false)) return true;
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// A menu item as the menu bar model holds it.
struct MenuEntry {
  // A default MenuEntry, with found false, is what findItem returns when nothing matches.
  bool found = false;
  bool submenu = false;
  std::string action;    // "app.menu"
  std::string detailed;  // the action with its target, as accelerators name it
  std::string accel;     // the shown-only shortcut
};

std::string stringAttribute(GMenuModel* model, int i, const char* name) {
  char* value = nullptr;
  // A missing attribute or one that is not a string gives "", the same as an empty label.
  if (!g_menu_model_get_item_attribute(model, i, name, "s", &value)) return "";
  std::string out = value;
  g_free(value);
  return out;
}

// The first item labelled `label` anywhere below `model`, sections and
// submenus included.
MenuEntry findItem(GMenuModel* model, const std::string& label) {
  const int n = g_menu_model_get_n_items(model);
  for (int i = 0; i < n; ++i) {
    // The label is tested before descending, so an item whose label matches is returned even when
    // it opens a submenu.
    if (stringAttribute(model, i, G_MENU_ATTRIBUTE_LABEL) == label) {
      MenuEntry e;
      e.found = true;
      e.action = stringAttribute(model, i, G_MENU_ATTRIBUTE_ACTION);
      e.accel = stringAttribute(model, i, "accel");
      // get_item_link returns a new reference, released at once; only the fact that a link exists
      // is kept.
      if (GMenuModel* sub = g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU)) {
        e.submenu = true;
        g_object_unref(sub);
      }
      if (GVariant* target =
              g_menu_model_get_item_attribute_value(model, i, G_MENU_ATTRIBUTE_TARGET, nullptr)) {
        // Combines action and target into one detailed name, the form
        // gtk_application_get_accels_for_action takes.
        char* d = g_action_print_detailed_name(e.action.c_str(), target);
        e.detailed = d;
        g_free(d);
        g_variant_unref(target);
      }
      return e;
    }
    // Depth first: the sections and submenu of item i are searched before item i + 1.
    for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
      if (GMenuModel* inner = g_menu_model_get_item_link(model, i, link)) {
        MenuEntry e = findItem(inner, label);
        g_object_unref(inner);
        if (e.found) return e;
      }
    }
  }
  return {};
}

std::vector<std::string> topLabels(GMenuModel* model) {
  std::vector<std::string> out;
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i)
    out.push_back(stringAttribute(model, i, G_MENU_ATTRIBUTE_LABEL));
  return out;
}

std::string accelsOf(GtkApplication* app, const std::string& detailed) {
  char** accels = gtk_application_get_accels_for_action(app, detailed.c_str());
  std::string out;
  // Several accelerators are joined with spaces; a null array gives "".
  for (char** a = accels; a && *a; ++a) out += (out.empty() ? "" : " ") + std::string(*a);
  g_strfreev(accels);
  return out;
}

// Whether a radio item is checked: its action's state is its target.
bool radioChecked(GtkApplication* app, GMenuModel* model, const std::string& label) {
  const MenuEntry e = findItem(model, label);
  // The application's action group names its actions without the "app." prefix, so the first four
  // characters are skipped.
  if (!e.found || !e.action.starts_with("app.")) return false;
  GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(app), e.action.c_str() + 4);
  // A stateless or missing action has no state and counts as unchecked.
  if (!state) return false;
  char* name = nullptr;
  GVariant* target = nullptr;
  bool checked = false;
  // The radio group's state holds the checked item's target, so the item is checked exactly when
  // its own target equals that state.
  if (g_action_parse_detailed_name(e.detailed.c_str(), &name, &target, nullptr) && target)
    checked = g_variant_equal(state, target);
  g_free(name);
  if (target) g_variant_unref(target);
  g_variant_unref(state);
  return checked;
}

}  // namespace

SelfTest::SelfTest(GtkShell& shell, MainThread& main)
    : shell_(shell), main_(main), endedFuture_(ended_.get_future().share()) {}

SelfTest::~SelfTest() {
  if (driver_.joinable()) driver_.join();
}

void SelfTest::attach() {
  WebKitUserContentManager* manager = shell_.contentManager();
  g_signal_connect(manager, "script-message-received::tarnwickSelfTest",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, gpointer self) {
                     auto* test = static_cast<SelfTest*>(self);
                     // A second report would make set_value throw, because the promise can be
                     // satisfied only once.
                     if (test->reported_) return;
                     test->reported_ = true;
                     // Parsing without exceptions turns bad JSON into a discarded value, which
                     // pageReport reports as malformed.
                     Json report = Json::parse(postedText(value), nullptr, false);
                     test->report_.set_value(std::move(report));
                   }),
                   this);
  // attach must be in place before the page posts its report; otherwise pageReport waits out its
  // limit and fails.
  webkit_user_content_manager_register_script_message_handler(manager, "tarnwickSelfTest", nullptr);
}

void SelfTest::start() {
  // The checks run on their own thread because they block while waiting for the main loop to do
  // their work.
  driver_ = std::thread([this] { drive(); });
}

// Must be called at most once, since a second set_value throws.
void SelfTest::loopEnded() { ended_.set_value(); }

int SelfTest::finish() {
  // Joining first means the driver has stopped changing the counters and lines before they are
  // printed.
  if (driver_.joinable()) driver_.join();
  for (const auto& line : lines_) std::printf("%s\n", line.c_str());
  std::printf("%d passed, %d failed\n", passed_, failed_);
  std::fflush(stdout);
  // Any failure, including one reported by the page, gives exit status 1.
  return failed_ == 0 ? 0 : 1;
}

void SelfTest::check(const std::string& name, bool ok, const std::string& detail) {
  if (ok) {
    ++passed_;
    return;
  }
  ++failed_;
  // Passes are only counted; each failure keeps a line with its detail.
  lines_.push_back("FAIL " + name + (detail.empty() ? "" : ": " + detail));
}

// ---- driving the pages ----

Result<std::string> SelfTest::script(Page page, const std::string& body, const Json& args) {
  // The promise is shared with the posted task, so it stays alive when this call has already timed
  // out and the task answers later.
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  auto future = answer->get_future();
  const bool posted = main_.post([this, page, body, args, answer] {
    GtkWindow* window = page == Page::main ? shell_.mainWindow() : shell_.browseWindow();
    WebKitWebView* view = pageViewOf(window);
    if (!view) {
      answer->set_value(fail("the window is not open"));
      return;
    }
    runInPage(view, body, args,
              [answer](Result<std::string> r) { answer->set_value(std::move(r)); });
  });
  // post fails once the main loop no longer takes work.
  if (!posted) return fail("the program has ended");
  if (future.wait_for(stepLimit) != std::future_status::ready) return fail("no answer within 5 s");
  try {
    return future.get();
  } catch (const std::future_error&) {
    return fail("the program has ended");
  }
}

Result<Json> SelfTest::post(Page page, const std::string& message) {
  // The message travels as the parameter named message, the name postScript uses.
  auto r = script(page, postScript, Json{{"message", message}});
  if (!r) return std::unexpected(r.error());
  // The promise resolves with the result's JSON text, as a JS string.
  Json outer = Json::parse(*r, nullptr, false);
  if (!outer.is_string()) return fail("the answer is not a text: " + *r);
  Json inner = Json::parse(outer.get<std::string>(), nullptr, false);
  if (inner.is_discarded()) return fail("the answer is not JSON: " + outer.get<std::string>());
  return inner;
}

Result<Json> SelfTest::call(Page page, const std::string& name, Json args) {
  const app::Operation* op = app::findOperation(name);
  if (!op) return fail("no operation " + name);
  // The id comes from the operation table and the name is sent with it, the pair the bridge
  // compares.
  return post(page, app::jsonText(Json{{"id", op->id}, {"name", name}, {"args", std::move(args)}}));
}

// Recording also empties the list, so later waits see only new events.
bool SelfTest::record(Page page) { return script(page, recordScript).has_value(); }

std::vector<SelfTest::Event> SelfTest::events(Page page) {
  std::vector<Event> out;
  auto r = script(page, eventsScript);
  if (!r) return out;
  Json list = Json::parse(*r, nullptr, false);
  if (!list.is_array()) return out;
  for (const auto& e : list)
    out.push_back({e.value("name", ""), e.value("data", ""), e.value("hasData", false)});
  return out;
}

// The events named `name` once `count` of them came (or the step's time ran
// out), after a quiet time in which a surplus one would show.
std::vector<SelfTest::Event> SelfTest::waitForEvents(Page page, const std::string& name,
                                                     size_t count) {
  // Each call to matching reads the page again, a full script round trip.
  auto matching = [&] {
    std::vector<Event> out;
    for (auto& e : events(page))
      if (e.name == name) out.push_back(e);
    return out;
  };
  const auto end = Clock::now() + stepLimit;
  while (matching().size() < count && Clock::now() < end) std::this_thread::sleep_for(50ms);
  // The quiet time lets a surplus event arrive, so callers can require an exact count.
  std::this_thread::sleep_for(quietTime);
  // All matching events are returned, not just count of them.
  return matching();
}

bool SelfTest::pageLoaded(Page page, const std::string& uri) {
  return waitUntil(
      main_,
      [&] {
        WebKitWebView* view =
            pageViewOf(page == Page::main ? shell_.mainWindow() : shell_.browseWindow());
        // A view that is still loading is not ready; an empty uri accepts any loaded page.
        if (!view || webkit_web_view_is_loading(view)) return false;
        const char* current = webkit_web_view_get_uri(view);
        return uri.empty() || (current && uri == current);
      },
      10s);
}

// ---- the checks ----

void SelfTest::drive() {
  // pageReport comes first because the page posts its report as it loads, and the close guard
  // comes last because it ends the program.
  pageReport();
  checkWindow();
  checkBridge();
  checkMenu();
  checkTitleAndEvents();
  checkFileDrop();
  checkBrowseWindow();
  checkCloseGuard();  // ends the program
  // If the program still runs, the failure is recorded and the shell is torn down so the loop can
  // end.
  if (endedFuture_.wait_for(stepLimit) != std::future_status::ready) {
    check("program ends", false, "still running; closing it");
    main_.post([this] { shell_.tearDown(); });
  }
}

void SelfTest::pageReport() {
  // get_future may be called only once, so pageReport must run only once.
  auto future = report_.get_future();
  if (future.wait_for(pageReportLimit) != std::future_status::ready) {
    check("page self-test", false, "no report from the page within 20 s");
    return;
  }
  const Json report = future.get();
  // A missing count reads as null, which is not an integer, so the report counts as malformed.
  if (!report.is_object() || !report.value("passed", Json()).is_number_integer() ||
      !report.value("failed", Json()).is_number_integer()) {
    check("page self-test", false, "malformed report");
    return;
  }
  passed_ += report["passed"].get<int>();
  failed_ += report["failed"].get<int>();
  // A line that is not a string is kept as its JSON text.
  if (auto lines = report.find("lines"); lines != report.end() && lines->is_array())
    for (const auto& l : *lines)
      lines_.push_back(l.is_string() ? l.get<std::string>() : app::jsonText(l));
}

void SelfTest::checkWindow() {
  check("main window loads the page", pageLoaded(Page::main));
  // An empty answer means the program ended, which the check reports as such.
  auto problems = main_.call([this] {
    std::string p;
    GtkWindow* w = shell_.mainWindow();
    if (!w) return std::string("no main window");
    int width = 0, height = 0;
    gtk_window_get_default_size(w, &width, &height);
    if (std::string(gtk_widget_get_name(GTK_WIDGET(w))) != "main") p += " name;";
    if (width != 1200 || height != 800)
      p += " size " + std::to_string(width) + "x" + std::to_string(height) + ";";
    if (!gtk_window_get_resizable(w)) p += " not resizable;";
    gboolean dark = FALSE;
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    if (!dark) p += " light theme;";
    GdkRGBA bg;
    webkit_web_view_get_background_color(pageViewOf(w), &bg);
    // Channels are scaled to 0–255 and rounded before being compared with the expected colour;
    // alpha must be exactly one.
    if (std::lround(bg.red * 255) != 27 || std::lround(bg.green * 255) != 38 ||
        std::lround(bg.blue * 255) != 54 || bg.alpha != 1.0f)
      p += " page background;";
    return p;
  });
  check("main window", problems && problems->empty(), problems ? *problems : "program ended");
}

void SelfTest::checkBridge() {
  auto version = call(Page::main, "GetVersion");
  // On failure the detail is the answer's JSON or the bridge's error.
  check("bridge answers a call", version && *version == Json(app::versionText()),
        version ? app::jsonText(*version) : version.error().message);

  const auto* setTitle = app::findOperation("SetWindowTitle");
  const auto* getVersion = app::findOperation("GetVersion");
  struct Case {
    const char* what;
    std::string message;
    const char* failure;
  } cases[] = {
      {"not JSON", "not json", "malformed call message"},
      {"no id", R"({"name":"GetVersion","args":[]})", "malformed call message"},
      {"unknown id", R"({"id":1,"args":[]})", "unknown operation id 1"},
      {"name does not match",
       app::jsonText(
           Json{{"id", getVersion->id}, {"name", "GetParentDir"}, {"args", Json::array()}}),
       "is GetVersion, not GetParentDir"},
      {"wrong argument", app::jsonText(Json{{"id", setTitle->id}, {"args", Json::array({5})}}),
       "argument 1 (text) of SetWindowTitle must be string"},
  };
  // Each bad message must be rejected, and the error must contain the expected text; a resolved
  // call fails with its value as detail.
  for (const auto& c : cases) {
    auto r = post(Page::main, c.message);
    check(std::string("bridge rejects a call: ") + c.what,
          !r && r.error().message.find(c.failure) != std::string::npos,
          r ? "resolved with " + app::jsonText(*r) : r.error().message);
  }
}

void SelfTest::checkMenu() {
  // Two labels and a locale; the menu bar is expected to use these labels and check the "de"
  // language item.
  const Json labels = {{"menuFile", "File"}, {"menuNewTab", "New Tab"}, {"currentLocale", "de"}};
  auto r = call(Page::main, "UpdateMenu", Json::array({labels}));
  check("UpdateMenu through the bridge", r.has_value(), r ? "" : r.error().message);

  auto problems = main_.call([this] {
    std::string p;
    GMenuModel* model = shell_.menuModel();
    GtkApplication* app = shell_.application();
    if (!model) return std::string("no menu bar");
    const auto tops = topLabels(model);
    // The expected top-level labels, empty strings included.
    if (tops != std::vector<std::string>{"File", "", "", "Edit"}) {
      p += " menus:";
      for (const auto& t : tops) p += " \"" + t + "\"";
      p += ";";
    }
    GtkWidget* bar = menuBarOf(shell_.mainWindow());
    // The bar on the main window must show the very model the shell holds, the new object that
    // set() reports.
    if (!bar || gtk_popover_menu_bar_get_menu_model(GTK_POPOVER_MENU_BAR(bar)) != model)
      p += " not on the main window;";
    const MenuEntry newTab = findItem(model, "New Tab");
    if (!newTab.found)
      p += " no New Tab;";
    else if (accelsOf(app, newTab.detailed) != "<Control>t")
      p += " New Tab shortcut \"" + accelsOf(app, newTab.detailed) + "\";";
    // The Undo key belongs to the web view: shown in the menu, never bound.
    const MenuEntry undo = findItem(model, "Undo");
    if (!undo.found)
      p += " no Undo;";
    else if (undo.accel != "<Control>z" || !accelsOf(app, undo.detailed).empty())
      p += " Undo shortcut shown \"" + undo.accel + "\" bound \"" + accelsOf(app, undo.detailed) +
           "\";";
    // Exactly one language item is checked: the one for the locale sent.
    if (!radioChecked(app, model, "Deutsch")) p += " Deutsch not checked;";
    for (const char* other : {"English", "Español", "Français"})
      if (radioChecked(app, model, other)) p += std::string(" ") + other + " checked;";
    return p;
  });
  check("menu bar from the page's labels", problems && problems->empty(),
        problems ? *problems : "program ended");
}

void SelfTest::checkTitleAndEvents() {
  auto r = call(Page::main, "SetWindowTitle", Json::array({"Self-test"}));
  auto title = main_.call([this] {
    GtkWindow* w = shell_.mainWindow();
    // An empty string stands for a missing window or title.
    return std::string(w && gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
  });
  check("SetWindowTitle sets the window's title", r && title && *title == "Self-test",
        r ? "title \"" + title.value_or("") + "\"" : r.error().message);

  // Recording starts before the event is triggered, so it cannot be missed.
  check("event recorder in the main page", record(Page::main));
  call(Page::main, "MenuNewTab");
  auto got = waitForEvents(Page::main, "menu-new-tab", 1);
  // Exactly one event, without data.
  check("a call's event reaches the page",
        got.size() == 1 && got[0].data.empty() && !got[0].hasData,
        std::to_string(got.size()) + " menu-new-tab events");

  // Choosing a radio item runs its action: the event carries the item's value.
  auto chosen = main_.call([this] {
    // Activates the Deutsch item's action with its own target, as a click would; name + 4 drops
    // the "app." prefix.
    const MenuEntry e = findItem(shell_.menuModel(), "Deutsch");
    if (!e.found) return false;
    char* name = nullptr;
    GVariant* target = nullptr;
    if (!g_action_parse_detailed_name(e.detailed.c_str(), &name, &target, nullptr)) return false;
    g_action_group_activate_action(G_ACTION_GROUP(shell_.application()), name + 4, target);
    g_free(name);
    if (target) g_variant_unref(target);
    return true;
  });
  got = waitForEvents(Page::main, "set-locale", 1);
  // The event's data is JSON text, so the value "de" arrives as "\"de\"".
  check("a menu item's event reaches the page with its value",
        chosen.value_or(false) && got.size() == 1 && got[0].data == "\"de\"" && got[0].hasData,
        got.empty() ? "no set-locale event" : "data " + got[0].data);
}

void SelfTest::checkFileDrop() {
  // Clears the earlier events so only the drops count.
  record(Page::main);
  // A drop of files without a local path emits nothing; a drop of two local
  // files and a remote one emits the two local paths in one event.
  auto dropped = main_.call([this] {
    GtkDropTarget* target = shell_.fileDrop();
    if (!target) return false;
    // Emits the drop target's "drop" signal with a file list, then releases the GValue and the
    // references g_file_new_* returned.
    auto drop = [target](std::vector<GFile*> files) {
      GValue value = G_VALUE_INIT;
      g_value_init(&value, GDK_TYPE_FILE_LIST);
      g_value_take_boxed(&value, gdk_file_list_new_from_array(files.data(), files.size()));
      gboolean handled = FALSE;
      g_signal_emit_by_name(target, "drop", &value, 0.0, 0.0, &handled);
      g_value_unset(&value);
      for (GFile* f : files) g_object_unref(f);
    };
    // A drop of only a remote file must emit nothing; the second drop must emit the two local
    // paths in order, without the remote one.
    drop({g_file_new_for_uri("https://example.invalid/remote.md")});
    drop({g_file_new_for_path("/tmp/self test/a b.md"),
          g_file_new_for_uri("https://example.invalid/remote.md"),
          g_file_new_for_path("/tmp/self test/notes.txt")});
    return true;
  });
  auto got = waitForEvents(Page::main, "files-dropped", 1);
  // One event overall proves that the first drop emitted none.
  check("dropped files reach the page as absolute paths",
        dropped.value_or(false) && got.size() == 1 &&
            got[0].data ==
                app::jsonText(Json::array({"/tmp/self test/a b.md", "/tmp/self test/notes.txt"})) &&
            got[0].hasData,
        std::to_string(got.size()) + " files-dropped events" +
            (got.empty() ? "" : ", first " + got[0].data));
}

void SelfTest::checkBrowseWindow() {
  call(Page::main, "OpenBrowseWindow", Json::array({"/tmp/Docs A", "sub/x y.md"}));
  // The expected address encodes "/" as %2F and a space as "+": "/tmp/Docs A" becomes
  // "%2Ftmp%2FDocs+A".
  const std::string firstUri = pageUrl("/?browse=%2Ftmp%2FDocs+A&path=sub%2Fx+y.md");
  const bool opened = pageLoaded(Page::browse, firstUri);
  auto problems = main_.call([this] {
    std::string p;
    GtkWindow* w = shell_.browseWindow();
    if (!w) return std::string("no browse window");
    int width = 0, height = 0, minWidth = 0, minHeight = 0;
    gtk_window_get_default_size(w, &width, &height);
    // The minimum size is the page view's size request.
    gtk_widget_get_size_request(GTK_WIDGET(pageViewOf(w)), &minWidth, &minHeight);
    if (std::string(gtk_widget_get_name(GTK_WIDGET(w))) != "browse") p += " name;";
    if (std::string(gtk_window_get_title(w)) != "Tarnwick Browse — /tmp/Docs A")
      p += std::string(" title \"") + gtk_window_get_title(w) + "\";";
    if (width != 1280 || height != 860)
      p += " size " + std::to_string(width) + "x" + std::to_string(height) + ";";
    if (minWidth != 900 || minHeight != 600)
      p += " minimum " + std::to_string(minWidth) + "x" + std::to_string(minHeight) + ";";
    // Only the main window has a menu bar.
    if (menuBarOf(w)) p += " has a menu bar;";
    return p;
  });
  check("OpenBrowseWindow opens the browse window", opened && problems && problems->empty(),
        !opened ? "page not loaded at " + firstUri : problems.value_or("program ended"));

  // The pointer is kept only to compare identities.
  auto first = main_.call([this] { return static_cast<void*>(shell_.browseWindow()); });
  call(Page::main, "OpenBrowseWindow", Json::array({"/tmp/Other", ""}));
  const bool retargeted = pageLoaded(Page::browse, pageUrl("/?browse=%2Ftmp%2FOther&path="));
  auto same = main_.call([this, first] {
    GtkWindow* w = shell_.browseWindow();
    // Same window, new title, and still two windows, so the second call opened no other one.
    return w && static_cast<void*>(w) == first.value_or(nullptr) &&
           std::string(gtk_window_get_title(w)) == "Tarnwick Browse — /tmp/Other" &&
           g_list_length(gtk_application_get_windows(shell_.application())) == 2;
  });
  check("a second OpenBrowseWindow re-targets the one browse window",
        retargeted && same.value_or(false));

  check("event recorder in the browse page", record(Page::browse));
  // A call made from the main page must raise its event in the browse page too.
  call(Page::main, "MenuNewTab");
  auto got = waitForEvents(Page::browse, "menu-new-tab", 1);
  check("events reach the browse window's page", got.size() == 1);
  auto version = call(Page::browse, "GetVersion");
  check("the browse window's page has the bridge", version && *version == Json(app::versionText()),
        version ? "" : version.error().message);
}

void SelfTest::checkCloseGuard() {
  record(Page::main);
  auto r = call(Page::main, "SetUnsavedChanges", Json::array({true}));
  auto stays = main_.call([this] {
    if (GtkWindow* w = shell_.mainWindow()) gtk_window_close(w);
    // Read in the same main-thread task as the close request, right after it.
    return shell_.mainWindow() != nullptr;
  });
  // The refused close raises exactly one event, without data.
  auto got = waitForEvents(Page::main, "app-close-requested", 1);
  check("with unsaved changes the main window stays open",
        r && stays.value_or(false) && got.size() == 1 && !got[0].hasData,
        std::to_string(got.size()) + " app-close-requested events");

  auto browseClosed = main_.call([this] {
    if (GtkWindow* w = shell_.browseWindow()) gtk_window_close(w);
    return shell_.browseWindow() == nullptr;
  });
  // The list is not cleared, so the earlier event is still there; a count of one means the browse
  // window's close raised none.
  got = waitForEvents(Page::main, "app-close-requested", 1);
  check("the browse window closes without the guard",
        browseClosed.value_or(false) && got.size() == 1,
        std::to_string(got.size()) + " app-close-requested events");

  // The browse window keeps the program running once the main window closed,
  // so CloseApp can be checked from its page.
  call(Page::main, "SetUnsavedChanges", Json::array({false}));
  call(Page::main, "OpenBrowseWindow", Json::array({"/tmp/Docs A", ""}));
  // Waiting for the load makes sure the browse window exists before the main window closes.
  pageLoaded(Page::browse, pageUrl("/?browse=%2Ftmp%2FDocs+A&path="));
  auto closed = main_.call([this] {
    if (GtkWindow* w = shell_.mainWindow()) gtk_window_close(w);
    // The main window must be gone while the browse window stays.
    return shell_.mainWindow() == nullptr && shell_.browseWindow() != nullptr;
  });
  check("without unsaved changes the main window closes", closed.value_or(false));

  // CloseApp never answers: the program ends under it, so nothing waits for
  // the script's outcome.
  const std::string closeApp =
      app::jsonText(Json{{"id", app::findOperation("CloseApp")->id}, {"args", Json::array()}});
  // Posted without waiting, and the outcome is ignored; the check only waits for the loop to end.
  main_.post([this, closeApp] {
    if (WebKitWebView* view = pageViewOf(shell_.browseWindow()))
      runInPage(view, "window.webkit.messageHandlers.tarnwick.postMessage(message); return true;",
                Json{{"message", closeApp}}, [](Result<std::string>) {});
  });
  // Once the loop has ended, drive's own wait returns at once.
  check("CloseApp from the browse window's page ends the program",
        endedFuture_.wait_for(stepLimit) == std::future_status::ready);
}

}  // namespace tarnwick::gtk
