/*
 * Checks three Markdown block helpers against tables of inputs: codeFence returns the opening run
 * of backticks or tildes, atxHeading returns the text of a heading on the first line, and
 * HeadingSlug turns a heading text into an anchor slug.
 */
#include "znx/blocks.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

using tarnwick::znx::atxHeading;
using tarnwick::znx::codeFence;
using tarnwick::znx::HeadingSlug;

namespace {

TEST(ZnxBlocks, CodeFenceIsTheWholeRunAfterAtMostThreeSpaces) {
  struct Case {
    std::string_view line;
    std::string_view want;
  };
  // A fence needs a run of three or more of one character, so "``~" yields empty. "~~~~ info"
  // returns only the four tildes and drops the info string.
  const Case cases[] = {
      {"```", "```"},  {"~~~~ info", "~~~~"}, {"   ```js", "```"},
      {"    ```", ""},  // four spaces: indented code, no fence
      {"\t```", ""},    // only spaces are stripped here
      {"``", ""},      {"``~", ""},           {"x```", ""},
      {"", ""},        {"```\nmore", "```"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(codeFence(c.line), c.want);
  }
}

TEST(ZnxBlocks, AtxHeadingTextOfTheFirstLine) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> want;
  };
  // std::nullopt means no ATX heading: seven hashes, no space after the hash, a setext underline,
  // or a heading that starts only on the second line. A trailing {#id} and a closing hash run are
  // dropped, but {x} without '#' stays as text.
  const Case cases[] = {
      {"## Maßnahmen\nbody", "Maßnahmen"},
      {"  # Titel  ", "Titel"},
      {"#", ""},
      {"#\tTab", "Tab"},
      {"####### seven", std::nullopt},
      {"#no-space", std::nullopt},
      {"## Teil 1 {#teil-eins}", "Teil 1"},
      {"## Closing ###  ", "Closing"},
      {"## a {#x} b}", "a"},
      {"## Set {x}", "Set {x}"},
      {"Underlined\n===", std::nullopt},
      {"\n# second line", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(atxHeading(c.text), c.want);
  }
}

TEST(ZnxBlocks, HeadingSlugKeepsLettersNumbersHyphensAndUnderscores) {
  struct Case {
    std::string_view heading;
    std::string_view want;
  };
  // Each space becomes a hyphen and each removed character leaves nothing, so "a & b" gives
  // "a--b". A tab is dropped rather than turned into a hyphen, and non-ASCII letters are lowered
  // too.
  const Case cases[] = {
      {"TEIL 1: Erfassung", "teil-1-erfassung"},
      {"1. Vorausgefüllt aus dem Ereignis", "1-vorausgefüllt-aus-dem-ereignis"},
      {"a  b", "a--b"},
      {"a & b", "a--b"},
      {"Größe_Ø-x", "größe_ø-x"},
      {"Ⅻ ²", "ⅻ-²"},  // numbers of every category stay
      {"!?", ""},
      {"a\tb", "ab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    EXPECT_EQ(HeadingSlug(c.heading), c.want);
  }
}

}  // namespace
