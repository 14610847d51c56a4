/*
 * Tests document metadata. ParseHeader reads bold 'Label:' items from the first forty body lines.
 * DocumentMeta prefers front matter and falls back to that header value by value. The kind
 * functions map a reference-number prefix to a kind and its labels, and the vocabulary supplies
 * shared lists, name tests and their JSON. Each prefill marker is also run through ExtractFields,
 * tying the list to the field scanner. DocumentInfo's JSON is checked for key order and for nulls
 * where optional values are unset.
 */
#include "znx/meta.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "znx/fields.h"
#include "znx/kinds.h"
#include "znx/text.h"
#include "znx/vocabulary.h"

using tarnwick::Json;
using tarnwick::znx::DocumentInfo;
using tarnwick::znx::DocumentMeta;
using tarnwick::znx::ExtractFields;
using tarnwick::znx::Header;
using tarnwick::znx::IsEventKind;
using tarnwick::znx::isFrontMatterKey;
using tarnwick::znx::IsPrefillField;
using tarnwick::znx::isServerOwnedKey;
using tarnwick::znx::KindFromRef;
using tarnwick::znx::KindLabel;
using tarnwick::znx::kindShort;
using tarnwick::znx::Meta;
using tarnwick::znx::ParseHeader;
using tarnwick::znx::SharedLists;
using tarnwick::znx::sharedOptionList;
using tarnwick::znx::Signature;

namespace {

// Writes n numbered lines, so an item appended after them lands on line n+1.
std::string fillerLines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "Zeile " + std::to_string(i + 1) + "\n";
  return out;
}

