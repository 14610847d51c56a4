#pragma once
// The HTML sanitiser every rendered document passes: a user-content policy
// with per-element attribute allow-lists, value patterns and URL rules, run
// over the tree an HTML5 parser builds. The policy is built once and only
// read afterwards, so one instance serves any number of threads.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace tarnwick::render {

// How one attribute's value is checked.
struct AttrRule {
  std::shared_ptr<const re2::RE2> pattern;  // null: any value
  bool url = false;                         // the value must also pass the URL rules
};

class Policy {
 public:
  // The standard user-content policy plus this program's additions (classes
  // on block elements, styles on spans and code, page-break divisions).
  static Policy userContent();

  // The HTML with everything outside the policy removed. Linear in the input;
  // sanitising the result again gives the same text.
  //
  // Plain, well-formed markup (what the renderer writes: properly nested
  // tags the HTML parser would not rearrange, quoted attributes, the usual
  // character references) is cleaned in one pass over the text; anything
  // else goes through the full HTML5 parser. Both give the same result.
  std::string sanitize(std::string_view html) const;

  // The one-pass result alone, or nullopt when the input needs the parser.
  std::optional<std::string> sanitizePlain(std::string_view html) const;

  // The same through the full HTML5 parser, whatever the input.
  std::string sanitizeTree(std::string_view html) const;

  bool allowsElement(std::string_view name) const { return elements_.contains(std::string(name)); }

 private:
  std::map<std::string, std::map<std::string, AttrRule, std::less<>>, std::less<>> elements_;
  std::map<std::string, AttrRule, std::less<>> global_;
  friend struct PolicyAccess;
};

// The URL rules for `href`, `src` and `cite`: trimmed; no white space left
// inside; parseable; scheme, when present, `mailto`, `http` or `https`.
// The normalised URL, or nullopt when it is rejected.
std::optional<std::string> cleanURL(std::string_view value);

}  // namespace tarnwick::render
