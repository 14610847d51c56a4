/*
 * Turns one page call message into the run of one operation. It parses the JSON, finds the
 * operation by its numeric id, checks a given name against it, checks the arguments and calls the
 * handler. Handler failures and thrown exceptions both come back as failed results. jsonText
 * writes compact JSON and swaps bytes that are not UTF-8 for U+FFFD, so any result can go back as
 * text.
 */
#include "app/call_message.h"

#include <exception>

#include "app/services.h"
#include "platform/log.h"

namespace tarnwick::app {

std::string jsonText(const Json& value) {
  // With the replace handler, bytes that are not UTF-8 are written as U+FFFD instead of making
  // dump throw.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string eventDataText(const std::optional<Json>& data) { return data ? jsonText(*data) : ""; }

Result<std::string> runCallMessage(App& app, std::string_view message) {
  // With exceptions off, a parse error gives a discarded value instead of throwing, and the next
  // line tests for it.
  const Json msg = Json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (msg.is_discarded()) return fail("malformed call message: not JSON");
  if (!msg.is_object()) return fail("malformed call message: not a JSON object");

  auto id = msg.find("id");
  // An id above 32 bits is refused before the narrowing cast, so 4294967296 cannot wrap to 0 and
  // reach operation 0.
  if (id == msg.end() || !id->is_number_unsigned() || id->get<std::uint64_t>() > 0xFFFFFFFFu)
    return fail("malformed call message: \"id\" must be an operation number");
  const auto number = static_cast<std::uint32_t>(id->get<std::uint64_t>());
  const Operation* op = findOperation(number);
  if (!op) return fail("unknown operation id " + std::to_string(number));
  log::debug("Call", {{"name", op->name}});

  if (auto name = msg.find("name"); name != msg.end() && !name->is_null()) {
    if (!name->is_string()) return fail("malformed call message: \"name\" must be a text");
    if (name->get_ref<const std::string&>() != op->name)
      return fail("operation id " + std::to_string(number) + " is " + std::string(op->name) +
                  ", not " + name->get<std::string>());
  }

  // A call without arguments may leave them out.
  Json args = Json::array();
  if (auto a = msg.find("args"); a != msg.end() && !a->is_null()) args = *a;
  if (auto problem = checkArguments(*op, args)) return fail(*problem);

  try {
    auto result = op->handler(app, args);
    if (!result) return std::unexpected(result.error());
    // Only the success value is serialised; a handler's own error passes through unchanged above.
    return jsonText(*result);
  } catch (const std::exception& e) {
    // A handler that meets a value it did not expect must not take the
    // program down; the page sees why the call failed.
    return fail(std::string(op->name) + " failed: " + e.what());
  }
}

}  // namespace tarnwick::app
