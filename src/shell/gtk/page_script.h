#pragma once
// Running a script inside a page and getting its outcome back; the self-test
// drives the real pages with it.
#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "platform/json.h"
#include "platform/result.h"

namespace tarnwick::gtk {

// Main thread: runs `body` as the body of an async function in `view`'s page,
// with the members of `args` (a JSON object) as its parameters (a boolean
// arrives as 0 or 1). `done` gets
// the returned value as JSON text ("null" for none), or the text of the
// exception or rejection.
void runInPage(WebKitWebView* view, const std::string& body, const Json& args,
               std::function<void(Result<std::string>)> done);

}  // namespace tarnwick::gtk
