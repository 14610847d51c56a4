/*
 * Tests how znx finds {{name}} references in Markdown and replaces the known ones. codeSpans pairs
 * backtick runs within one line. varRefs skips those spans, fenced blocks, front matter and
 * signature blocks, and ExpandVariables fills the references it finds with values from front
 * matter or a legacy header line. Offsets are half-open byte positions into the whole text. The
 * last test feeds megabyte inputs and only requires results that lie inside the text.
 */
#include "znx/variables.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tarnwick::znx {
namespace {

using Spans = std::vector<std::pair<size_t, size_t>>;

// Reduces references to their names, so cases compare only what was found and not where.
std::vector<std::string> names(const std::vector<VarRef>& refs) {
  std::vector<std::string> out;
  for (const auto& r : refs) out.push_back(r.name);
  return out;
}

// Front matter whose own title holds a reference; the expand cases show that such a value is
// inserted as text and not expanded again.
const std::string kFront =
    "---\n"
    "doc_id: SOP-QM-001\n"
    "version: \"1.0\"\n"
    "title: Reinigung {{doc_id}}\n"
    "---\n";

TEST(ZnxVariablesCodeSpans, PairRunsOfEqualLengthWithinTheLine) {
  struct Case {
    std::string line;
    Spans spans;
  };
  // Spans are half-open byte ranges that include the backticks, and a shorter run never closes a
  // longer one. In "` a ```` b `" the four-backtick run at 4 closes the opener with one backtick,
  // so the span ends at 5. The remaining three backticks then open, and the final single backtick
  // is too short to close them.
  const std::vector<Case> cases = {
      {"a `b` c", {{2, 5}}},
      {"`a` `b`", {{0, 3}, {4, 7}}},
      {"``a`b``", {{0, 7}}},
      {"`a", {}},
      {"```x``", {}},
      // A longer run closes a shorter one; its rest opens the next attempt.
      {"`a``b`", {{0, 3}, {3, 6}}},
      {"``` a ```` b", {{0, 9}}},
      {"` a ```` b `", {{0, 5}}},
      {"no code", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(codeSpans(c.line), c.spans);
  }
}

TEST(ZnxVariablesRefs, FindsReferencesOutsideCode) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> names;
  };
  // Names are trimmed of blanks and otherwise kept as is, even when empty, but they may not span a
  // line or hold "{". A closing fence must be at least as long as its opener and indented less
  // than four spaces, and an unclosed fence hides everything after it.
  const std::vector<Case> cases = {
      {"trimmed names", "{{ doc_id }} und {{\tversion}}", {"doc_id", "version"}},
      {"any name", "{{thema}} {{a|b}} {{}}", {"thema", "a|b", ""}},
      {"back to back", "{{a}}{{b}}", {"a", "b"}},
      {"not across lines", "{{a\nb}}", {}},
      {"no nested braces", "{{a{b}}", {}},
      {"inline code", "`{{doc_id}}` und ``x {{title}} x`` aber {{version}}", {"version"}},
      {"backtick without partner", "` {{doc_id}}", {"doc_id"}},
      {"code spans stay on their line", "`a\n{{doc_id}}`", {"doc_id"}},
      {"fenced block", "```\n{{doc_id}}\n```\n{{title}}", {"title"}},
      {"tilde fence closed by a longer run", "~~~\n{{a}}\n  ~~~~~\n{{b}}", {"b"}},
      {"fence opener inside a fence does not close it", "````\n```\n{{a}}\n````\n{{b}}", {"b"}},
      {"four spaces close no fence", "```\n    ```\n{{a}}\n```\n{{b}}", {"b"}},
      {"unclosed fence hides the rest", "{{a}}\n```\n{{b}}\n", {"a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(varRefs(c.text)), c.names);
  }
}

TEST(ZnxVariablesRefs, OffsetsAreIntoTheWholeText) {
  const std::string text = kFront + "Text {{{x}}} und {{ doc_id }}\n";
  auto refs = varRefs(text);
  ASSERT_EQ(refs.size(), 2u);
  // "Text " is five bytes, so the three braces sit at body+5 to body+7 and the reference "{{x}}"
  // runs from body+6 to body+11, leaving the third closing brace outside.
  size_t body = kFront.size();
  // The reference of ‹{{{x}}}› starts at the second brace.
  EXPECT_EQ(refs[0], (VarRef{"x", int64_t(body + 6), int64_t(body + 11)}));
  EXPECT_EQ(text.substr(size_t(refs[1].start), size_t(refs[1].end - refs[1].start)),
            "{{ doc_id }}");
  // toJson writes the fields in the order name, start, end.
  EXPECT_EQ(refs[0].toJson().dump(), R"({"name":"x","start":)" + std::to_string(body + 6) +
                                         R"(,"end":)" + std::to_string(body + 11) + "}");
}

TEST(ZnxVariablesRefs, OnlyTheBodyIsSearched) {
  const std::string endSignature = "<!--znx-signature\nsigned_by: {{title}}\nsha256: abc\n-->\n";
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> names;
  };
  // The body starts after closed front matter and after a leading "signature:" block, even when
  // front matter follows that block. A trailing <!--znx-signature comment of key: value lines is
  // left out, while one with a line lacking a colon is searched as body.
  const std::vector<Case> cases = {
      {"front matter", kFront + "\n\nBody {{version}}\n", {"version"}},
      {"unclosed front matter is body", "---\ntitle: {{title}}\n", {"title"}},
      {"end signature", "Body {{doc_id}}\n" + endSignature, {"doc_id"}},
      {"front signature",
       "---\nsignature:\n  signed_by: {{title}}\n---\nBody {{title}}\n",
       {"title"}},
      {"front signature and front matter",
       "---\nsignature:\n  signed_by: x\n---\n" + kFront + "{{version}}",
       {"version"}},
      {"invalid signature block is body",
       "Body\n<!--znx-signature\nno colon {{title}}\n-->\n",
       {"title"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(names(varRefs(c.text)), c.names);
  }
  // A region that would end before it starts holds nothing.
  EXPECT_TRUE(varRefsIn("{{a}} {{b}}", 6, 3).empty());
  // varRefsIn takes a byte start and end; an end past the text still finds "b".
  EXPECT_EQ(names(varRefsIn("{{a}} {{b}}", 5, 100)), std::vector<std::string>{"b"});
}

TEST(ZnxVariablesExpand, ReplacesVariablesThatHaveAValue) {
  struct Case {
    std::string name;
    std::string text;
    std::string expanded;
  };
  // Only doc_id, version and title are filled in, from front matter or else from a
  // "**Dokumenten-ID:** … **Version:** …" line. A value goes in verbatim and is not scanned again.
  // References without a value, or with other names, stay as written.
  const std::vector<Case> cases = {
      {"front matter values", kFront + "Gehört zu {{doc_id}}, Fassung {{ version }}: {{title}}.",
       kFront + "Gehört zu SOP-QM-001, Fassung 1.0: Reinigung {{doc_id}}."},
      {"other names stay", kFront + "{{thema}} {{doc_id|upper}} {{ Title }}",
       kFront + "{{thema}} {{doc_id|upper}} {{ Title }}"},
      {"no title anywhere", "---\ndoc_id: VA-QM-002\n---\n{{title}} {{doc_id}}",
       "---\ndoc_id: VA-QM-002\n---\n{{title}} VA-QM-002"},
      {"legacy header",
       "**Dokumenten-ID:** FB-QM-003 | **Version:** 2\n\nFormular {{doc_id}} v{{version}}",
       "**Dokumenten-ID:** FB-QM-003 | **Version:** 2\n\nFormular FB-QM-003 v2"},
      {"values are inserted unescaped", "---\ntitle: \"A & B *x* {{version}}\"\n---\n<{{title}}>",
       "---\ntitle: \"A & B *x* {{version}}\"\n---\n<A & B *x* {{version}}>"},
      {"code stays as written", kFront + "`{{doc_id}}`\n```\n{{doc_id}}\n```\n",
       kFront + "`{{doc_id}}`\n```\n{{doc_id}}\n```\n"},
      {"no references", "Nur Text.\r\n", "Nur Text.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExpandVariables(c.text), c.expanded);
  }
}

TEST(ZnxVariablesExpand, IsVariableComparesExactly) {
  // Case, blank and hyphen variants all fail.
  for (std::string_view name : {"doc_id", "version", "title"}) EXPECT_TRUE(isVariable(name));
  for (std::string_view name : {"Title", " title", "doc-id", "thema", ""})
    EXPECT_FALSE(isVariable(name)) << name;
}

// Shapes that make naive readers quadratic or crash: they must come back whole.
// Their speed is not timed here.
TEST(ZnxVariablesHostile, HugeLinesOfOpenersAndBackticks) {
  std::string text;
  // Backtick runs cycling through lengths 1 to 300, each followed by "{{{x", until the line
  // reaches 1 MiB; then a broken byte and a real reference.
  for (size_t n = 1; text.size() < (1u << 20); ++n) {
    text += std::string(n % 300 + 1, '`') + "{{{x";
  }
  text += "\xff{{doc_id}}\n";
  auto refs = varRefs(text);
  // The many runs of different lengths mostly stay unpaired; whatever is found
  // lies inside the text.
  for (const auto& r : refs) {
    EXPECT_LT(r.start, r.end);
    EXPECT_LE(size_t(r.end), text.size());
  }
  // A mebibyte of opening braces: nothing closes, so nothing is found and expansion returns the
  // text unchanged.
  std::string braces(1u << 20, '{');
  EXPECT_TRUE(varRefs(braces).empty());
  EXPECT_EQ(ExpandVariables(braces), braces);
}

}  // namespace
}  // namespace tarnwick::znx
