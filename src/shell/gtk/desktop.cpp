#include "shell/gtk/desktop.h"

#include <gtk/gtk.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/app.h"
#include "platform/log.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/launch.h"
#include "shell/gtk/main_thread.h"
#include "shell/gtk/self_test.h"
#include "shell/gtk/workers.h"

namespace tarnwick::gtk {
namespace {

constexpr const char* applicationId = "org.tarnwick.Tarnwick";
// Calls still running when the windows are gone get this long to finish.
constexpr auto callsAtExit = std::chrono::seconds(5);

// What lives as long as the process: worker threads may still reach any of it
// while the program ends, so none of it is ever destroyed.
struct Process {
  GtkApplication* application;
  app::App* app;
  MainThread* main;
  Workers* workers;
  GtkShell* shell;
  SelfTest* selfTest;  // only with --self-test
};

struct Start {
  Process* process;
  std::string target;
};

void onActivate(GtkApplication*, gpointer data) {
  auto* start = static_cast<Start*>(data);
  Process& p = *start->process;
  p.shell->prepare();
  p.shell->openMainWindow();
  if (p.selfTest) p.selfTest->start();
}

int run(const std::vector<std::string>& args, bool selfTest) {
  app::versionText();  // trimmed once, before any thread asks for it
  // Whole documents pass through the shell as strings of megabytes (a file
  // read, each analysis, each journal entry), on whichever thread ran the
  // call. Left to itself the allocator raises its threshold for mapping such
  // blocks after the first is freed, and later ones stay in the threads' heaps
  // once freed; a fixed threshold gives every large block back on free.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  std::unique_ptr<app::App> app = app::NewApp();
  if (!args.empty()) app->SetInitialFile(args[0]);
  app->loadExtensions();

  // A Markdown page needs no GPU: GTK's GL renderer and the web view's
  // accelerated compositing cost start-up time and about 140 MiB, most of all
  // where the GL driver is a software one. A renderer the user chose wins.
  g_setenv("GSK_RENDERER", "cairo", FALSE);

  // The X11 window class ("tarnwick"), which the menu entry names as its
  // StartupWMClass (on Wayland the application id does that). Not the id: the
  // web engine keeps the page's stored preferences under this name.
  g_set_prgname("tarnwick");
  if (!gtk_init_check()) {
    log::error("The desktop program cannot run: no display");
    return 1;
  }
  // NON_UNIQUE: every start is a program of its own (tests run several at once).
  GtkApplication* application = gtk_application_new(applicationId, G_APPLICATION_NON_UNIQUE);
  g_set_application_name("Tarnwick");

  if (auto file = openedWithFile(args)) onOpenedWithFile(*app, *file);

  static Process process{};
  process.application = application;
  process.app = app.release();
  process.main = new MainThread();
  process.workers = new Workers();
  process.shell = new GtkShell(*process.app, *process.main, *process.workers, application);
  process.selfTest = selfTest ? new SelfTest(*process.shell, *process.main) : nullptr;
  process.app->setShell(process.shell);

  static Start start{&process, selfTest ? SelfTest::startTarget : "/"};
  // The page starts loading (its web process starting) while the application
  // registers and builds the window: the two no longer wait for each other.
  process.shell->preparePage();
  if (process.selfTest) process.selfTest->attach();
  process.shell->loadMainPage(start.target);
  g_signal_connect(application, "activate", G_CALLBACK(onActivate), &start);

  // The file argument was handled above; GTK would take it for a file to
  // open and refuse it, as this application does not open files itself.
  char* argv0[] = {const_cast<char*>("tarnwick"), nullptr};
  const int status = g_application_run(G_APPLICATION(application), 1, argv0);

  process.shell->tearDown();  // dialogs still open answer "cancelled"
  process.main->close();      // whoever waits for the main loop stops waiting
  int exitStatus = status == 0 ? 0 : 1;
  if (status != 0) log::error("The desktop program failed", {{"status", status}});
  if (process.selfTest) {
    process.selfTest->loopEnded();
    exitStatus = process.selfTest->finish();
  }
  process.app->setShell(nullptr);
  if (!process.workers->waitIdle(callsAtExit)) {
    // A call that does not finish must not keep the program alive, nor meet
    // the process's static objects being destroyed under it.
    log::warning("Calls still running at exit; ending without them");
    std::fflush(nullptr);
    std::_Exit(exitStatus);
  }
  return exitStatus;
}

}  // namespace

int runDesktop(const std::vector<std::string>& args) { return run(args, false); }

int runSelfTest() { return run({}, true); }

}  // namespace tarnwick::gtk

// The module's entry, opened by the program (shell/desktop_module.h).
extern "C" __attribute__((visibility("default"))) int tarnwick_desktop_run(
    const std::vector<std::string>* args, int selfTest) {
  return selfTest ? tarnwick::gtk::runSelfTest() : tarnwick::gtk::runDesktop(*args);
}
