#pragma once
// The JSON type of every record that crosses to the page: keys keep the order
// in which a record writes them.
#include <nlohmann/json.hpp>

namespace tarnwick {
using Json = nlohmann::ordered_json;
}
