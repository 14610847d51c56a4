/*
 * Tests how bold header labels such as a document ID or version are moved out of the body into a
 * YAML front matter block. It also tests lineOffset, which maps a line number to a byte offset.
 * Each moving case checks both the changed flag and the exact output, so ordering, quoting and
 * leftover text are all pinned down.
 */
#include "znx/migrate.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using tarnwick::znx::lineOffset;
using tarnwick::znx::Migration;
using tarnwick::znx::MoveHeaderToFrontMatter;

namespace {

TEST(ZnxMigrate, HeaderItemsMoveIntoTheFrontMatter) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // When a block already exists, only missing keys are added, and they go ahead of the existing
  // ones (version before doc_id). Labels that are already present are still removed from the body.
  // Values like 1.0 or 2 get double quotes so YAML keeps them as strings, while a value containing
  // a colon gets single quotes. A front signature block is left untouched, and a second block
  // opens after it.
  const Case cases[] = {
      {"new block, header line gone without an empty line",
       "**Dokumenten-ID:** SOP-QM-001 | **Version:** 1.0\n# Titel",
       "---\ndoc_id: SOP-QM-001\nversion: \"1.0\"\n---\n# Titel"},
      {"the rest of a table row stays", "| **Version:** 1.0 | Seite 1 |\n",
       "---\nversion: \"1.0\"\n---\nSeite 1\n"},
      {"keys already there are not added, but the items go",
       "---\ndoc_id: SOP-QM-001\n---\n**Dokumenten-ID:** SOP-QM-001 | **Version:** 2\nText",
       "---\nversion: \"2\"\ndoc_id: SOP-QM-001\n---\nText"},
      {"nothing to add still removes", "---\ntitle: Alt\n---\n**Titel:** Neu\n",
       "---\ntitle: Alt\n---\n"},
      {"one line named twice", "**Dokument-ID:** VA-QM-002\n**Version:** 1 | **Titel:** T | Rest\n",
       "---\ndoc_id: VA-QM-002\nversion: \"1\"\ntitle: T\n---\nRest\n"},
      {"values quoted where YAML needs it", "**Titel:** Lagerung: Proben\n\n\nText",
       "---\ntitle: 'Lagerung: Proben'\n---\nText"},
      {"after a front signature block",
       "---\nsignature:\n  signed_by: A\n---\n**Version:** 3\nText",
       "---\nsignature:\n  signed_by: A\n---\n---\nversion: \"3\"\n---\nText"},
      {"valid-from stays", "**Gültig ab:** 1.1.2025 | **Version:** 4\nText",
       "---\nversion: \"4\"\n---\n**Gültig ab:** 1.1.2025\nText"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Migration m = MoveHeaderToFrontMatter(c.text);
    EXPECT_TRUE(m.changed);
    EXPECT_EQ(m.text, c.want);
  }
}

// A placeholder value in brackets, a lone valid-from label and empty input have nothing to move,
// so each must come back byte for byte with changed false.
TEST(ZnxMigrate, NothingToMoveLeavesTheTextAlone) {
  for (std::string_view text :
       {"# Titel\n\nText\n", "**Gültig ab:** 1.1.2025\nText", "**Version:** [Version]\n", ""}) {
    SCOPED_TRACE(text);
    Migration m = MoveHeaderToFrontMatter(text);
    EXPECT_FALSE(m.changed);
    EXPECT_EQ(m.text, text);
  }
}

TEST(ZnxMigrate, LineOffset) {
  struct Case {
    int64_t n;
    size_t want;
  };
  const Case cases[] = {{-1, 0}, {0, 0}, {1, 2}, {2, 4}, {3, 5}, {9, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(lineOffset("a\nb\nc", c.n), c.want);
  }
  EXPECT_EQ(lineOffset("a\nb\n", 2), 4u);
}

}  // namespace
