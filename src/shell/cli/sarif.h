#pragma once
// The lint findings as a SARIF 2.1.0 log, the form code-review and CI
// services read: one run, one rule per diagnostic code, results located by
// a file URI relative to the checked folder.
#include <string>
#include <vector>

#include "platform/json.h"
#include "znx/diagnostic.h"

namespace tarnwick::cli {

class SarifLog {
 public:
  // `paths` as given on the command line: a single folder is the base of the
  // result URIs, otherwise the current folder is.
  explicit SarifLog(const std::vector<std::string>& paths);

  void add(const std::string& path, const znx::Diagnostic& d);
  std::string dump() const;

 private:
  std::string baseDir_;  // absolute, ends in '/'
  Json results_ = Json::array();
};

// "a b/ä.md" -> "a%20b/%C3%A4.md": a path written as a URI reference
// (RFC 3986), '/' kept as the separator.
std::string uriPath(std::string_view path);

}  // namespace tarnwick::cli
