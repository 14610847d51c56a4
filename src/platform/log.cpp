/*
 * Formats a message and its key/value fields into one line and hands it to a single process-wide
 * spdlog logger on standard error. The threshold lives in an atomic, so setLevel and write may run
 * on different threads. The logger itself passes every level, so that threshold is the only
 * filter. format appends each field as key=value, with appendValue quoting and escaping values
 * that would otherwise break the line apart.
 */
#include "platform/log.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>

namespace tarnwick::log {
namespace {

// Debug and info lines are dropped until setLevel lowers this.
std::atomic<Level> currentLevel{Level::warning};

spdlog::logger& sink() {
  // stderr, unbuffered, with an ISO time stamp: the form a terminal and a
  // journal both read well.
  static auto logger = [] {
    auto l = std::make_shared<spdlog::logger>("tarnwick",
                                              std::make_shared<spdlog::sinks::stderr_sink_mt>());
    l->set_pattern("%Y-%m-%dT%H:%M:%S.%e%z %^%l%$ %v");
    l->set_level(spdlog::level::trace);
    return l;
  }();
  return *logger;
}

// Spaces, '=' and quotes must be quoted or the line could not be split back into fields. An empty
// value is quoted so key="" stays visible. Bytes 0x80 and above pass, so UTF-8 text stays
// unquoted.
bool needsQuotes(std::string_view v) {
  if (v.empty()) return true;
  for (unsigned char c : v)
    if (c <= ' ' || c == '"' || c == '=' || c == '\\' || c == 0x7f) return true;
  return false;
}

void appendValue(std::string& out, std::string_view v) {
  if (!needsQuotes(v)) {
    out += v;
    return;
  }
  out += '"';
  for (unsigned char c : v) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Any other control byte becomes two lower-case hex digits: byte 0x1b is written as \x1b.
        if (c < 0x20 || c == 0x7f) {
          static const char hex[] = "0123456789abcdef";
          out += "\\x";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

}  // namespace

void setLevel(Level l) { currentLevel.store(l); }
Level level() { return currentLevel.load(); }

bool parseLevel(std::string_view word, Level& out) {
  static constexpr std::pair<std::string_view, Level> words[] = {{"debug", Level::debug},
                                                                 {"info", Level::info},
                                                                 {"warning", Level::warning},
                                                                 {"error", Level::error}};
  for (auto [w, l] : words)
    if (w == word) {
      out = l;
      return true;
    }
  return false;
}

std::string format(std::string_view message, Fields fields) {
  std::string line(message);
  for (const Field& f : fields) {
    line += ' ';
    line += f.key;
    line += '=';
    appendValue(line, f.value);
  }
  return line;
}

void write(Level l, std::string_view message, Fields fields) {
  // Levels order as debug < info < warning < error < off: with threshold warning, an info line (1
  // < 2) is dropped, and threshold off drops every level. Level::off itself is refused because map
  // has only four entries.
  if (l < currentLevel.load() || l == Level::off) return;
  static constexpr spdlog::level::level_enum map[] = {spdlog::level::debug, spdlog::level::info,
                                                      spdlog::level::warn, spdlog::level::err};
  // The line is passed as an argument to "{}", so braces in messages or values are never read as
  // format fields.
  sink().log(map[static_cast<int>(l)], "{}", format(message, fields));
}

}  // namespace tarnwick::log
