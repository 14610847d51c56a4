// The GitHub Flavored Markdown Spec's examples through the whole renderer.
// Both sides pass the sanitiser (so the comparison is about Markdown, not
// about which tags the policy keeps) and generated heading identifiers are
// set aside; every other difference must be listed, with its reason, in
// gfm_differences.txt.
#include <gtest/gtest.h>
#include <re2/re2.h>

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
  const Renderer r = NewRenderer();
  std::vector<Example> all = examples();
  ASSERT_EQ(all.size(), 673u);
  std::map<int, std::string> listed = expectedDifferences();
  static const re2::RE2 headingID(R"((<h[1-6]) id="[^"]*")");
  int differing = 0;
  for (const Example& e : all) {
    auto html = r.Render(e.markdown, "github");
    ASSERT_TRUE(html) << e.number;
    std::string actual = *html;
    re2::RE2::GlobalReplace(&actual, headingID, R"(\1)");
    std::string expected = r.policy().sanitize(e.html);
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
