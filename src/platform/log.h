#pragma once
// The structured logger: a message plus key/value fields, four levels.
// Lines go to standard error as "time LEVEL message key=value ...".
#include <initializer_list>
#include <string>
#include <string_view>

namespace tarnwick::log {

enum class Level { debug, info, warning, error, off };

struct Field {
  std::string key;
  std::string value;
  Field(std::string_view k, std::string_view v) : key(k), value(v) {}
  Field(std::string_view k, const char* v) : key(k), value(v) {}
  Field(std::string_view k, const std::string& v) : key(k), value(v) {}
  Field(std::string_view k, bool v) : key(k), value(v ? "true" : "false") {}
  Field(std::string_view k, long long v) : key(k), value(std::to_string(v)) {}
  Field(std::string_view k, int v) : key(k), value(std::to_string(v)) {}
};

using Fields = std::initializer_list<Field>;

void setLevel(Level level);
Level level();
// "debug", "info", "warning", "error"; nothing for any other word.
bool parseLevel(std::string_view word, Level& out);

void write(Level level, std::string_view message, Fields fields = {});
inline void debug(std::string_view m, Fields f = {}) { write(Level::debug, m, f); }
inline void info(std::string_view m, Fields f = {}) { write(Level::info, m, f); }
inline void warning(std::string_view m, Fields f = {}) { write(Level::warning, m, f); }
inline void error(std::string_view m, Fields f = {}) { write(Level::error, m, f); }

// The text of one line without time and level, as it is written.
std::string format(std::string_view message, Fields fields);

}  // namespace tarnwick::log
