/*
 * Turns findings into JSON records, orders a list by position and builds the Report sink that
 * sub-checks call once per finding to append it to a caller's vector.
 */
#include "znx/diagnostic.h"

#include <algorithm>

namespace tarnwick::znx {

Json Diagnostic::toJson() const {
  return Json{
      {"line", line}, {"col", col}, {"severity", severity}, {"code", code}, {"message", message}};
}

Json toJson(const std::vector<Diagnostic>& list) {
  Json out = Json::array();
  for (const auto& d : list) out.push_back(d.toJson());
  return out;
}

void sortDiagnostics(std::vector<Diagnostic>& list) {
  auto before = [](const Diagnostic& a, const Diagnostic& b) {
    // Line decides first and column only breaks ties, so (3,9) sorts before (4,1).
    return a.line != b.line ? a.line < b.line : a.col < b.col;
  };
  // Most checks report front to back already; a long list in order needs
  // no moving at all.
  if (std::is_sorted(list.begin(), list.end(), before)) return;
  std::stable_sort(list.begin(), list.end(), before);
}

Report collectInto(std::vector<Diagnostic>& out) {
  // The sink holds `out` by reference, so the vector must outlive every copy of the returned
  // Report.
  return [&out](int64_t line, int64_t col, std::string_view severity, std::string_view code,
                std::string message) {
    out.push_back(
        Diagnostic{line, col, std::string(severity), std::string(code), std::move(message)});
  };
}

}  // namespace tarnwick::znx
