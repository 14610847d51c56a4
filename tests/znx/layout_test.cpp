/*
 * Tests LayoutYAML, which writes a layout YAML from a document's identity and the given watermark,
 * center, logo and language, and watermarkText, which makes the watermark a single line. The cases
 * fix the key order (lang, title, watermark, then header with logo, left, center, right). They
 * also show that nothing is written when nothing is known and that ambiguous scalars get quoted.
 */
#include "znx/layout.h"

#include <gtest/gtest.h>

#include <string>

using tarnwick::znx::LayoutYAML;
using tarnwick::znx::watermarkText;

namespace {

TEST(ZnxLayout, LayoutFileFromIdentityAndSettings) {
  struct Case {
    const char* name;
    std::string text, watermark, center, logo, lang;
    std::string want;
  };
  // With a known FB prefix, the header's left side is the kind's short label. The right side joins
  // the reference number and the version with a middle dot.
  const std::string fm = "---\ndoc_id: FB-QM-001\nversion: 2\ntitle: Prüfprotokoll\n---\n";
  // A watermark of blanks writes nothing, and inner whitespace runs, newlines included, collapse
  // to one space. Without a known kind, left is the title, and with no version, right is the bare
  // reference. Values holding ': ' are single-quoted, and 1.0 or true are double-quoted.
  const Case cases[] = {
      {"nothing to write", "# Text\n", "", "", "", "", ""},
      {"blank watermark is nothing", "# Text\n", " \t\n ", "", "", "", ""},
      {"every member", fm, "  ENTWURF \n nicht  freigegeben ", "Mitte", "/x/logo.png", "de",
       "lang: de\n"
       "title: Prüfprotokoll\n"
       "watermark: ENTWURF nicht freigegeben\n"
       "header:\n"
       "    logo: /x/logo.png\n"
       "    left: Formblatt\n"
       "    center: Mitte\n"
       "    right: FB-QM-001 · Version 2\n"},
      {"what the shell passes", fm, "KOPIE", "", "", "",
       "title: Prüfprotokoll\nwatermark: KOPIE\nheader:\n    left: Formblatt\n"
       "    right: FB-QM-001 · Version 2\n"},
      {"only a title", "---\ntitle: Lagerung\n---\n", "", "", "", "",
       "title: Lagerung\nheader:\n    left: Lagerung\n"},
      {"unknown prefix, no version", "**Dokumenten-ID:** XY-1\n**Titel:** Notiz: kurz\n", "", "",
       "", "", "title: 'Notiz: kurz'\nheader:\n    left: 'Notiz: kurz'\n    right: XY-1\n"},
      {"typed texts are quoted", "---\ntitle: \"1.0\"\n---\n", "true", "", "", "",
       "title: \"1.0\"\nwatermark: \"true\"\nheader:\n    left: \"1.0\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LayoutYAML(c.text, c.watermark, c.center, c.logo, c.lang), c.want);
  }
}

TEST(ZnxLayout, WatermarkTextIsOneLineOfAtMostSixtyCharacters) {
  std::string seventy;
  for (int i = 0; i < 70; ++i) seventy += "ä";
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "ä";
  // The limit counts characters, not bytes: seventy two-byte characters are cut to sixty.
  EXPECT_EQ(watermarkText(seventy), sixty);
  EXPECT_EQ(watermarkText(sixty), sixty);
  // No-break and ideographic spaces are trimmed like blanks.
  EXPECT_EQ(watermarkText("\u00a0 a \t\n b \u3000"), "a b");
  EXPECT_EQ(watermarkText(""), "");
}

}  // namespace