TEST(ZnxHeader, ReadsBoldLabelsOfTheFirstBodyLines) {
  struct Case {
    const char* name;
    std::string text;
    Header want;
  };
  // Expectations follow Header's order: title, refNo, version, validFrom, kind, then the lines of
  // refNo, version, validFrom and title, 0 when absent. A bracketed or braced placeholder gives
  // neither value nor line. A label with nothing after it still records its line, as validFromLine
  // 3 shows. A colon outside the bold is not accepted, and an escaped bar still separates items. A
  // rule stops the scan only once something was found. The 40th line counts and the 41st does not.
  const Case cases[] = {
      {"table row with two items",
       "# T\n| **Dokumenten-ID:** SOP-QM-001 | **Version:** 1.0 |\n",
       {"", "SOP-QM-001", "1.0", "", "sop", 2, 2, 0, 0}},
      {"placeholders and brackets are no values",
       "**Version:** [Version]\n**Titel:** {{title}}\n**Gültig ab:**\n",
       {"", "", "", "", "", 0, 0, 3, 0}},
      {"colon inside the bold, blanks around",
       "** Titel :** Lagerung\n**Dokument-ID**: VA-X-1\n**Dokument-ID:**VA-QM-002 * fett\n",
       {"Lagerung", "VA-QM-002", "", "", "va", 3, 0, 0, 1}},
      {"escaped bar in a cell",
       "| **Version:** 1.0 \\| **Titel:** Proben |\n",
       {"Proben", "", "1.0", "", "", 0, 1, 0, 1}},
      {"first accepted occurrence wins",
       "**Version:** 1\n**Version:** 2\n**Gültig ab:** 1.1.\n**Gültig ab:** 2.2.",
       {"", "", "1", "1.1.", "", 0, 1, 3, 0}},
      {"labels compare exactly",
       "**titel:** x\n**VERSION:** 2\n",
       {"", "", "", "", "", 0, 0, 0, 0}},
      {"lines counted from the body",
       "---\ntitle: T\n---\n\n**Version:** 3\r\n",
       {"", "", "3", "", "", 0, 5, 0, 0}},
      {"stops at a rule once something was found",
       "**Dokument-ID:** FB-A-1\n---\n**Version:** 2\n",
       {"", "FB-A-1", "", "", "form", 1, 0, 0, 0}},
      {"a rule before any item does not stop",
       "Vorwort\n---\n**Version:** 2\n",
       {"", "", "2", "", "", 0, 3, 0, 0}},
      {"fortieth line counts",
       fillerLines(39) + "**Version:** 40\n",
       {"", "", "40", "", "", 0, 40, 0, 0}},
      {"forty-first does not",
       fillerLines(40) + "**Version:** 41\n",
       {"", "", "", "", "", 0, 0, 0, 0}},
      {"invalid bytes stay in the value",
       "**Titel:** A\xff"
       "B | x\n",
       {"A\xff"
        "B",
        "", "", "", "", 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Header h = ParseHeader(c.text);
    EXPECT_EQ(h.title, c.want.title);
    EXPECT_EQ(h.refNo, c.want.refNo);
    EXPECT_EQ(h.version, c.want.version);
    EXPECT_EQ(h.validFrom, c.want.validFrom);
    EXPECT_EQ(h.kind, c.want.kind);
    EXPECT_EQ(h.refNoLine, c.want.refNoLine);
    EXPECT_EQ(h.versionLine, c.want.versionLine);
    EXPECT_EQ(h.validFromLine, c.want.validFromLine);
    EXPECT_EQ(h.titleLine, c.want.titleLine);
  }
}

TEST(ZnxMeta, FrontMatterFirstLegacyHeaderSecond) {
  struct Case {
    const char* name;
    std::string text;
    Meta want;
  };
  // Expectations are refNo, version, title, kind, then each value's source. A blank front-matter
  // version falls back to the header alone, leaving refNoSource empty. Invalid YAML makes every
  // value come from the header. A reference number with an unknown prefix is kept but has no kind.
  const Case cases[] = {
      {"front matter wins",
       "---\ndoc_id: SOP-QM-001\nversion: \"2\"\ntitle: \" Lager \"\n---\n**Dokumenten-ID:** "
       "VA-X-9 | "
       "**Version:** 1 | **Titel:** Alt\n",
       {"SOP-QM-001", "2", " Lager ", "sop", "frontmatter", "frontmatter"}},
      {"header only",
       "**Dokumenten-ID:** in-qm-7 | **Version:** 1.0\n**Titel:** Hinweis\n",
       {"in-qm-7", "1.0", "Hinweis", "info", "header", "header"}},
      {"blank front matter version falls back",
       "---\nversion: \"  \"\n---\n**Version:** 3\n",
       {"", "3", "", "", "", "header"}},
      {"invalid YAML falls back",
       "---\ndoc_id: [x\n---\n**Dokument-ID:** FB-QM-3\n",
       {"FB-QM-3", "", "", "form", "header", ""}},
      {"unknown prefix has no kind",
       "---\ndoc_id: XY-QM-001\n---\n",
       {"XY-QM-001", "", "", "", "frontmatter", ""}},
      {"nothing", "# Nur Text\n", {"", "", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Meta m = DocumentMeta(c.text);
    EXPECT_EQ(m.refNo, c.want.refNo);
    EXPECT_EQ(m.version, c.want.version);
    EXPECT_EQ(m.title, c.want.title);
    EXPECT_EQ(m.kind, c.want.kind);
    EXPECT_EQ(m.refNoSource, c.want.refNoSource);
    EXPECT_EQ(m.versionSource, c.want.versionSource);
  }
  Meta m{"SOP-1", "2", "T", "sop", "", ""};
  // value maps the front-matter keys doc_id, version and title to their fields.
  EXPECT_EQ(m.value("doc_id"), "SOP-1");
  EXPECT_EQ(m.value("version"), "2");
  EXPECT_EQ(m.value("title"), "T");
  // kind is not such a key, so it gives an empty string although the field is set.
  EXPECT_EQ(m.value("kind"), "");
}

TEST(ZnxKinds, PrefixDecidesKindAndLabels) {
  struct Case {
    std::string_view refNo, kind, label, shortLabel;
  };
  // The prefix before the first hyphen decides, in any letter case, and a reference with no hyphen
  // counts as a whole. Both IN and INFO give info. A leading hyphen leaves no prefix and so no
  // kind.
  const Case cases[] = {
      {"SOP-QM-001", "sop", "Standardarbeitsanweisung (SOP)", "Standardarbeitsanweisung"},
      {"sop-qm-001", "sop", "Standardarbeitsanweisung (SOP)", "Standardarbeitsanweisung"},
      {"Va-KAL-2", "va", "Verfahrensanweisung (VA)", "Verfahrensanweisung"},
      {"FB", "form", "Formblatt (FB)", "Formblatt"},
      {"IN-X-1", "info", "Information (INFO)", "Information"},
      {"info-x-1", "info", "Information (INFO)", "Information"},
      {"QM-001", "", "", ""},
      {"", "", "", ""},
      {"-SOP", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refNo);
    std::string kind = KindFromRef(c.refNo);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(KindLabel(kind), c.label);
    EXPECT_EQ(kindShort(kind), c.shortLabel);
  }
  // A name outside the known kinds has no label.
  EXPECT_EQ(KindLabel("sonstiges"), "");
}

TEST(ZnxVocabulary, ListsAndTheirJson) {
  const auto& lists = SharedLists();
  // Every call returns the same object.
  EXPECT_EQ(&lists, &SharedLists());
  Json j = lists.toJson();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The JSON must keep exactly this key order.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"eventKinds", "prefill", "frontMatterKeys", "symbols"}));
  EXPECT_EQ(j["eventKinds"], Json({"OUT_OF_RANGE", "DEVIATION", "NO_DATA", "CALIBRATION_DUE",
                                   "CERT_EXPIRING", "LOW_BATTERY"}));
  EXPECT_EQ(j["frontMatterKeys"],
            Json({"doc_id", "version", "title", "description", "event_kinds", "meta"}));
  // Each prefill entry has a name, a marker and a label; the fourth is ort, with a 30-underscore
  // marker.
  EXPECT_EQ(j["prefill"][3], Json({{"name", "ort"},
                                   {"marker", "[@#ort " + std::string(30, '_') + "]"},
                                   {"label", "Zone › Gerät › Probe"}}));
  EXPECT_EQ(j["symbols"][0]["name"], "Status");

  // Every marker is a field of its own name, as the scanner reads it.
  for (const auto& p : lists.prefill) {
    SCOPED_TRACE(p.name);
    // Each marker must scan as exactly one field with its entry's name, and that name must pass
    // IsPrefillField.
    auto r = ExtractFields(p.marker);
    ASSERT_EQ(r.fields.size(), 1u);
    EXPECT_EQ(r.fields[0].name, p.name);
    EXPECT_TRUE(IsPrefillField(p.name));
  }
  EXPECT_EQ(lists.prefill[0].marker, "[@#ereignis ____________]");
  // The sixth marker's field has 3 rows, and the seventh's has 70 chars, both as the scanner reads
  // them from the marker.
  EXPECT_EQ(ExtractFields(lists.prefill[5].marker).fields[0].rows, 3);
  EXPECT_EQ(ExtractFields(lists.prefill[6].marker).fields[0].chars, 70);

  // Eight symbol groups in fixed order, with the number of symbols in each.
  const std::pair<const char*, size_t> groups[] = {
      {"Status", 15}, {"Farben", 15},  {"Pfeile", 15},  {"Technik", 15},
      {"Wetter", 8},  {"Zeichen", 18}, {"Nummern", 10}, {"Gesichter", 12}};
  ASSERT_EQ(lists.symbols.size(), std::size(groups));
  for (size_t i = 0; i < std::size(groups); ++i) {
    SCOPED_TRACE(groups[i].first);
    EXPECT_EQ(lists.symbols[i].name, groups[i].first);
    EXPECT_EQ(lists.symbols[i].symbols.size(), groups[i].second);
    for (const std::string& s : lists.symbols[i].symbols) {
      // Each symbol must be a single rune.
      EXPECT_EQ(tarnwick::znx::runeCount(s), 1) << s;
      EXPECT_EQ(s.find("\xEF\xB8\x8F"), std::string::npos) << s;  // no variation selector
    }
  }
}

TEST(ZnxVocabulary, NameTests) {
  EXPECT_TRUE(IsEventKind("NO_DATA"));
  // Event kinds and front-matter keys compare exactly, letter case included.
  EXPECT_FALSE(IsEventKind("no_data"));
  EXPECT_FALSE(IsPrefillField("Ort"));
  EXPECT_TRUE(isFrontMatterKey("meta"));
  EXPECT_FALSE(isFrontMatterKey("Doc_ID"));
  // Server-owned keys accept the capitalized, upper-case and ue spellings listed.
  for (std::string_view key : {"Status", "GÜLTIG_AB", "gueltig_ab", "Watermark", "review_due"})
    EXPECT_TRUE(isServerOwnedKey(key)) << key;
  // A longer word that starts with a key is not a key.
  EXPECT_FALSE(isServerOwnedKey("statuses"));
  // event_kinds has a shared list of six entries; an unknown name gives an empty list.
  EXPECT_EQ(sharedOptionList("event_kinds").size(), 6u);
  EXPECT_TRUE(sharedOptionList("colours").empty());
}

TEST(ZnxDocumentInfo, JsonKeysAndNulls) {
  DocumentInfo empty;
  // A default DocumentInfo still writes every key in this order, with null for eventKinds and
  // signature.
  Json j = empty.toJson();
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"refNo", "kind", "kindLabel", "version", "title",
                                            "description", "eventKinds", "eventKindsSet", "fields",
                                            "prefillFields", "fieldErrors", "headerInBody",
                                            "signature"}));
  EXPECT_TRUE(j["eventKinds"].is_null());
  EXPECT_TRUE(j["signature"].is_null());

  DocumentInfo full;
  // An empty but set list serializes as an empty array, not null.
  full.eventKinds = std::vector<std::string>{};
  full.fields = 3;
  // The signature serializes its form, fields, line and endLine.
  full.signature = Signature{"end", {{"signed_by", "Anna"}}, 7, 10};
  j = full.toJson();
  EXPECT_EQ(j["eventKinds"], Json::array());
  EXPECT_EQ(j["fields"], 3);
  EXPECT_EQ(
      j["signature"],
      Json({{"form", "end"}, {"fields", {{"signed_by", "Anna"}}}, {"line", 7}, {"endLine", 10}}));
}

}  // namespace
