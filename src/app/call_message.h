#pragma once
// The page's call messages and event values as every page transport carries
// them (docs/bridge.md): the web view's bridge and `tarnwick serve`.
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace tarnwick::app {

class App;

// Runs one call message `{"id": N, "name": "...", "args": [...]}`: finds the
// operation by its id (a name, when given, must match), checks the arguments
// and runs the handler. The JSON text of the result, or the text the page's
// promise rejects with. Never throws: a malformed message is a failure too.
Result<std::string> runCallMessage(App& app, std::string_view message);

// An event's value as the page receives it: JSON text, "" without a value.
std::string eventDataText(const std::optional<Json>& data);

// JSON text; bytes that are not UTF-8 become U+FFFD, as JSON cannot carry them.
std::string jsonText(const Json& value);

}  // namespace tarnwick::app
