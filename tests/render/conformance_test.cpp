// The GitHub Flavored Markdown examples through the converter, and what the
// sanitiser does to its output. The converter's HTML is compared with each
// example's expected HTML as it is, before sanitising, generated heading identifiers
// set aside; every other difference must be listed, with its reason, in
// gfm_differences.txt. The sanitiser must then keep every element and
// attribute the converter wrote, except where dropping one is its purpose.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "render/markdown.h"
#include "render/renderer.h"
#include "render/transforms.h"

namespace tarnwick::render {
namespace {

struct Example {
  int number = 0;
  std::string section;
  std::string markdown;
  std::string html;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string tabs(std::string s) {
  const std::string arrow = "\u2192";
  for (size_t p = 0; (p = s.find(arrow, p)) != std::string::npos;) s.replace(p, arrow.size(), "\t");
  return s;
}

std::vector<Example> examples() {
  std::istringstream in(readFile(std::string(TARNWICK_TESTS_DIR) + "/render/gfm_spec_examples.txt"));
  const std::string fence(32, '`');
  std::vector<Example> out;
  std::string line, section;
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) section = line.substr(3);
    if (!line.starts_with(fence + " example")) continue;
    Example e;
    e.number = static_cast<int>(out.size()) + 1;
    e.section = section;
    bool inHTML = false;
    while (std::getline(in, line) && line != fence) {
      if (!inHTML && line == ".") {
        inHTML = true;
        continue;
      }
      (inHTML ? e.html : e.markdown) += line + "\n";
    }
    e.markdown = tabs(e.markdown);
    e.html = tabs(e.html);
    out.push_back(std::move(e));
  }
  return out;
}

// Example number -> reason.
std::map<int, std::string> expectedDifferences() {
  std::istringstream in(readFile(std::string(TARNWICK_TESTS_DIR) + "/render/gfm_differences.txt"));
  std::map<int, std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t space = line.find(' ');
    out[std::stoi(line.substr(0, space))] = space == std::string::npos ? "" : line.substr(space + 1);
  }
  return out;
}

TEST(Conformance, GFMSpecExamples) {
  std::vector<Example> all = examples();
  ASSERT_EQ(all.size(), 673u);
  std::map<int, std::string> listed = expectedDifferences();
  static const re2::RE2 headingID(R"((<h[1-6]) id="[^"]*")");
  int differing = 0;
  for (const Example& e : all) {
    auto converted = convertMarkdown(splitOneLineDisplayMath(e.markdown));
    ASSERT_TRUE(converted) << e.number;
    std::string actual = converted->html;
    re2::RE2::GlobalReplace(&actual, headingID, R"(\1)");
    const std::string& expected = e.html;
    bool same = actual == expected;
    if (!same) ++differing;
    if (listed.contains(e.number)) {
      EXPECT_FALSE(same) << "example " << e.number << " (" << e.section
                         << ") now matches: take it off gfm_differences.txt";
    } else {
      EXPECT_TRUE(same) << "example " << e.number << " (" << e.section << ")\n"
                        << e.markdown << "--- expected\n"
                        << expected << "--- got\n"
                        << actual;
    }
  }
  RecordProperty("differing", differing);
}

// How often each element (`ol`) and each attribute of an element (`ol@start`)
// occurs in the HTML.
std::map<std::string, int> markup(const std::string& html) {
  static const re2::RE2 tag(R"(<([a-zA-Z][a-zA-Z0-9]*)((?:[^>"]|"[^"]*")*)>)");
  static const re2::RE2 attribute(R"(\s([a-zA-Z-]+)(?:=|\s|/|$))");
  std::map<std::string, int> out;
  re2::StringPiece input(html);
  std::string name, attributes;
  while (re2::RE2::FindAndConsume(&input, tag, &name, &attributes)) {
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ++out[name];
    re2::StringPiece rest(attributes);
    std::string a;
    while (re2::RE2::FindAndConsume(&rest, attribute, &a)) ++out[name + "@" + a];
  }
  return out;
}

TEST(Conformance, SanitiserKeepsTheConvertersMarkup) {
  const Renderer r = NewRenderer();
  // What the policy drops on purpose, and the examples that show it.
  struct Purpose {
    std::string_view what;
    std::vector<int> examples;
  };
  const Purpose purposes[] = {
      {"a title with a quote, ampersand or backslash", {171, 318, 319, 514, 517, 581, 584, 585}},
      {"column alignment (style attributes of table cells)", {199}},
      {"a link whose scheme is not allowed", {604, 606, 607, 609, 628}},
  };
  std::map<int, std::string_view> dropped;
  for (const Purpose& p : purposes)
    for (int n : p.examples) dropped[n] = p.what;
  for (const Example& e : examples()) {
    auto converted = convertMarkdown(splitOneLineDisplayMath(e.markdown));
    ASSERT_TRUE(converted) << e.number;
    std::map<std::string, int> before = markup(converted->html);
    std::map<std::string, int> after = markup(r.policy().sanitize(converted->html));
    std::string lost;
    for (const auto& [key, count] : before)
      if (after[key] < count) lost += " " + key;
    if (dropped.contains(e.number)) {
      EXPECT_FALSE(lost.empty()) << "example " << e.number << " keeps " << dropped[e.number]
                                 << " now: take it off the list";
    } else {
      EXPECT_TRUE(lost.empty()) << "example " << e.number << " (" << e.section << ") loses" << lost << "\n"
                                << converted->html;
    }
  }
}

// The sanitiser's one-pass path and its full parser agree on every example,
// on the converter's output and on the examples' own HTML (raw HTML included);
// the converter's output only needs the parser where an inline anchor tag
// from the source is left unbalanced.
TEST(Conformance, SanitiserPathsAgree) {
  const Renderer r = NewRenderer();
  int parsed = 0;
  for (const Example& e : examples()) {
    auto converted = convertMarkdown(splitOneLineDisplayMath(e.markdown));
    ASSERT_TRUE(converted) << e.number;
    const std::string& html = converted->html;
    std::optional<std::string> plain = r.policy().sanitizePlain(html);
    if (plain) {
      EXPECT_EQ(*plain, r.policy().sanitizeTree(html)) << "example " << e.number << "\n" << html;
    } else {
      ++parsed;
      EXPECT_TRUE(e.markdown.find("</a>") != std::string::npos || e.markdown.find("<a id=") != std::string::npos)
          << "example " << e.number << " needs the parser:\n" << html;
    }
    EXPECT_EQ(r.policy().sanitize(e.html), r.policy().sanitizeTree(e.html)) << "example " << e.number;
  }
  RecordProperty("parsed", parsed);
}

}  // namespace
}  // namespace tarnwick::render
