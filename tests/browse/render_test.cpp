// Browsed documents and folder pages, the repair of pasted Markdown, and the
// rewriting and resolving of links.
#include <gtest/gtest.h>

#include <regex>

#include "browse/render.h"
#include "render/renderer.h"
#include "support/temp_dir.h"

namespace tarnwick::browse {
namespace {

using test::TempDir;

const std::string kDocs = std::string(TARNWICK_TESTS_DIR) + "/browse/docs";

// One Renderer is built on first use and shared by every test in this file.
const render::Renderer& renderer() {
  static const render::Renderer r = render::NewRenderer();
  return r;
}

bool has(const std::string& html, const std::string& part) { return html.find(part) != std::string::npos; }

TEST(BrowseRender, DocumentWithItsLinksRewritten) {
  auto doc = BrowseRender(renderer(), kDocs, "index.md", "github");
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(doc->title, "Handbuch");
  EXPECT_GT(doc->size, 0);
  // The modified time is ISO 8601 to the second, with Z or a numeric offset.
  EXPECT_TRUE(std::regex_match(doc->modified, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << doc->modified;
  const std::string& h = doc->html;
  EXPECT_TRUE(h.starts_with("<div class=\"markdown\">")) << h;
  // Each fragment must appear verbatim, so attribute order is part of the check.
  const std::vector<std::string> expected = {
      // Documents and folders navigate by data-md, keeping their href.
      R"(<a href="getting-started/install.md#schritte" rel="nofollow" data-md="getting-started/install.md">)",
      R"(<a href="getting-started/" rel="nofollow" data-md="getting-started">)",
      R"(<a href="release-notes.md" rel="nofollow" data-md="release-notes.md">)",
      // Local files go through the raw route; only what is not an image is a download.
      R"(<a href="/raw?path=assets%2Flogo.png" rel="nofollow">)",
      R"(<a href="/raw?path=assets%2Fmanual.pdf" download="manual.pdf" rel="nofollow">)",
      // Broken, with the reason as the title.
      R"(<a rel="nofollow" class="broken-link" aria-disabled="true" title="Datei nicht gefunden: fehlt.md" data-broken="fehlt.md">)",
      R"(<a rel="nofollow" class="broken-link" aria-disabled="true" title="Ziel außerhalb des Verzeichnisses" data-broken="../geheim.md">)",
      R"(<a rel="nofollow" class="broken-link" aria-disabled="true" title="Anker nicht gefunden: #gibt-es-nicht" data-broken="#gibt-es-nicht">)",
      R"(<a href="mailto:qm@example.org" rel="nofollow">)",
      R"(<img src="/raw?path=assets%2Flogo.png" alt="Logo")",
      R"(<span class="broken-img" title="Bild nicht gefunden: assets/fehlt.png">Bild nicht gefunden: Fehlt</span>)",
  };
  for (const auto& e : expected) EXPECT_TRUE(has(h, e)) << e << "\n---\n" << h;
  // A fragment that differs from a heading's id only in letter case leads to it.
  EXPECT_TRUE(std::regex_search(h, std::regex(R"(<a href="#einleitung"[^>]*>Einleitung</a>)"))) << h;
  // Web links open outside.
  EXPECT_TRUE(std::regex_search(h, std::regex(R"(<a href="https://example.org/seite"[^>]*class="[^"]*external-link")")))
      << h;
  // External links open in a new window, and their rel gains noopener and noreferrer.
  EXPECT_TRUE(has(h, "target=\"_blank\"")) << h;
  EXPECT_TRUE(std::regex_search(h, std::regex(R"(rel="nofollow noopener noreferrer")"))) << h;
}

TEST(BrowseRender, FoldersAndRefusals) {
  // A folder with index.md renders exactly like that file.
  auto folder = BrowseRender(renderer(), kDocs, "getting-started", "github");
  auto index = BrowseRender(renderer(), kDocs, "getting-started/index.md", "github");
  ASSERT_TRUE(folder && index);
  EXPECT_EQ(folder->title, "Erste Schritte");
  EXPECT_EQ(folder->html, index->html);
  // A folder page has size 0 and no modified time, even though it renders its index.md.
  EXPECT_EQ(folder->size, 0);
  EXPECT_EQ(folder->modified, "");

  // A folder without one lists its documents.
  auto qm = BrowseRender(renderer(), kDocs, "qm", "github-dark");
  ASSERT_TRUE(qm);
  // The listing's title is the folder name with a capital first letter; files appear under their
  // titles, in byte order of file name, so upper-case names come first.
  EXPECT_EQ(qm->title, "Qm");
  EXPECT_EQ(qm->html,
            "<div class=\"markdown\"><h1>Qm</h1><ul class=\"vdir\">"
            "<li class=\"vdir-file\"><a data-md=\"qm/SOP-QM-001.md\">Reinigung der Kühlräume</a></li>"
            "<li class=\"vdir-file\"><a data-md=\"qm/falscher-name.md\">Temperaturprotokoll</a></li>"
            "<li class=\"vdir-file\"><a data-md=\"qm/ohne-nummer.md\">Formular ohne Nummer</a></li>"
            "<li class=\"vdir-file\"><a data-md=\"qm/sop-qm-002.md\">Wareneingang prüfen</a></li></ul></div>");
  // Subfolders nest as open details elements, and a _vorlagen folder below the root is listed.
  auto archiv = BrowseRender(renderer(), kDocs, "archiv", "github");
  ASSERT_TRUE(archiv);
  EXPECT_EQ(archiv->html,
            "<div class=\"markdown\"><h1>Archiv</h1><ul class=\"vdir\"><li class=\"vdir-dir\"><details open><summary>"
            "<a data-md=\"archiv/_vorlagen\">_vorlagen</a></summary><ul class=\"vdir\"><li class=\"vdir-file\">"
            "<a data-md=\"archiv/_vorlagen/alt.md\">Altes Formblatt</a></li></ul></details></li></ul></div>");

  // leer holds no Markdown file, Groß.MD has an upper-case extension, and roh.md opens front
  // matter that never closes.
  TempDir dir;
  dir.write("leer/notiz.txt", "x");
  dir.write("Groß.MD", "# Groß\n");
  dir.write("roh.md", "---\nkein: ende\n\n# Sichtbar\n");
  auto empty = BrowseRender(renderer(), dir.path(), "leer", "github");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->html,
            "<div class=\"markdown\"><h1>Leer</h1><p>Keine Markdown-Dateien in diesem Verzeichnis.</p></div>");
  auto root = BrowseRender(renderer(), dir.path(), "", "github");
  ASSERT_TRUE(root);
  // The root's page is titled Übersicht rather than after a folder name.
  EXPECT_EQ(root->title, "Übersicht");
  // Upper-case .MD is a Markdown file when asked for by name.
  EXPECT_TRUE(BrowseRender(renderer(), dir.path(), "Groß.MD", "github"));
  // Front matter without its end renders whole.
  auto raw = BrowseRender(renderer(), dir.path(), "roh.md", "github");
  ASSERT_TRUE(raw);
  EXPECT_TRUE(has(raw->html, "kein: ende")) << raw->html;

  // A path that names a non-Markdown file is refused rather than rendered.
  EXPECT_EQ(BrowseRender(renderer(), dir.path(), "leer/notiz.txt", "github").error().message,
            "not a markdown file: leer/notiz.txt");
  EXPECT_EQ(BrowseRender(renderer(), kDocs, "escape.md", "github").error().message,
            "security violation: escape.md is outside root " + kDocs);
  EXPECT_EQ(BrowseRender(renderer(), kDocs, "../outside/secret.md", "github").error().message,
            "security violation: ../outside/secret.md escapes root " + kDocs);
  EXPECT_EQ(BrowseRender(renderer(), dir / "nichts", "", "github").error().message,
            "root directory does not exist: " + (dir / "nichts"));
  // RenderDir refuses a path that is a file.
  EXPECT_EQ(RenderDir(*NewRoot(kDocs), renderer(), "alpha.md", "github").error().message,
            "not a directory: alpha.md");
}

TEST(BrowseRender, PastedMarkdownIsRepaired) {
  struct Case {
    std::string in, out;
  };
  // A heading marker or a thematic break glued to prose moves to its own line, keeping
  // indentation. Markers inside code spans, indented code or fences stay, as do C# and ***bold***,
  // and a fence left open is closed with its own marker and a trailing newline.
  const std::vector<Case> cases = {
      {"Text ## Abschnitt", "Text\n## Abschnitt"},
      {"Text## Abschnitt", "Text\n## Abschnitt"},
      {"Ende. # Titel und mehr", "Ende.\n# Titel und mehr"},
      {"C# ist eine Sprache", "C# ist eine Sprache"},
      {"`a ## b` und ``x # y``", "`a ## b` und ``x # y``"},
      {"Vor `code` dann ## Kopf", "Vor `code` dann\n## Kopf"},
      {"---Danach", "---\nDanach"},
      {"  ***Danach", "  ***\n  Danach"},
      {"--- Danach", "--- Danach"},
      {"***fett*** und ***mehr***", "***fett*** und ***mehr***"},
      // A longer break stays one break, and so does a setext underline.
      {"-----", "-----"},
      {"Titel\n=====\nUnterzeile\n------", "Titel\n=====\nUnterzeile\n------"},
      {"    eingerückt ## bleibt", "    eingerückt ## bleibt"},
      {"```\nim Block ## bleibt\n~~~\nnoch ## drin\n```\nText ## Kopf",
       "```\nim Block ## bleibt\n~~~\nnoch ## drin\n```\nText\n## Kopf"},
      {"~~~python\nx = 1 ## nein", "~~~python\nx = 1 ## nein\n~~~\n"},
      {"```\noffen", "```\noffen\n```\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizePastedMarkdown(c.in), c.out) << c.in;

  // Sound Markdown as found in real READMEs and change logs: every line stays
  // exactly as it is.
  const std::vector<std::string> sound = {
      "### Sub",
      "###### Deepest heading",
      "## Release 2.0 ## notes",
      "# C# and F# support",
      "| # | Name |\n|---|------|\n| 1 | Eins # zwei |",
      "Name | Wert\n------|------\na # b | c",
      "------|------",
      ":---|---:",
      "- a maximum # of times",
      "* item ## not a heading",
      "+ item # x",
      "12. step # 3 of the list",
      "3) step ## b",
      "> quoted # text ## here",
      "  - nested item # one",
  };
  // Tables, list items, quotes and headings with trailing hashes all come through unchanged.
  for (const auto& line : sound) EXPECT_EQ(normalizePastedMarkdown(line), line) << line;
  // Rendered, a level-3 heading is one h3 and nothing else.
  auto html = renderMarkdownToHTML(renderer(), "### Sub\n\n| # | Name |\n|---|---|\n| 1 | a |\n", "github");
  EXPECT_TRUE(has(html, "<h3")) << html;
  EXPECT_FALSE(has(html, "<h1")) << html;
  EXPECT_FALSE(has(html, "<h2")) << html;
  // The # in the table header stays a cell, so the table still renders.
  EXPECT_TRUE(has(html, "<table")) << html;
  // A glued marker still splits where it truly follows prose, and a break
  // glued to a heading leaves the heading whole.
  EXPECT_EQ(normalizePastedMarkdown("Satz.### Drei"), "Satz.\n### Drei");
  // The split comes right after the three dashes, and the heading keeps its trailing "## mit
  // Rest".
  EXPECT_EQ(normalizePastedMarkdown("---## Kopf ## mit Rest"), "---\n## Kopf ## mit Rest");

  // A line holding NUL bytes cannot have its code spans set aside safely.
  const std::string nul("A \0" "0\0 ## B `c`", 14);
  // The literal is split after \0 so that "0" is not read as a further octal digit; the explicit
  // length 14 keeps the embedded NULs.
  EXPECT_EQ(normalizeProseLine(nul), nul);
}

// dir is declared before root, so the folder exists when root's initialiser writes the files and
// opens docs as the root.
struct Links : ::testing::Test {
  TempDir dir;
  Root root = [this] {
    dir.write("docs/a.md", "# A\n");
    dir.write("docs/sub/b.md", "# B\n");
    dir.write("docs/mit leer.md", "# Leer\n");
    dir.write("docs/bild.JPG", "x");
    dir.write("docs/daten.csv", "x");
    dir.write("docs/Bericht (final).pdf", "x");
    return *NewRoot(dir / "docs");
  }();

  // By default the links sit in a.md at the root, so they resolve from the root folder.
  std::string rewrite(const std::string& html, const std::string& docPath = "a.md") {
    return rewriteMarkdownLinks(root, html, docPath);
  }
};

TEST_F(Links, TagRewriting) {
  struct Case {
    std::string in, out;
  };
  // Web and protocol-relative links gain noopener, noreferrer, external-link and _blank, keeping
  // any target already set. Local images go to /raw, while other files also get download with the
  // decoded name, and the query is dropped. Markdown links keep their href and gain a decoded,
  // normalised data-md. Escapes (after decoding %2e) and missing files turn into broken links.
  // javascript:, data:, query-only, anchorless and non-a tags stay as they are.
  const std::vector<Case> cases = {
      {R"(<a href="https://x.org" rel="nofollow">)",
       R"(<a href="https://x.org" rel="nofollow noopener noreferrer" class="external-link" target="_blank">)"},
      {R"(<a href="HTTP://x.org" target="_self" class="k">)",
       R"(<a href="HTTP://x.org" target="_self" class="k external-link" rel="noopener noreferrer">)"},
      {R"(<a href="//cdn.x.org/a">)",
       R"(<a href="//cdn.x.org/a" class="external-link" target="_blank" rel="noopener noreferrer">)"},
      {R"(<a href="bild.JPG">)", R"(<a href="/raw?path=bild.JPG">)"},
      {R"(<a href="daten.csv?x=1">)", R"(<a href="/raw?path=daten.csv" download="daten.csv">)"},
      {R"(<a href="Bericht%20(final).pdf">)",
       R"(<a href="/raw?path=Bericht+%28final%29.pdf" download="Bericht (final).pdf">)"},
      {R"(<a href="mit%20leer.md#x">)", R"(<a href="mit%20leer.md#x" data-md="mit leer.md">)"},
      {R"(<a href="/sub/b.md">)", R"(<a href="/sub/b.md" data-md="sub/b.md">)"},
      {R"(<a href="sub">)", R"(<a href="sub" data-md="sub">)"},
      {R"(<a href="sub/../a.md?q">)", R"(<a href="sub/../a.md?q" data-md="a.md">)"},
      {R"(<a href="%2e%2e/geheim.md">)",
       R"(<a class="broken-link" aria-disabled="true" title="Ziel außerhalb des Verzeichnisses" data-broken="%2e%2e/geheim.md">)"},
      {R"(<a href="sub/../../x.md" class="c">)",
       R"(<a class="c broken-link" aria-disabled="true" title="Ziel außerhalb des Verzeichnisses" data-broken="sub/../../x.md">)"},
      {R"(<a href="fehlt.md">)",
       R"(<a class="broken-link" aria-disabled="true" title="Datei nicht gefunden: fehlt.md" data-broken="fehlt.md">)"},
      {R"j(<a href="javascript:alert(1)">)j", R"j(<a href="javascript:alert(1)">)j"},
      {R"(<a href="data:text/html,x">)", R"(<a href="data:text/html,x">)"},
      {R"(<a href="?nur=query">)", R"(<a href="?nur=query">)"},
      {R"(<a name="x">)", R"(<a name="x">)"},
      {R"(<abbr title="x">)", R"(<abbr title="x">)"},
      {R"(<img src="bild.JPG" alt="B">)", R"(<img src="/raw?path=bild.JPG" alt="B">)"},
      {R"(<img src="sub" alt="">)", R"(<span class="broken-img" title="Bild nicht gefunden: sub">Bild nicht gefunden: sub</span>)"},
      {R"(<img src="../x.png" alt="X">)",
       R"(<span class="broken-img" title="Bild außerhalb des Verzeichnisses">Bild nicht gefunden: X</span>)"},
      {R"(<img src="https://x.org/a.png">)", R"(<img src="https://x.org/a.png">)"},
      {R"(<img src="data:image/png;base64,AAAA">)", R"(<img src="data:image/png;base64,AAAA">)"},
      {R"(<a href="fehlt.md" unclosed)", R"(<a href="fehlt.md" unclosed)"},
  };
  // The /raw path is form-encoded, so for example "Bericht (final).pdf" becomes
  // Bericht+%28final%29.pdf.
  for (const auto& c : cases) EXPECT_EQ(rewrite(c.in), c.out) << c.in;
  // Relative to the document's own folder.
  EXPECT_EQ(rewrite(R"(<a href="b.md">)", "sub/b.md"), R"(<a href="b.md" data-md="sub/b.md">)");
  EXPECT_EQ(rewrite(R"(<a href="../a.md">)", "sub\\b.md"), R"(<a href="../a.md" data-md="a.md">)");
}

TEST_F(Links, Anchors) {
  const std::string body = R"(<h2 id="Über-uns">Über uns</h2><p id="plain">x</p><h2 id="a_b">ab</h2>)";
  struct Case {
    std::string link, out;
  };
  // A fragment is matched against the ids in the body: exactly, after percent-decoding, ignoring
  // case, or by equal slugs. #A-B and a_b both slugify to a-b, so the rewritten href uses the id
  // as found.
  const std::vector<Case> cases = {
      {"#", R"(<a href="#">)"},
      {"#plain", R"(<a href="#plain">)"},
      {"#%C3%9Cber-uns", R"(<a href="#%C3%9Cber-uns">)"},
      {"#über-uns", R"(<a href="#Über-uns">)"},
      {"#A-B", R"(<a href="#a_b">)"},
      {"#PLAIN", R"(<a href="#plain">)"},
      {"#nirgends",
       R"(<a class="broken-link" aria-disabled="true" title="Anker nicht gefunden: #nirgends" data-broken="#nirgends">)"},
      {"#!!!", R"(<a class="broken-link" aria-disabled="true" title="Anker nicht gefunden: #!!!" data-broken="#!!!">)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rewrite(body + "<a href=\"" + c.link + "\">"), body + c.out) << c.link;
  // Letters are lower-cased, including umlauts; spaces, underscores and tabs become hyphens, and !
  // and ? are dropped.
  EXPECT_EQ(slugifyAnchor("Über uns_2-X!?\tä"), "über-uns-2-x-ä");
}

TEST_F(Links, ResolveForThePage) {
  // Duplicate links collapse into one key. Each answer is keep, md (folders included), file with
  // an image flag, or broken with a reason.
  auto r = ResolveLinks(root, "sub/b.md",
                        {"../a.md", "../a.md", "https://x.org", "#top", "mailto:a@b.c", "../../x.md", "nichts.md",
                         "../bild.JPG", "../daten.csv", "../sub", "../mit%20leer.md"});
  Json j = Json::object();
  for (const auto& [k, v] : r) j[k] = v.toJson();
  EXPECT_EQ(j.dump(),
            R"({"#top":{"kind":"keep"},"../../x.md":{"kind":"broken","reason":"Ziel außerhalb des Verzeichnisses"},)"
            R"("../a.md":{"kind":"md","path":"a.md"},"../bild.JPG":{"kind":"file","path":"bild.JPG","image":true},)"
            R"("../daten.csv":{"kind":"file","path":"daten.csv"},"../mit%20leer.md":{"kind":"md","path":"mit leer.md"},)"
            R"("../sub":{"kind":"md","path":"sub"},"https://x.org":{"kind":"keep"},"mailto:a@b.c":{"kind":"keep"},)"
            R"("nichts.md":{"kind":"broken","reason":"Datei nicht gefunden: nichts.md"}})");

  // BrowseLinks checks the document path against the root and needs the root to exist.
  EXPECT_TRUE(BrowseLinks(root.dir(), "sub/b.md", {"a.md"}));
  EXPECT_EQ(BrowseLinks(root.dir(), "../x.md", {"a.md"}).error().message,
            "security violation: ../x.md escapes root " + root.dir());
  EXPECT_EQ(BrowseLinks(dir / "nichts", "a.md", {}).error().message,
            "root directory does not exist: " + (dir / "nichts"));
}

TEST(BrowseLinksClassify, Targets) {
  // A drive-letter path and a bare fragment are not local targets; the fragment and the query are
  // cut off in either order.
  EXPECT_EQ(classifyTarget("C:/x.md").first, false);
  EXPECT_EQ(classifyTarget("a.md#x?y").second, "a.md");
  EXPECT_EQ(classifyTarget("a.md?y#x").second, "a.md");
  EXPECT_EQ(classifyTarget("#x").first, false);
  // A leading slash resolves from the document's folder, so a/b.md with /c.md gives a/c.md, and a
  // path escaping the root gives an empty string.
  EXPECT_EQ(resolveDocTarget("a/b.md", "/c.md"), "a/c.md");
  EXPECT_EQ(resolveDocTarget("b.md", "./x/../c.md"), "c.md");
  EXPECT_EQ(resolveDocTarget("a/b.md", "../.."), "");
  // The image test reads the extension of the last path component, ignoring case; a name without a
  // dot is no image.
  EXPECT_TRUE(isViewableImage("a/B.AVIF"));
  EXPECT_FALSE(isViewableImage("a.png/readme"));
  EXPECT_FALSE(isViewableImage("png"));
}

}  // namespace
}  // namespace tarnwick::browse
