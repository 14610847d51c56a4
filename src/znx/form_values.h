#pragma once
// Field values for a form from a JSON file: one object whose members name
// the fields.
#include <map>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tarnwick::znx {

// Texts stay, numbers become their shortest decimal, true becomes "x" (a
// ticked box), false and null the empty text; objects and lists fail.
Result<std::map<std::string, std::string>> parseFormValues(std::string_view bytes);

}  // namespace tarnwick::znx
