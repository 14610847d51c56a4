/*
 * Writes start-up timing marks to stderr when TARNWICK_STARTUP_MARKS is set. addStartupMarks
 * registers the tarnwickMark message handler and injects the watcher script at document start. The
 * script posts mark names back, and onMark turns each one into a `tarnwick-mark <name> <µs>` line
 * through mark. markCall writes the one mark that comes from the native side, on the first call
 * from the page. enabled reads the environment once and keeps the answer, so setting the variable
 * after the first check changes nothing.
 */
#include "shell/gtk/startup_marks.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "shell/gtk/bridge.h"

namespace tarnwick::gtk {
namespace {

bool enabled() {
  static const bool on = std::getenv("TARNWICK_STARTUP_MARKS") != nullptr;
  return on;
}

void mark(const char* name) {
  // g_get_real_time gives microseconds since the Unix epoch, cast to long long so it matches %lld.
  // stderr is flushed at once so a script reading the pipe sees each mark when it happens.
  std::fprintf(stderr, "tarnwick-mark %s %lld\n", name, static_cast<long long>(g_get_real_time()));
  std::fflush(stderr);
}

// Watches the page until the first tab's text is in the editor and the
// preview, then reports the next frame (a message after requestAnimationFrame
// runs once that frame has been handed to the compositor). After that it
// reports the number of tabs whenever it changes, and hands the page the
// files of TARNWICK_BENCH_OPEN (one path a line) one at a time as the shell
// hands it a dropped file, reporting `opened-<n>` once each is shown.
constexpr const char* watcher = R"js(
(() => {
  const post = (text) => window.webkit.messageHandlers.tarnwickMark.postMessage(text);
  const shown = () => document.querySelector('[role="tab"]') && document.querySelector('.cm-line') &&
    document.querySelector('.znx-md-content > *');
  let tabs = -1;
  const countTabs = () => {
    const n = document.querySelectorAll('[role="tab"]').length;
    if (n !== tabs) post('tabs-' + (tabs = n));
  };
  // One file at a time, as a user opens them: the next once its tab is the
  // active one and the page has been quiet for a second.
  const openNext = (index) => {
    if (index >= open.length) return;
    const before = document.querySelectorAll('[role="tab"]').length;
    let quiet;
    const settled = new MutationObserver(() => {
      clearTimeout(quiet);
      quiet = setTimeout(() => {
        const name = open[index].slice(open[index].lastIndexOf('/') + 1);
        const active = document.querySelector('[role="tab"][aria-selected="true"]');
        if (document.querySelectorAll('[role="tab"]').length < Math.max(before, 1) ||
            !active?.textContent?.includes(name) || !document.querySelector('.znx-md-content > *')) return;
        settled.disconnect();
        post('opened-' + (index + 1));
        openNext(index + 1);
      }, 1000);
    });
    settled.observe(document.body, { childList: true, subtree: true, characterData: true });
    window.__tarnwickEvent?.('files-dropped', JSON.stringify([open[index]]), true);
  };
  // When each part first appeared, in ms since the page's time origin.
  const seenAt = {};
  const parts = { tab: '[role="tab"]', editor: '.cm-line', preview: '.znx-md-content > *' };
  const timeline = () => {
    const nav = performance.getEntriesByType('navigation')[0];
    const at = (t) => Math.round(t);
    const lines = [`origin ${at(performance.timeOrigin)}`];
    if (nav) lines.push(`page request ${at(nav.requestStart)} response ${at(nav.responseEnd)} interactive ${at(nav.domInteractive)}`);
    for (const r of performance.getEntriesByType('resource'))
      lines.push(`resource ${r.name.slice(r.name.lastIndexOf('/') + 1).slice(0, 40)} ${at(r.startTime)}-${at(r.responseEnd)}`);
    for (const m of performance.getEntriesByType('mark')) lines.push(`mark ${m.name} ${at(m.startTime)}`);
    for (const [name, t] of Object.entries(seenAt)) lines.push(`seen ${name} ${at(t)}`);
    lines.push(`visible ${at(performance.now())}`);
    return lines.join('; ');
  };
  const report = () => {
    const c = new MessageChannel();
    c.port1.onmessage = () => {
      post('visible');
      post('timeline ' + timeline());
      new MutationObserver(countTabs).observe(document.body, { childList: true, subtree: true });
      openNext(0);
    };
    requestAnimationFrame(() => c.port2.postMessage(0));
  };
  const observer = new MutationObserver(() => {
    for (const [name, selector] of Object.entries(parts))
      if (seenAt[name] === undefined && document.querySelector(selector)) seenAt[name] = performance.now();
    if (!shown()) return;
    observer.disconnect();
    report();
  });
  observer.observe(document, { childList: true, subtree: true });
})();
)js";

// Overload for names that come from the page; it forwards to the const char* form.
void mark(const std::string& name) { mark(name.c_str()); }

// Any text the page posts to tarnwickMark becomes a mark name unchanged, so the watcher's `tabs-3`
// or `opened-2` appear verbatim.
void onMark(WebKitUserContentManager*, JSCValue* value, gpointer) {
  // Static for the whole process. The watcher runs again on each load, so only the first `visible`
  // is written. Other names such as `tabs-<n>` always pass through.
  static bool seen = false;
  std::string name = postedText(value);
  if (name == "visible") {
    if (seen) return;  // a reloaded page
    seen = true;
  }
  mark(name);
}

// The watcher with the files to open in front of it.
std::string watcherScript() {
  Json open = Json::array();
  // The list is split on newlines and empty lines are skipped, so blank lines or a trailing
  // newline add nothing. For `a.md\n\nb.md\n`, open becomes ["a.md","b.md"].
  if (const char* list = std::getenv("TARNWICK_BENCH_OPEN")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (!line.empty()) open.push_back(std::string(line));
      // On the last line find gives npos, so substr(0, npos) took the rest; rest is then emptied,
      // which ends the loop.
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  // The code is wrapped in a block so `open` is a block-scoped const that the watcher's closures
  // read. The dumped JSON array text serves as the array literal.
  return "{\nconst open = " + open.dump() + ";\n" + watcher + "}\n";
}

}  // namespace

void addStartupMarks(WebKitUserContentManager* manager) {
  // Without the variable no handler and no script are added, so the page runs unchanged.
  if (!enabled()) return;
  // The signal detail, the handler name registered next and the name the watcher posts to
  // (window.webkit.messageHandlers.tarnwickMark) must all be the same string.
  g_signal_connect(manager, "script-message-received::tarnwickMark", G_CALLBACK(onMark), nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "tarnwickMark", nullptr);
  // Top frame only and at document start, so the MutationObserver is in place before the page
  // builds its content, and seenAt records the first appearance of each part.
  WebKitUserScript* script = webkit_user_script_new(
      watcherScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  // The content manager keeps its own reference once the script is added, so the local one is
  // dropped here.
  webkit_user_script_unref(script);
}

// The static flag means only the first call writes `first-call`. enabled is checked first, so the
// flag is never set while marks are off.
void markCall() {
  static bool seen = false;
  if (!enabled() || seen) return;
  seen = true;
  mark("first-call");
}

}  // namespace tarnwick::gtk
