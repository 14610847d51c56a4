#pragma once
// One finding of a document check, shared by every check of the ZNX model,
// the template checks and the document register.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace tarnwick::znx {

// The three severities, as the page expects them.
inline constexpr std::string_view kSeverityError = "error";
inline constexpr std::string_view kSeverityWarning = "warning";
inline constexpr std::string_view kSeverityInfo = "info";

struct Diagnostic {
  int64_t line = 0;  // 1-based, counts line feeds
  int64_t col = 0;   // 1-based, counts code points from the line start
  std::string severity;
  std::string code;
  std::string message;  // German, for the user

  bool operator==(const Diagnostic&) const = default;
  // {"line", "col", "severity", "code", "message"}
  Json toJson() const;
};

// Always an array, never null.
Json toJson(const std::vector<Diagnostic>& list);

// Sorts by line, then column; findings at the same place keep their order.
void sortDiagnostics(std::vector<Diagnostic>& list);

// The sink a sub-check reports into: one call per finding.
// The message is taken over (moved), not copied.
using Report = std::function<void(int64_t line, int64_t col, std::string_view severity,
                                  std::string_view code, std::string message)>;

// A sink that appends to `out`.
Report collectInto(std::vector<Diagnostic>& out);

}  // namespace tarnwick::znx
