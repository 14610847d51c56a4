// What the renderer receives: front matter reduced to its keys, the signature
// as front matter, image references rewritten, local images copied.
#include <gtest/gtest.h>

#include <filesystem>

#include "pdf/pdf.h"
#include "support/temp_dir.h"
#include "znx/signature.h"

namespace tarnwick::pdf {
namespace {

// prepareContent keeps only renderer keys. doc_id, version and event_kinds vanish silently, and
// other unknown keys are listed in ignored in their order. Only a block that changes is
// re-emitted: it is closed with "---", nested values are re-indented to four spaces, comments are
// kept and a byte-order mark is dropped. Text with nothing to drop comes back unchanged, as does a
// block that is never closed, not a mapping, broken or empty. When no keys remain, the block and
// the blank lines after it, "\r\n" included, are removed.
TEST(PdfPrepare, FrontMatterKeepsOnlyRendererKeys) {
  struct Case {
    std::string name, in, out;
    std::vector<std::string> ignored;
  } cases[] = {
      {"identity keys go silently, others are reported",
       "---\ndoc_id: SOP-1\nversion: 2\ntitle: Lagerung\nfoo: bar\n---\n# Text\n",
       "---\ntitle: Lagerung\n---\n# Text\n",
       {"foo"}},
      {"only identity keys: no front matter, leading empty lines gone",
       "---\ndoc_id: SOP-1\nversion: 2\n---\n\r\n\n# Text\n\nmore\n", "# Text\n\nmore\n", {}},
      {"all renderer keys: unchanged",
       "---\ntitle: A\nauthor: B\nlang: de\n---\nbody\n", "---\ntitle: A\nauthor: B\nlang: de\n---\nbody\n", {}},
      {"closed by dots", "---\nfoo: 1\ntitle: T\n...\nbody", "---\ntitle: T\n---\nbody", {"foo"}},
      {"never closed: not front matter", "---\nfoo: 1\nbody\n", "---\nfoo: 1\nbody\n", {}},
      {"not a mapping", "---\n- a\n- b\n---\nx\n", "---\n- a\n- b\n---\nx\n", {}},
      {"broken YAML", "---\nfoo: [\n---\nx\n", "---\nfoo: [\n---\nx\n", {}},
      {"empty block", "---\n---\nx\n", "---\n---\nx\n", {}},
      {"no front matter", "# Title\n---\n", "# Title\n---\n", {}},
      {"carriage returns on the fence lines",
       "---\r\ndoc_id: X\r\n---\r\n\r\nText\r\n", "Text\r\n", {}},
      {"nested values and line comments of kept keys stay, indented by four",
       "---\nheader:\n  left: A # links\n  right: B\nfoo: 1\nevent_kinds: [a]\nbar: 2\n---\nx",
       "---\nheader:\n    left: A # links\n    right: B\n---\nx",
       {"foo", "bar"}},
      {"byte-order mark: dropped when rewritten", "\xEF\xBB\xBF---\nfoo: 1\ntitle: T\n---\nx",
       "---\ntitle: T\n---\nx", {"foo"}},
      {"byte-order mark: kept when unchanged", "\xEF\xBB\xBF---\ntitle: T\n---\nx",
       "\xEF\xBB\xBF---\ntitle: T\n---\nx", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prepared p = prepareContent(c.in);
    EXPECT_EQ(p.text, c.out);
    EXPECT_EQ(p.ignored, c.ignored);
  }
}

// Prepare checks the trailing signature comment against the SHA-256 of the text before it. On a
// match, the comment is removed and its fields become a separate "signature:" front matter block
// placed before the document's own. doc_no, signed_by, signed_at, sha256 and alg come first, other
// fields follow in name order (beta before zeta), and signed_at comes out quoted.
TEST(PdfPrepare, SignatureBecomesFrontMatterOnlyWhenIntact) {
  std::string body = "---\ndoc_id: SOP-1\ntitle: Lagerung\n---\n# Lagerung\n";
  std::string signedText = body + "<!--znx-signature\ndoc_no: SOP-1\nsigned_by: Anna Muster\n"
                                  "signed_at: 2024-05-01T10:00:00+02:00\nsha256: " +
                           znx::sha256Hex(body) + "\nalg: ed25519\nzeta: z\nbeta: \n-->\n";
  Prepared p = Prepare(signedText);
  EXPECT_EQ(p.text, "---\nsignature:\n  doc_no: SOP-1\n  signed_by: Anna Muster\n"
                    "  signed_at: \"2024-05-01T10:00:00+02:00\"\n  sha256: " +
                        znx::sha256Hex(body) +
                        "\n  alg: ed25519\n  beta: \n  zeta: z\n---\n"
                        "---\ntitle: Lagerung\n---\n# Lagerung\n");
  EXPECT_TRUE(p.ignored.empty());

  std::string broken = signedText;
  // "# Lagerung" is ten bytes, so only the heading changes. The hash then no longer matches, and
  // both the comment and the signature block are dropped.
  broken.replace(broken.find("# Lagerung"), 10, "# Geändert");
  Prepared q = Prepare(broken);
  EXPECT_EQ(q.text, "---\ntitle: Lagerung\n---\n# Geändert\n");

  // A value is quoted when it starts with a space or holds a quote, backslash, newline or control
  // byte; those characters are escaped, with byte 1 written as "\x01". Non-ASCII text stays plain.
  EXPECT_EQ(frontSignatureBlock({{"meaning", " Freigabe"}, {"sig", "a\"b\\c\nd\x01"}, {"x", "ä ok"}}),
            "---\nsignature:\n  meaning: \" Freigabe\"\n  sig: \"a\\\"b\\\\c\\nd\\x01\"\n  x: ä ok\n---\n");
}

TEST(PdfPrepare, VariablesAreExpanded) {
  // doc_id is removed from the front matter, yet its value still fills {{doc_id}}, so expansion
  // reads the original keys.
  Prepared p = Prepare("---\ndoc_id: SOP-7\n---\nNummer {{doc_id}}\n");
  EXPECT_EQ(p.text, "Nummer SOP-7\n");
}

TEST(PdfPrepare, ImageReferences) {
  std::string md =
      "![a](https://x.org/a.png) ![b]( <http://x.org/b.jpg> ) ![c](https://x.org/a.png \"t\")\n"
      "![d](img/a b.png) ![e](HTTPS://x.org/e.png) [not](https://x.org/f.png)\n"
      "```\n![f](https://x.org/a.png)\n```\n";
  // Only image syntax with a lowercase http or https scheme counts. Angle brackets and titles are
  // unwrapped, and each address is listed once in first-seen order.
  EXPECT_EQ(RemoteImages(md), (std::vector<std::string>{"https://x.org/a.png", "http://x.org/b.jpg"}));

  Request req;
  req.Images["https://x.org/a.png"] = "\x89PNG\r\n\x1a\n....";
  // Only addresses with bytes in req.Images are rewritten; b.jpg has none and stays as written.
  ImageFiles f = imageFiles(md, req);
  std::string name = downloadedName("https://x.org/a.png", req.Images.begin()->second);
  // The file name is "remote/", then the first 16 hex digits of the address's SHA-256, then an
  // extension taken from the bytes.
  EXPECT_EQ(name, "remote/" + znx::sha256Hex("https://x.org/a.png").substr(0, 16) + ".png");
  ASSERT_EQ(f.files.size(), 1u);
  EXPECT_EQ(f.files.begin()->first, name);
  // Three references to one address, one file; other references untouched.
  EXPECT_EQ(f.text, "![a](" + name + ") ![b]( <http://x.org/b.jpg> ) ![c](" + name +
                        " \"t\")\n![d](img/a b.png) ![e](HTTPS://x.org/e.png) [not](https://x.org/f.png)\n"
                        "```\n![f](" + name + ")\n```\n");

  // With no bytes available, the text comes back unchanged.
  EXPECT_EQ(imageFiles(md, Request{}).text, md);
  Request none{.NoImages = true};
  none.Images = req.Images;
  // NoImages replaces every reference with the placeholder, even one whose bytes are available,
  // and writes no files.
  ImageFiles n = imageFiles("![a](x.png) ![b](https://x.org/a.png)", none);
  EXPECT_EQ(n.text, "![a](znx-ohne-bild) ![b](znx-ohne-bild)");
  EXPECT_TRUE(n.files.empty());
  // Warnings naming the placeholder are dropped, and the others keep their order.
  EXPECT_EQ(withoutPlaceholderWarnings({"a", "image znx-ohne-bild not found", "b"}),
            (std::vector<std::string>{"a", "b"}));
}

// imageExt falls back to ".png" for anything it does not recognise, BMP and icon included, while
// sniffImage still names those types. SVG gets ".svg" but no type. An "<svg" after 600 spaces is
// not found, so only the start of the data is examined.
TEST(PdfPrepare, ImageSniffing) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes, ext, type;
  } cases[] = {
      {"GIF87a...", ".gif", "image/gif"},
      {"\x89PNG\r\n\x1a\n...", ".png", "image/png"},
      {"\xFF\xD8\xFF\xE0", ".jpg", "image/jpeg"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, ".webp", "image/webp"},
      {"<?xml version=\"1.0\"?><svg xmlns=...>", ".svg", ""},
      {"BM....", ".png", "image/bmp"},
      {"\0\0\1\0"s, ".png", "image/x-icon"},
      {"<html><body>not an image</body></html>", ".png", ""},
      {std::string(600, ' ') + "<svg", ".png", ""},
      {"", ".png", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(imageExt(c.bytes), c.ext);
    EXPECT_EQ(sniffImage(c.bytes), c.type);
  }
}

// copyImages copies local references that resolve to files inside the base folder and keeps their
// relative paths. An unquoted destination ends at the first space, so "img/a b.png" copies img/a.
// ../ escapes, drive-letter paths, fragments, absolute paths (even ones inside docs), missing
// files and folders are all skipped.
TEST(PdfPrepare, CopyImagesStaysInsideTheDocumentFolder) {
  test::TempDir docs, job;
  docs.write("img/a.png", "A");
  docs.write("img/a", "A-short");
  docs.write("b.png", "B");
  docs.write("sub/../c.png", "C");
  // The outside file's name includes the process id, so parallel runs do not collide.
  std::string outside = docs.write("../tarnwick-outside-" + std::to_string(getpid()) + ".png", "X");
  copyImages("![a](img/a.png) ![s](img/a b.png) ![b](./b.png) ![u](../" +
                 std::filesystem::path(outside).filename().string() +
                 ") ![c](C:/x.png) ![h](#x) ![abs](" + docs.path() + "/b.png) ![m](missing.png) ![d](img/)",
             docs.path() + "/sub/..", job.path());
  // Removed right after the call, so the file does not stay behind whatever the checks find.
  std::filesystem::remove(outside);
  EXPECT_EQ(test::slurp(job / "img/a.png"), "A");
  EXPECT_EQ(test::slurp(job / "img/a"), "A-short");  // the destination ends at the space
  EXPECT_EQ(test::slurp(job / "b.png"), "B");
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(job.path()))
    names.push_back(std::filesystem::relative(e.path(), job.path()).string());
  std::sort(names.begin(), names.end());
  // The directory walk shows that nothing else was written.
  EXPECT_EQ(names, (std::vector<std::string>{"b.png", "img", "img/a", "img/a.png"}));
  copyImages("![a](b.png)", "", job.path());  // no base folder: nothing happens
}

}  // namespace
}  // namespace tarnwick::pdf
