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
  std::stable_sort(list.begin(), list.end(), [](const Diagnostic& a, const Diagnostic& b) {
    return a.line != b.line ? a.line < b.line : a.col < b.col;
  });
}

Report collectInto(std::vector<Diagnostic>& out) {
  return [&out](int64_t line, int64_t col, std::string_view severity, std::string_view code,
                std::string_view message) {
    out.push_back(
        Diagnostic{line, col, std::string(severity), std::string(code), std::string(message)});
  };
}

}  // namespace tarnwick::znx
