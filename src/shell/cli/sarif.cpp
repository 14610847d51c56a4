/*
 * Turns lint diagnostics into a single SARIF 2.1.0 log. The constructor fixes a base folder, then
 * each add() call turns a diagnostic into a result whose file is either relative to that base or
 * an absolute file URI. dump() wraps the collected results with the tool's driver, the full rule
 * list from the diagnostic catalogue and the base folder's URI. A result's ruleIndex is the rule's
 * position in znx::DiagnosticRules(), so the rule list must keep that same order.
 */
#include "shell/cli/sarif.h"

#include <filesystem>
#include <system_error>

#include "app/app.h"
#include "znx/catalogue.h"

namespace tarnwick::cli {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kSchema = "https://json.schemastore.org/sarif-2.1.0.json";
// The same id tags every relative result and names the base in originalUriBaseIds; the two must
// match for readers to resolve the URIs.
constexpr std::string_view kBaseId = "SRCROOT";

// Any severity other than error or warning, an unknown one included, is reported as "note".
std::string level(std::string_view severity) {
  if (severity == znx::kSeverityError) return "error";
  if (severity == znx::kSeverityWarning) return "warning";
  return "note";
}

stdfs::path absoluteOf(const std::string& p) {
  std::error_code ec;
  stdfs::path a = stdfs::absolute(p, ec);
  // If absolute() fails, the path is used as given; normalising drops "." and ".." segments, so
  // "/w/./a/../b.md" becomes "/w/b.md" and the prefix test in add() sees the real location.
  return (ec ? stdfs::path(p) : a).lexically_normal();
}

std::string withSlash(std::string s) {
  // The trailing slash stops a base "/w/docs/" from matching a sibling "/w/docs2/x.md"; an empty
  // string becomes "/".
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

Json rules() {
  Json list = Json::array();
  for (const znx::DiagnosticRule& r : znx::DiagnosticRules()) {
    std::string all;
    // The templates are joined with newlines for the full description, and the first one alone is
    // the short description.
    for (std::string_view t : r.templates) all += (all.empty() ? "" : "\n") + std::string(t);
    list.push_back({{"id", r.code},
                    {"shortDescription", {{"text", std::string(r.templates.front())}}},
                    {"fullDescription", {{"text", all}}},
                    {"defaultConfiguration", {{"level", level(r.severity)}}}});
  }
  return list;
}

}  // namespace

std::string uriPath(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // Only RFC 3986 unreserved characters and '/' pass through. Every other byte is
    // percent-encoded, one escape per byte of a multibyte character, so a space (0x20) becomes
    // "%20".
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

SarifLog::SarifLog(const std::vector<std::string>& paths) {
  std::error_code ec;
  // The error_code overload makes an unreadable path fall back to the current folder instead of
  // throwing; "-" never counts as a folder.
  if (paths.size() == 1 && paths[0] != "-" && stdfs::is_directory(paths[0], ec))
    baseDir_ = withSlash(absoluteOf(paths[0]).string());
  else
    baseDir_ = withSlash(absoluteOf(".").string());
}

void SarifLog::add(const std::string& path, const znx::Diagnostic& d) {
  std::string abs = absoluteOf(path).string();
  Json artifact;
  // The base ends in '/', so the rest has no leading slash: base "/w/" and file "/w/a b.md" give
  // the uri "a%20b.md".
  if (abs.starts_with(baseDir_)) {
    artifact = {{"uri", uriPath(abs.substr(baseDir_.size()))}, {"uriBaseId", kBaseId}};
  } else {
    artifact = {{"uri", "file://" + uriPath(abs)}};
  }
  const znx::DiagnosticRule* rule = znx::FindDiagnosticRule(d.code);
  Json result = {{"ruleId", d.code}};
  // The pointer difference is the rule's index in the catalogue array; a code with no rule gets no
  // ruleIndex.
  if (rule) result["ruleIndex"] = rule - znx::DiagnosticRules().data();
  result["level"] = level(d.severity);
  result["message"] = {{"text", d.message}};
  result["locations"] = Json::array(
      {{{"physicalLocation",
         {{"artifactLocation", std::move(artifact)},
          {"region", {{"startLine", d.line}, {"startColumn", d.col}}}}}}});
  results_.push_back(std::move(result));
}

std::string SarifLog::dump() const {
  Json driver = {{"name", "tarnwick"},
                 {"version", app::versionText()},
                 {"semanticVersion", app::versionText()},
                 {"rules", rules()}};
  Json run = {{"tool", {{"driver", std::move(driver)}}},
              {"originalUriBaseIds", {{kBaseId, {{"uri", "file://" + uriPath(baseDir_)}}}}},
              {"columnKind", "unicodeCodePoints"},
              {"results", results_}};
  Json log = {{"$schema", kSchema}, {"version", "2.1.0"}, {"runs", Json::array({std::move(run)})}};
  // Indents by 2, keeps non-ASCII text unescaped, and replaces invalid UTF-8 (for example in a
  // file name) instead of throwing.
  return log.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tarnwick::cli
