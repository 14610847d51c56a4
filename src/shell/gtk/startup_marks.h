#pragma once
// Start-up marks for bench/desktop_startup.sh: with TARNWICK_STARTUP_MARKS set
// in the environment, the shell writes `tarnwick-mark <name> <unix-µs>` lines
// to stderr when the page's first call arrives ("first-call") and when the
// frame showing the first tab (tab bar, editor text and preview) is drawn
// ("visible"), and then `tabs-<n>` whenever the number of tabs changes. With
// TARNWICK_BENCH_OPEN as well (paths, one a line), the page is handed those
// files once the first tab is visible, one at a time (each once the one before
// is shown: `opened-<n>`), as the shell hands it a dropped file
// (bench/desktop_tabs_memory.sh). Without the variables nothing is added to
// the page.
#include <webkit/webkit.h>

namespace tarnwick::gtk {

// Main thread, before the first page loads.
void addStartupMarks(WebKitUserContentManager* manager);

// Main thread: a call from the page arrived.
void markCall();

}  // namespace tarnwick::gtk
