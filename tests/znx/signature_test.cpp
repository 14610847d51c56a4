/*
 * Tests recognition of two signature forms: an end form, which is an HTML comment block closing
 * the text, and a front form, which is a YAML block holding an indented signature key.
 * SplitSignature yields the optional signature with its first and last line plus the remaining
 * text. RemoveSignature, skipFrontSignature and endSignatureAt must agree with that split in every
 * case. signatureFields turns key: value lines into a map, unquoting some literals. CheckSignature
 * hashes the remaining text and compares it with the sha256 field to report whether the signature
 * is intact.
 */
#include "znx/signature.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "znx/text.h"

using tarnwick::Json;
using tarnwick::znx::CheckSignature;
using tarnwick::znx::endSignatureAt;
using tarnwick::znx::RemoveSignature;
using tarnwick::znx::sha256Hex;
using tarnwick::znx::signatureFields;
using tarnwick::znx::SignatureSplit;
using tarnwick::znx::skipFrontSignature;
using tarnwick::znx::SplitSignature;
using tarnwick::znx::toUpper;

namespace {

using Fields = std::map<std::string, std::string>;

const std::string kEndBlock = "<!--znx-signature\nsigned_by: Anna\nsha256: abc\n-->\n";
const std::string kFrontBlock = "---\nsignature:\n  signed_by: Anna\n---\n";

TEST(ZnxSignature, RecognisesBothFormsAndOnlyThem) {
  struct Case {
    const char* name;
    std::string text;
    std::string form;  // empty: no signature
    // One-based first and last line of the block, e.g. kFrontBlock followed by "# Doc" gives 1 and
    // 4.
    int64_t line, endLine;
    std::string rest;
  };
  // Trailing blanks after the marker and after the end block are tolerated, but any text after it,
  // a marker mid-line, a line without a colon, an empty key or a block with no key rejects the end
  // form. The front form needs indented fields and a line break after its closing dashes, while
  // blank lines and tabs inside are allowed. A marker line with extra words opens no block, so a
  // later valid marker is the one taken.
  const Case cases[] = {
      {"end form", "Text\n" + kEndBlock, "end", 2, 5, "Text\n"},
      {"end form with blanks after the marker and after the block",
       "Text\n<!--znx-signature \t\r\nsigned_by: Anna\r\n-->\r\n\n \t", "end", 2, 4, "Text\n"},
      {"end form alone", kEndBlock, "end", 1, 4, ""},
      {"front form", kFrontBlock + "# Doc", "front", 1, 4, "# Doc"},
      {"front form with blank lines and tabs",
       "---\r\nsignature:\r\n\ta: 1\r\n\r\n  b: 2\r\n---\r\nX", "front", 1, 6, "X"},
      {"text after the end block", "Text\n" + kEndBlock + "Noch ein Absatz\n", "", 0, 0, ""},
      {"marker in the middle of a line", "Text " + kEndBlock, "", 0, 0, ""},
      {"line without colon", "<!--znx-signature\nsigned by Anna\nsha256: x\n-->", "", 0, 0, ""},
      {"empty key", "<!--znx-signature\n: x\nsha256: x\n-->", "", 0, 0, ""},
      {"no key at all", "<!--znx-signature\n\n-->", "", 0, 0, ""},
      {"front field not indented", "---\nsignature:\nsigned_by: Anna\n---\n# Doc", "", 0, 0, ""},
      {"front block of other YAML", "---\ntitle: T\n  signed_by: Anna\n---\n", "", 0, 0, ""},
      {"front block without closing line break", "---\nsignature:\n  a: 1\n---", "", 0, 0, ""},
      {"the first marker that matches counts",
       "A\n<!--znx-signature oops\nB\n<!--znx-signature\nsigned_by: Anna\n-->", "end", 4, 6,
       "A\n<!--znx-signature oops\nB\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignatureSplit split = SplitSignature(c.text);
    // Without a signature every helper is the identity: rest and removal give the text back, the
    // front skip is 0 and the end block starts at the text size.
    if (c.form.empty()) {
      EXPECT_FALSE(split.signature.has_value());
      EXPECT_EQ(split.rest, c.text);
      EXPECT_EQ(RemoveSignature(c.text), c.text);
      EXPECT_EQ(skipFrontSignature(c.text), 0u);
      EXPECT_EQ(endSignatureAt(c.text), c.text.size());
      continue;
    }
    ASSERT_TRUE(split.signature.has_value());
    EXPECT_EQ(split.signature->form, c.form);
    EXPECT_EQ(split.signature->line, c.line);
    EXPECT_EQ(split.signature->endLine, c.endLine);
    EXPECT_EQ(split.rest, c.rest);
    EXPECT_EQ(RemoveSignature(c.text), c.rest);
    // For the end form, endSignatureAt is the offset where the block begins, which equals the
    // length of the rest. For the front form, skipFrontSignature is the block length, which is the
    // text size minus the rest size.
    if (c.form == "end") {
      EXPECT_EQ(endSignatureAt(c.text), c.rest.size());
      EXPECT_EQ(skipFrontSignature(c.text), 0u);
    } else {
      EXPECT_EQ(skipFrontSignature(c.text), c.text.size() - c.rest.size());
      EXPECT_EQ(endSignatureAt(c.text), c.text.size());
    }
  }
}

TEST(ZnxSignature, FieldValuesAndQuotedLiterals) {
  struct Case {
    const char* name;
    std::string lines;
    Fields want;
  };
  const Case cases[] = {
      {"double quotes with escapes",
       "signed_at: \"2025-03-04 10:00\"\nx: \"a\\\"b\\\\c\\n\\t\\u00e4\\x41\\101\"",
       {{"signed_at", "2025-03-04 10:00"}, {"x", "a\"b\\c\n\täAA"}}},
      {"several characters in single quotes stay", "signed_by: 'Anna'", {{"signed_by", "'Anna'"}}},
      {"one character in single quotes",
       "a: 'A'\nb: '\\n'\nc: 'ä'",
       {{"a", "A"}, {"b", "\n"}, {"c", "ä"}}},
      {"backquotes are literal", "a: `x\\ny`", {{"a", "x\\ny"}}},
      {"a literal that does not unquote stays",
       "a: \"x\\qy\"\nb: \"a\"b\"\nc: \"\\ud800\"",
       {{"a", "\"x\\qy\""}, {"b", "\"a\"b\""}, {"c", "\"\\ud800\""}}},
      {"split at the first colon, trimmed",
       "  meaning :  Freigabe: QM  \nsha256:",
       {{"meaning", "Freigabe: QM"}, {"sha256", ""}}},
      {"later line overwrites", "a: 1\na: 2", {{"a", "2"}}},
      {"unknown keys are kept", "key_id: k1\nsig: AAA=", {{"key_id", "k1"}, {"sig", "AAA="}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The second argument false parses end-form lines, which need no indentation.
    auto f = signatureFields(c.lines, false);
    EXPECT_TRUE(f.valid);
    EXPECT_EQ(f.fields, c.want);
  }
  // In front form the unindented last line makes the whole set invalid, and then no field is
  // returned at all.
  auto front = signatureFields("  a: 1\n\n\tb: 2\nc: 3", true);
  EXPECT_FALSE(front.valid);
  EXPECT_TRUE(front.fields.empty());
}

// The digest must cover exactly the text before the block. Upper-case hex and spaces around the
// value are accepted, and whitespace after the block does not matter. A single inserted space or
// CRLF line endings change the digest, since the text is hashed byte for byte.
TEST(ZnxSignature, IntactWhenTheDigestMatchesTheRest) {
  const std::string body = "---\ndoc_id: SOP-QM-001\n---\n# Lagerung\n\nText.\n";
  const std::string digest = sha256Hex(body);
  ASSERT_EQ(digest.size(), 64u);
  // Pins sha256Hex to a fixed known vector besides the 64-character length, so a wrong hash cannot
  // pass merely by being consistent with itself.
  EXPECT_EQ(sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // Builds an end block whose sha256 value carries two leading spaces and a trailing one, to show
  // that the value is trimmed before comparing.
  auto signedText = [&](const std::string& text, const std::string& sum) {
    return text + "<!--znx-signature\nsigned_by: Anna\nsigned_at: 2025-03-04\nsha256:  " + sum +
           " \n-->\n";
  };
  auto state = CheckSignature(signedText(body, toUpper(digest)));
  EXPECT_TRUE(state.isSigned);
  EXPECT_TRUE(state.intact);
  EXPECT_EQ(state.signedBy, "Anna");
  EXPECT_EQ(state.signedAt, "2025-03-04");
  EXPECT_EQ(
      state.toJson(),
      Json({{"signed", true}, {"intact", true}, {"signedBy", "Anna"}, {"signedAt", "2025-03-04"}}));
  EXPECT_TRUE(CheckSignature(signedText(body, digest) + "\n\n  ").intact);

  std::string changed = body;
  changed.insert(changed.find("Text"), " ");
  EXPECT_FALSE(CheckSignature(signedText(changed, digest)).intact);
  std::string crlf = "---\r\ndoc_id: SOP-QM-001\r\n---\r\n# Lagerung\r\n\r\nText.\r\n";
  EXPECT_FALSE(CheckSignature(signedText(crlf, digest)).intact);

  // An unsigned text reports intact as false too, and its JSON carries empty signer and time
  // strings rather than leaving the keys out.
  auto unsignedState = CheckSignature(body);
  EXPECT_FALSE(unsignedState.isSigned);
  EXPECT_FALSE(unsignedState.intact);
  EXPECT_EQ(unsignedState.toJson(),
            Json({{"signed", false}, {"intact", false}, {"signedBy", ""}, {"signedAt", ""}}));

  // The front form covers the text after its block.
  std::string rest = "# Doc\n";
  std::string front = "---\nsignature:\n  sha256: " + sha256Hex(rest) + "\n---\n" + rest;
  EXPECT_TRUE(CheckSignature(front).intact);
}

}  // namespace
