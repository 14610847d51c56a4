// The highlighter's styles: the colours of each token class for the light
// and the dark GitHub look, written out as class-mode style sheets.
#include <fmt/format.h>

#include <array>

#include "render/highlight.h"

namespace tarnwick::render {
namespace {

// One CSS rule of a style. token is the class selector under `.chroma`, or empty for the rule on
// the `.chroma` container itself. name only goes into the comment written before the rule, and css
// is the declaration text copied verbatim between the braces.
struct Rule {
  std::string_view token;  // short class; empty for the container
  std::string_view name;   // for the comment before the rule
  std::string_view css;
};

// A named set of rules, written out in vector order, so the container rule comes first in both
// styles.
struct Style {
  std::string_view name;
  std::vector<Rule> rules;
};

// The two styles are built on the first call and shared afterwards; the function-local static is
// initialised once under the language's thread-safe rule. The string_views point at literals, so
// they never dangle. Both styles list the same token classes in the same order, so switching style
// changes only the declarations.
const std::array<Style, 2>& styles() {
  static const std::array<Style, 2> kStyles{{
      {"github",
       {{"", "Background", "color: #1f2328; background-color: #ffffff"},
        {"err", "Error", "color: #a61717; background-color: #e3d2d2"},
        {"k", "Keyword", "color: #000000; font-weight: bold"},
        {"kc", "KeywordConstant", "color: #000000; font-weight: bold"},
        {"kd", "KeywordDeclaration", "color: #000000; font-weight: bold"},
        {"kn", "KeywordNamespace", "color: #000000; font-weight: bold"},
        {"kr", "KeywordReserved", "color: #000000; font-weight: bold"},
        {"kt", "KeywordType", "color: #445588; font-weight: bold"},
        {"na", "NameAttribute", "color: #008080"},
        {"nb", "NameBuiltin", "color: #0086b3"},
        {"bp", "NameBuiltinPseudo", "color: #999999"},
        {"nc", "NameClass", "color: #445588; font-weight: bold"},
        {"no", "NameConstant", "color: #008080"},
        {"nd", "NameDecorator", "color: #3c5d5d; font-weight: bold"},
        {"ne", "NameException", "color: #990000; font-weight: bold"},
        {"nf", "NameFunction", "color: #990000; font-weight: bold"},
        {"nl", "NameLabel", "color: #990000; font-weight: bold"},
        {"nn", "NameNamespace", "color: #555555"},
        {"py", "NameProperty", "color: #008080"},
        {"nt", "NameTag", "color: #000080"},
        {"nv", "NameVariable", "color: #008080"},
        {"s", "LiteralString", "color: #dd1144"},
        {"se", "LiteralStringEscape", "color: #dd1144"},
        {"sr", "LiteralStringRegex", "color: #009926"},
        {"ss", "LiteralStringSymbol", "color: #990073"},
        {"m", "LiteralNumber", "color: #009999"},
        {"o", "Operator", "color: #000000; font-weight: bold"},
        {"c", "Comment", "color: #999988; font-style: italic"},
        {"cp", "CommentPreproc", "color: #999999; font-weight: bold; font-style: italic"},
        {"gd", "GenericDeleted", "color: #000000; background-color: #ffdddd"},
        {"gi", "GenericInserted", "color: #000000; background-color: #ddffdd"},
        {"gh", "GenericHeading", "color: #999999"},
        {"gu", "GenericSubheading", "color: #aaaaaa"},
        {"w", "TextWhitespace", "color: #bbbbbb"}}},
      {"github-dark",
       {{"", "Background", "color: #e6edf3; background-color: #0d1117"},
        {"err", "Error", "color: #f85149"},
        {"k", "Keyword", "color: #ff7b72"},
        {"kc", "KeywordConstant", "color: #79c0ff"},
        {"kd", "KeywordDeclaration", "color: #ff7b72"},
        {"kn", "KeywordNamespace", "color: #ff7b72"},
        {"kr", "KeywordReserved", "color: #ff7b72"},
        {"kt", "KeywordType", "color: #ff7b72"},
        {"na", "NameAttribute", "color: #79c0ff"},
        {"nb", "NameBuiltin", "color: #e6edf3"},
        {"bp", "NameBuiltinPseudo", "color: #e6edf3"},
        {"nc", "NameClass", "color: #f0883e; font-weight: bold"},
        {"no", "NameConstant", "color: #79c0ff; font-weight: bold"},
        {"nd", "NameDecorator", "color: #d2a8ff; font-weight: bold"},
        {"ne", "NameException", "color: #f0883e; font-weight: bold"},
        {"nf", "NameFunction", "color: #d2a8ff; font-weight: bold"},
        {"nl", "NameLabel", "color: #79c0ff; font-weight: bold"},
        {"nn", "NameNamespace", "color: #ff7b72"},
        {"py", "NameProperty", "color: #79c0ff"},
        {"nt", "NameTag", "color: #7ee787"},
        {"nv", "NameVariable", "color: #79c0ff"},
        {"s", "LiteralString", "color: #a5d6ff"},
        {"se", "LiteralStringEscape", "color: #79c0ff"},
        {"sr", "LiteralStringRegex", "color: #79c0ff"},
        {"ss", "LiteralStringSymbol", "color: #a5d6ff"},
        {"m", "LiteralNumber", "color: #a5d6ff"},
        {"o", "Operator", "color: #ff7b72; font-weight: bold"},
        {"c", "Comment", "color: #8b949e; font-style: italic"},
        {"cp", "CommentPreproc", "color: #8b949e; font-weight: bold; font-style: italic"},
        {"gd", "GenericDeleted", "color: #ffa198; background-color: #490202"},
        {"gi", "GenericInserted", "color: #56d364; background-color: #0f5323"},
        {"gh", "GenericHeading", "color: #79c0ff; font-weight: bold"},
        {"gu", "GenericSubheading", "color: #79c0ff; font-weight: bold"},
        {"w", "TextWhitespace", "color: #6e7681"}}},
  }};
  return kStyles;
}

}  // namespace

// Names are returned in table order, light style first, and these are exactly the strings styleCSS
// compares against.
std::vector<std::string> styleNames() {
  std::vector<std::string> names;
  for (const Style& s : styles()) names.emplace_back(s.name);
  return names;
}

Result<std::string> styleCSS(std::string_view name) {
  // An unknown or empty name falls back to the first style rather than failing, so the Result
  // returned here always holds a value.
  const Style* style = &styles()[0];  // the fallback
  // There is no break, so if two names were equal the last match would win. The two names here
  // differ, so at most one matches.
  for (const Style& s : styles())
    if (s.name == name) style = &s;
  std::string out;
  for (const Rule& r : style->rules) {
    if (r.token.empty()) out += fmt::format("/* {} */ .chroma {{ {} }}\n", r.name, r.css);
    else out += fmt::format("/* {} */ .chroma .{} {{ {} }}\n", r.name, r.token, r.css);
  }
  // The sheet ends right after its last rule, with no trailing newline. Both styles have rules, so
  // the text is never empty here.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace tarnwick::render
