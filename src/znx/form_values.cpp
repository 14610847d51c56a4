/*
 * Reads field values from one JSON object into a map sorted by field name; its messages are
 * German.
 */
#include "znx/form_values.h"

#include "platform/json.h"
#include "znx/templates.h"
#include "znx/text.h"

namespace tarnwick::znx {

Result<std::map<std::string, std::string>> parseFormValues(std::string_view bytes) {
  constexpr std::string_view kNotJSON = "keine gültige JSON-Datei (erwartet: {\"feldname\": \"Wert\"})";
  Json j;
  try {
    j = Json::parse(bytes);
  } catch (const Json::exception& e) {
    return std::unexpected(Error::wrap(kNotJSON, Error{e.what()}));
  }
  if (!j.is_object())
    return std::unexpected(Error::wrap(
        kNotJSON, Error{std::string("die oberste Ebene ist ") + j.type_name() + ", kein Objekt"}));
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : j.items()) {
    // A nested object or list fails the whole file, naming its key, and no partial map is
    // returned.
    if (value.is_object() || value.is_array())
      return fail(formatMessage("Feld %q: nur Text, Zahl oder true/false", {key}));
    if (value.is_string())
      out[key] = value.get<std::string>();
    else if (value.is_number())
      out[key] = shortestDecimal(value.get<double>());
    else if (value.is_boolean())
      out[key] = value.get<bool>() ? "x" : "";
    else
      out[key] = "";
  }
  return out;
}

}  // namespace tarnwick::znx
