#pragma once
// Inputs that make naive Markdown parsers, highlighters or sanitisers slow
// (deep nesting, long runs of unmatched openers, very wide tables, one huge
// minified line), each built at a given size. Shared by the renderer's unit
// tests (correctness) and its benchmark (time and growth).
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::render::inputs {

struct Pathological {
  std::string_view name;
  std::string (*make)(size_t bytes);
};

inline std::string repeat(std::string_view unit, size_t bytes) {
  std::string s;
  s.reserve(bytes + unit.size());
  while (s.size() < bytes) s += unit;
  return s;
}

inline std::string wideTable(size_t bytes) {
  size_t cols = bytes / 8;  // two rows and the delimiter row of `cols` cells
  std::string s;
  for (size_t i = 0; i < cols; ++i) s += "| a ";
  s += "|\n";
  for (size_t i = 0; i < cols; ++i) s += "|---";
  s += "|\n";
  for (size_t i = 0; i < cols; ++i) s += "| b ";
  s += "|\n";
  return s;
}

inline std::string minifiedCode(size_t bytes) {
  return "```javascript\n" + repeat("var a=function(b){return b+\"x\\n\"/2*[1,2];};", bytes) + "\n```\n";
}

// A YAML front matter block whose aliases nest `levels` deep, `fanout` to a
// level: a list of `fanout` scalars, then each level a list of `fanout`
// aliases of the level before. Seven levels of nine take 280 bytes and
// stand for 43 million scalars.
inline std::string yamlAliases(int levels = 7, int fanout = 9) {
  std::string s = "---\n";
  for (int level = 0; level <= levels; ++level) {
    std::string name(1, static_cast<char>('a' + level));
    s += name + ": &" + name + " [";
    for (int i = 0; i < fanout; ++i) {
      if (i > 0) s += ",";
      s += level == 0 ? std::string("x") : "*" + std::string(1, static_cast<char>('a' + level - 1));
    }
    s += "]\n";
  }
  return s + "---\n";
}

inline const std::vector<Pathological>& pathological() {
  static const std::vector<Pathological> kAll = {
      {"nested blockquotes", [](size_t n) { return repeat("> ", n) + "a\n"; }},
      {"nested lists", [](size_t n) {
         std::string s;
         for (size_t i = 0; s.size() < n; ++i) s += std::string(i * 2 % 400, ' ') + "- a\n";
         return s;
       }},
      {"nested brackets", [](size_t n) { return repeat("[", n / 2) + "a" + repeat("]", n / 2); }},
      {"unclosed brackets", [](size_t n) { return repeat("[a](", n); }},
      {"unclosed link openers", [](size_t n) { return repeat("[a ", n); }},
      {"nested emphasis", [](size_t n) { return repeat("*a **a ", n / 2) + "b" + repeat(" a** a*", n / 2); }},
      {"emphasis openers", [](size_t n) { return repeat("a_ ", n); }},
      {"emphasis closers", [](size_t n) { return repeat("a* ", n); }},
      {"mixed delimiters", [](size_t n) { return repeat("*a_ ", n); }},
      {"backtick runs", [](size_t n) {
         std::string s;
         for (size_t i = 1; s.size() < n; ++i) s += std::string(i % 200 + 1, '`') + "a";
         return s;
       }},
      {"unclosed comments", [](size_t n) { return repeat("<!-- a ", n); }},
      {"unclosed tags", [](size_t n) { return repeat("<a href=\"", n); }},
      {"dollar signs", [](size_t n) { return repeat("$a $", n); }},
      {"emoji colons", [](size_t n) { return repeat(":smile", n); }},
      {"wide table", wideTable},
      {"table rows", [](size_t n) { return "| a | b |\n|---|---|\n" + repeat("| c |\n", n); }},
      {"minified code line", minifiedCode},
      {"heading ids", [](size_t n) { return repeat("# Same\n", n); }},
      {"footnotes", [](size_t n) { return repeat("[^a]", n / 2) + "\n\n[^a]: x\n"; }},
      {"yaml aliases", [](size_t n) { return yamlAliases() + repeat("text ", n); }},
  };
  return kAll;
}

// A realistic document: prose, lists, tables, code, quotes, math.
inline std::string corpus(size_t bytes) {
  static constexpr std::string_view kChunk =
      "## Section heading with `code` and *emphasis*\n\n"
      "Plain paragraph text with **bold**, a [link](https://example.com/a), an autolink "
      "www.example.org, a formula $a^2+b^2$ and \"quotes\" -- dashes... :smile:\n\n"
      "- item one\n- item two with ~~strike~~\n  - nested item\n- [x] done\n\n"
      "| Column | Value | Note |\n|:-------|------:|:----:|\n| a | 1 | x |\n| b | 2 | y |\n\n"
      "> [!NOTE]\n> A note with a footnote.[^1]\n\n"
      "```go\nfunc main() {\n\tfmt.Println(\"hello\", 42) // greet\n}\n```\n\n"
      "```python\ndef f(x):\n    return x * 2  # twice\n```\n\n"
      "[^1]: The footnote text.\n\n";
  return repeat(kChunk, bytes);
}

}  // namespace tarnwick::render::inputs
