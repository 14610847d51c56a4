/*
 * Tests form records. FormRefOf identifies a blank form by doc_id, version and the SHA-256 of its
 * exact bytes. SetFormRecord writes a meta record into the front matter, and FormRecordOf and
 * IsFormRecord read it back. The reference number helpers suggest the next doc_id, collect doc_ids
 * from a folder tree and build file names. The directory tests run inside a TempDir and depend on
 * a depth-first walk in name order.
 */
#include "znx/form_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/temp_dir.h"
#include "znx/refno.h"
#include "znx/signature.h"

namespace tarnwick::znx {
namespace {

// A blank form whose body keeps its {{title}} placeholder. Its bytes are hashed, so any edit
// changes the reference.
const std::string kBlank = "---\ndoc_id: FB-QM-001\nversion: \"2\"\ntitle: Prüfung\n---\n\n# {{title}}\n";

// Builds a record for kBlank with document number 7, which the tests expect to see written as
// doc_no.
FormRecord record(std::string by, std::string at) {
  FormRecord r;
  r.form = FormRefOf(kBlank);
  r.form.docNo = "7";
  r.filledBy = std::move(by);
  r.completedAt = std::move(at);
  return r;
}

TEST(FormRefOf, DescribesABlankFormByItsExactBytes) {
  FormRef ref = FormRefOf(kBlank);
  EXPECT_EQ(ref.docId, "FB-QM-001");
  EXPECT_EQ(ref.version, "2");
  EXPECT_EQ(ref.docNo, "");
  EXPECT_EQ(ref.sha256, sha256Hex(kBlank));
  EXPECT_EQ(ref.sha256.size(), 64u);
  std::string crlf = kBlank;
  crlf.replace(crlf.find('\n'), 1, "\r\n");
  // Replacing only the first line feed with CRLF changes the hash, because the digest is taken
  // over the raw bytes with no line-end normalizing.
  EXPECT_NE(FormRefOf(crlf).sha256, ref.sha256);
  EXPECT_EQ(ref.toJson().dump(),
            R"({"docId":"FB-QM-001","version":"2","docNo":"","sha256":")" + ref.sha256 + "\"}");
}

TEST(SetFormRecord, WritesTheRecordLastAndKeepsTheOtherKeys) {
  auto filled = SetFormRecord(kBlank, record("Anna", "2025-03-04T10:00:00+01:00"));
  ASSERT_TRUE(filled) << filled.error().message;
  const std::string sha = sha256Hex(kBlank);
  // The meta block follows the existing keys. doc_no and completed_at are written quoted, while
  // filled_by is plain.
  EXPECT_EQ(*filled,
            "---\ndoc_id: FB-QM-001\nversion: \"2\"\ntitle: Prüfung\nmeta:\n"
            "  schema: znx-form-record/v1\n  form:\n    doc_id: FB-QM-001\n    version: \"2\"\n"
            "    doc_no: \"7\"\n    sha256: " + sha +
                "\n  filled_by: Anna\n  completed_at: \"2025-03-04T10:00:00+01:00\"\n---\n\n# {{title}}\n");

  auto found = FormRecordOf(*filled);
  ASSERT_TRUE(found.found);
  EXPECT_EQ(found.record.filledBy, "Anna");
  EXPECT_EQ(found.record.completedAt, "2025-03-04T10:00:00+01:00");
  // Filling the filled form again keeps the reference to the first blank form.
  FormRef again = FormRefOf(*filled);
  // docNo and sha256 come from the stored meta form entry, not from the bytes of the filled text.
  EXPECT_EQ(again.docNo, "7");
  EXPECT_EQ(again.sha256, sha);

  // An old record is replaced, the other keys keep their order and comments.
  auto twice =
      SetFormRecord("---\n# kept\nmeta: old\ntitle: 'T'  # note\n---\nbody\n", record("", ""));
  ASSERT_TRUE(twice);
  EXPECT_TRUE(twice->starts_with("---\n# kept\ntitle: 'T'  # note\nmeta:\n")) << *twice;
  EXPECT_EQ(twice->find("filled_by"), std::string::npos);
  EXPECT_EQ(twice->find("completed_at"), std::string::npos);
  EXPECT_EQ(twice->find("context"), std::string::npos);
  EXPECT_TRUE(twice->ends_with("---\n\nbody\n"));
}

TEST(SetFormRecord, FormsOfTheExistingFrontMatter) {
  struct Case {
    const char* what;
    std::string text;
    std::string startsWith;
  };
  // With no front matter a new block is written and the leading blank lines are dropped. A
  // top-level list is dropped, a flow mapping is rewritten in block style, and a signature comment
  // in the body is removed.
  const Case cases[] = {
      {"no front matter", "\r\n\n# Body\n", "---\nmeta:\n  schema: znx-form-record/v1\n  form: {}\n---\n\n# Body"},
      {"a list is dropped", "---\n- a\n---\n# B\n", "---\nmeta:\n"},
      {"a flow mapping is written out", "---\n{a: 1, b: [x, y]}\n---\n# B\n", "---\na: 1\nb:\n  - x\n  - y\nmeta:\n"},
      {"the signature goes",
       "# B\n<!--znx-signature\nsigned_by: X\nsha256: 00\n-->\n", "---\nmeta:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormRecord r;
    auto out = SetFormRecord(c.text, r);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_TRUE(out->starts_with(c.startsWith)) << *out;
    EXPECT_EQ(out->find("znx-signature"), std::string::npos);
    EXPECT_TRUE(IsFormRecord(*out));
  }
  // Front matter that does not parse makes SetFormRecord fail.
  EXPECT_FALSE(SetFormRecord("---\na: [\n---\n", FormRecord{}));
}

TEST(FormRecordOf, OnlyTheRightSchemaCounts) {
  struct Case {
    std::string text;
    bool found;
  };
  // Only schema znx-form-record/v1 under a mapping meta counts. A form entry that is not a mapping
  // rejects the record, but unknown extra keys do not.
  const Case cases[] = {
      {"---\nmeta:\n  schema: znx-form-record/v1\n---\n", true},
      {"---\nmeta:\n  schema: znx-form-record/v2\n---\n", false},
      {"---\nmeta: text\n---\n", false},
      {"---\nmeta:\n  schema: znx-form-record/v1\n  form: [1]\n---\n", false},
      {"---\nmeta:\n  schema: znx-form-record/v1\n  extra: [1]\n---\n", true},
      {"---\n: [\n---\n", false},
      {"# no front matter\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(IsFormRecord(c.text), c.found);
  }
}

TEST(SuggestRefNo, NextNumberOfThePrefixAndArea) {
  struct Case {
    const char* prefix;
    const char* area;
    std::vector<std::string> existing;
    const char* want;
  };
  // The suggestion is one above the highest matching number, padded to at least three digits or to
  // the digit count of that highest entry: 0012 gives 0013, while 12 beside 0007 gives 013. Prefix
  // and area match without regard to case and are upper-cased. Surrounding spaces are trimmed, and
  // other prefixes, other areas and non-numbers are ignored. A blank prefix or area gives no
  // suggestion.
  const Case cases[] = {
      {"sop", "qm", {}, "SOP-QM-001"},
      {"sop", "qm", {"SOP-QM-001", "sop-qm-7", "SOP-QM-0012"}, "SOP-QM-0013"},
      {"SOP", "QM", {"SOP-QM-12", "SOP-QM-0007"}, "SOP-QM-013"},
      {"SOP", "QM", {"SOP-KAL-050", " SOP-QM-002 ", "FB-QM-009", "SOP-QM-x"}, "SOP-QM-003"},
      {"SOP", " ", {"SOP-QM-001"}, ""},
      {"", "QM", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prefix) + "/" + c.area);
    EXPECT_EQ(SuggestRefNo(c.prefix, c.area, c.existing), c.want);
  }
}

TEST(RefNosInDir, WalksMarkdownFilesInOrderUpToTheLimit) {
  test::TempDir dir;
  dir.write("b.md", "---\ndoc_id: SOP-QM-002\n---\n");
  dir.write("A.MD", "---\ndoc_id: SOP-QM-001\n---\n");
  dir.write("c.txt", "---\ndoc_id: SOP-QM-009\n---\n");
  dir.write(".git/x.md", "---\ndoc_id: SOP-QM-008\n---\n");
  dir.write("sub/d.md", "**Dokumenten-ID:** VA-QM-003\n");
  dir.write("sub/none.md", "# no number\n");
  // The link points back to the root; VA-QM-003 appearing only once shows the walk does not follow
  // it.
  std::filesystem::create_directory_symlink(dir.path(), dir / "sub/loop");
  // A.MD is read despite its upper-case extension and sorts before b.md. c.txt and files under
  // .git are skipped, and the bold Dokumenten-ID line in a body counts as a number.
  EXPECT_EQ(RefNosInDir(dir.path(), 100),
            (std::vector<std::string>{"SOP-QM-001", "SOP-QM-002", "VA-QM-003"}));
  // A limit of 2 stops after the first two numbers found.
  EXPECT_EQ(RefNosInDir(dir.path(), 2), (std::vector<std::string>{"SOP-QM-001", "SOP-QM-002"}));
  // A missing folder gives an empty list rather than an error.
  EXPECT_TRUE(RefNosInDir(dir / "missing", 10).empty());
}

TEST(RefNosInDir, StopsAtTheLimitInAFolderOfTenThousandFiles) {
  test::TempDir dir;
  for (int i = 0; i < 10000; ++i) {
    char name[32];
    // Files are spread over 20 folders by i % 20, so d00 holds 0, 20, …, 9980, which is 500 files.
    std::snprintf(name, sizeof name, "d%02d/f%05d.md", i % 20, i);
    dir.write(name, "---\ndoc_id: SOP-QM-" + std::to_string(i) + "\n---\n");
  }
  auto refs = RefNosInDir(dir.path(), 5000);
  ASSERT_EQ(refs.size(), 5000u);
  // Depth first in name order: all of d00 (files 0, 20, 40, …) comes first.
  EXPECT_EQ(refs[0], "SOP-QM-0");
  EXPECT_EQ(refs[1], "SOP-QM-20");
  EXPECT_EQ(refs[499], "SOP-QM-9980");
  // refs[500] is the first file of d01.
  EXPECT_EQ(refs[500], "SOP-QM-1");
}

TEST(SuggestFileName, FromNumberVersionOrCompletion) {
  struct Case {
    std::string text;
    const char* ext;
    bool withVersion;
    const char* want;
  };
  // With withVersion set, the version gets a lower-case v prefix, so both v2.1 and V3 end up with
  // a lower-case v. A form record uses the date part of completed_at instead of the version. A
  // slash in the doc_id becomes an underscore, and ext works with or without its dot. Text with no
  // doc_id gives an empty name.
  const Case cases[] = {
      {"---\ndoc_id: SOP-QM-001\nversion: v2.1\n---\n", ".pdf", true, "SOP-QM-001_v2.1.pdf"},
      {"---\ndoc_id: SOP-QM-001\nversion: V3\n---\n", ".pdf", true, "SOP-QM-001_v3.pdf"},
      {"---\ndoc_id: SOP-QM-001\nversion: \"3\"\n---\n", "md", false, "SOP-QM-001.md"},
      {"---\ndoc_id: FB-QM-001\nmeta:\n  schema: znx-form-record/v1\n  completed_at: "
       "\"2025-03-04T10:00:00+01:00\"\n---\n",
       ".md", true, "FB-QM-001_2025-03-04.md"},
      {"---\ndoc_id: A/B\n---\n", ".md", false, "A_B.md"},
      {"# none\n", ".md", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(SuggestFileName(c.text, c.ext, c.withVersion), c.want);
  }
}

}  // namespace
}  // namespace tarnwick::znx
