#pragma once
// Every diagnostic code the checks report, with its severity and message
// templates: what tools outside the editor (a CI report, a rule list) show
// about a code without having a document at hand.
#include <span>
#include <string_view>
#include <vector>

namespace tarnwick::znx {

struct DiagnosticRule {
  std::string_view code;
  std::string_view severity;  // kSeverityError, kSeverityWarning or kSeverityInfo
  // The German message templates of the code (printf-style placeholders);
  // most codes have one, a few have one per situation.
  std::vector<std::string_view> templates;
};

// In the order the checks run.
std::span<const DiagnosticRule> DiagnosticRules();

// The rule of `code`, or nullptr for a code the checks never report.
const DiagnosticRule* FindDiagnosticRule(std::string_view code);

}  // namespace tarnwick::znx
