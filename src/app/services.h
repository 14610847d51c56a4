#pragma once
// The service table: every operation the page may call, with its FNV-1a id,
// its arguments and its handler. Every transport (the web view's bridge,
// `tarnwick call`, `tarnwick serve`) goes through this one table.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "platform/json.h"
#include "platform/result.h"

namespace tarnwick::app {

enum class ArgType { string, boolean, integer, object, array };
std::string_view name(ArgType t);

struct Arg {
  std::string_view name;
  ArgType type;
};

struct Operation {
  std::string_view name;
  std::uint32_t id;  // fnv1a32("main.App." + name)
  std::vector<Arg> args;
  // Runs with arguments already checked against `args`; null for "none".
  std::function<Result<Json>(App&, const Json& args)> handler;
};

std::uint32_t fnv1a32(std::string_view bytes);

std::span<const Operation> operations();
const Operation* findOperation(std::string_view name);
const Operation* findOperation(std::uint32_t id);

// Why `args` (a JSON array) does not fit the operation, or nullopt when it does.
std::optional<std::string> checkArguments(const Operation& op, const Json& args);

// The table as `tarnwick methods` prints it.
Json describeOperations();

}  // namespace tarnwick::app
