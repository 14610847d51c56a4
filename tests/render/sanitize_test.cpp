/*
 * Tests the user-content sanitising policy in four ways: a table of element and attribute rules,
 * URL cleaning, hostile documents read from a file, and agreement between the one-pass path and
 * the tree path. Every test shares one policy built by policy(). ruleRows() and hostileDocs() each
 * feed more than one test, and the last test reuses both to compare sanitize with sanitizeTree.
 * sanitizePlain returns nothing when an input must go through the parser. When it does return, its
 * output has to equal sanitizeTree's.
 */
#include "render/sanitize.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace tarnwick::render {
namespace {

// Built on the first call as a function-local static, so every test uses the same policy instance
// and construction happens once.
const Policy& policy() {
  static const Policy p = Policy::userContent();
  return p;
}

// The views point at string literals, so they stay valid for the life of the static table that
// holds them.
struct Row {
  std::string_view in;
  std::string_view out;
};

// Every element and attribute rule of the policy: what passes, what goes.
const std::vector<Row>& ruleRows() {
  // Each row is checked on its own, so order does not matter. Several rows show the rules by their
  // result. An a without href loses its tag and keeps its text ("x"). An img or area left with no
  // allowed attribute vanishes entirely (""). A boolean attribute such as open comes out as
  // open="". Links get rel="nofollow", and an allowed rel value like "tag" is kept with nofollow
  // appended.
  static const std::vector<Row> rows = {
      // Global attributes.
      {R"(<p dir="RTL">x</p>)", R"(<p dir="RTL">x</p>)"},
      {R"(<p dir="up">x</p>)", "<p>x</p>"},
      {R"(<p lang="de">x</p>)", R"(<p lang="de">x</p>)"},
      {R"(<p lang="1">x</p>)", "<p>x</p>"},
      {R"(<p id="a:b.c">x</p>)", R"(<p id="a:b.c">x</p>)"},
      {R"(<p id="##">x</p>)", "<p>x</p>"},
      {R"(<p title="Ä, b (c) [d]!">x</p>)", R"(<p title="Ä, b (c) [d]!">x</p>)"},
      {R"(<p title="a<b">x</p>)", "<p>x</p>"},
      // Elements without attributes of their own.
      {"<article><aside><figure><section><hgroup>x</hgroup></section></figure></aside></article>",
       "<article><aside><figure><section><hgroup>x</hgroup></section></figure></aside></article>"},
      {"a<br>b<wbr>c<hr>", "a<br>b<wbr>c<hr>"},
      {"<abbr>a</abbr><acronym>b</acronym><cite>c</cite><dfn>d</dfn><em>e</em><mark>f</mark>",
       "<abbr>a</abbr><acronym>b</acronym><cite>c</cite><dfn>d</dfn><em>e</em><mark>f</mark>"},
      {"<s>a</s><samp>b</samp><strong>c</strong><sub>d</sub><sup>e</sup><var>f</var>",
       "<s>a</s><samp>b</samp><strong>c</strong><sub>d</sub><sup>e</sup><var>f</var>"},
      {"<b>a</b><i>b</i><small>c</small><strike>d</strike><tt>e</tt><u>f</u>",
       "<b>a</b><i>b</i><small>c</small><strike>d</strike><tt>e</tt><u>f</u>"},
      {"<ruby>a<rp>(</rp><rt>b</rt></ruby>", "<ruby>a<rp>(</rp><rt>b</rt></ruby>"},
      {"<dl><dt>a</dt><dd>b</dd></dl>", "<dl><dt>a</dt><dd>b</dd></dl>"},
      {"<figure><figcaption>c</figcaption></figure>", "<figure><figcaption>c</figcaption></figure>"},
      {"<h1>1</h1><h2>2</h2><h3>3</h3><h4>4</h4><h5>5</h5><h6>6</h6>",
       "<h1>1</h1><h2>2</h2><h3>3</h3><h4>4</h4><h5>5</h5><h6>6</h6>"},
      // Own attributes.
      {"<details open>x</details>", R"(<details open="">x</details>)"},
      {R"(<blockquote cite="https://a.org/x">q</blockquote>)",
       R"(<blockquote cite="https://a.org/x">q</blockquote>)"},
      {R"(<q cite="javascript:x">q</q>)", "<q>q</q>"},
      {R"(<a href="https://a.org" id="top_1">x</a>)", R"(<a href="https://a.org" id="top_1" rel="nofollow">x</a>)"},
      {R"(<a id="a.b">x</a>)", "x"},
      {R"(<a href="x" rel="me" target="_blank">x</a>)", R"(<a href="x" rel="nofollow">x</a>)"},
      {R"(<map name="m1"><area shape="rect" coords="1,2,3,4" href="/a" alt="A" rel="tag"></map>)",
       R"(<map name="m1"><area shape="rect" coords="1,2,3,4" href="/a" alt="A" rel="tag nofollow"></map>)"},
      {R"(<area shape="star" coords="1">)", ""},
      {R"(<img src="a.png" alt="A" width="10" height="20%" align="middle" usemap="#m">)",
       R"(<img src="a.png" alt="A" width="10" height="20%" align="middle" usemap="#m">)"},
      {R"(<img src="a.png" width="10px" onerror="x">)", R"(<img src="a.png">)"},
      {R"(<img onerror="x">)", ""},
      {R"(<time datetime="2024-01-02T10:00:00Z">t</time>)", R"(<time datetime="2024-01-02T10:00:00Z">t</time>)"},
      {R"(<time datetime="soon">t</time>)", "<time>t</time>"},
      {R"(<bdo dir="rtl">x</bdo><bdi dir="ltr">y</bdi>)", R"(<bdo dir="rtl">x</bdo><bdi dir="ltr">y</bdi>)"},
      {"<bdo>x</bdo>", "x"},
      {R"(<del cite="old" datetime="2024">a</del><ins datetime="x">b</ins>)",
       R"(<del cite="old" datetime="2024">a</del><ins>b</ins>)"},
      {R"(<ol type="A"><li type="i" value="3">x</li></ol><ul type="disc"></ul>)",
       R"(<ol type="A"><li type="i" value="3">x</li></ol><ul type="disc"></ul>)"},
      {R"(<ol type="x"><li value="-1">x</li></ol>)", "<ol><li>x</li></ol>"},
      // A list's first number: digits only, on ordered lists only.
      {R"(<ol start="3"><li>x</li></ol><ul start="3"></ul>)", R"(<ol start="3"><li>x</li></ol><ul></ul>)"},
      {R"(<ol start="-1"></ol><ol start="3x"></ol><ol start=""></ol>)", "<ol></ol><ol></ol><ol></ol>"},
      {R"(<table width="100%" height="5" summary="S"><caption>c</caption><colgroup span="2" align="left" valign="top"><col width="10" span="1"></colgroup><thead align="center"><tr valign="bottom"><th scope="col" abbr="A" colspan="2">h</th></tr></thead><tbody><tr><td rowspan="2" headers="h1 h2" nowrap="nowrap" align="right">d</td></tr></tbody><tfoot><tr><td>f</td></tr></tfoot></table>)",
       R"(<table width="100%" height="5" summary="S"><caption>c</caption><colgroup span="2" align="left" valign="top"><col width="10" span="1"></colgroup><thead align="center"><tr valign="bottom"><th scope="col" abbr="A" colspan="2">h</th></tr></thead><tbody><tr><td rowspan="2" headers="h1 h2" nowrap="nowrap" align="right">d</td></tr></tbody><tfoot><tr><td>f</td></tr></tfoot></table>)"},
      {R"(<table><tbody><tr><td style="text-align: center" align="middle" colspan="x">d</td></tr></tbody></table>)",
       "<table><tbody><tr><td>d</td></tr></tbody></table>"},
      {R"(<meter value="0.5" min="0" max="1" low=".2" high="8e-1" optimum="+1">m</meter>)",
       R"(<meter value="0.5" min="0" max="1" low=".2" high="8e-1" optimum="+1">m</meter>)"},
      {R"(<meter value="half">m</meter><progress value="1" max="x">p</progress>)",
       R"(m<progress value="1">p</progress>)"},
      {R"(<input type="checkbox" checked disabled class="task" name="n">)",
       R"(<input type="checkbox" checked="" disabled="" class="task">)"},
      {R"(<input name="n">)", ""},
      // Classes on exactly the listed elements; styles on span, code, pre, div.
      {R"(<div class="a" style="color: red" id="any thing">x</div>)",
       R"(<div class="a" style="color: red" id="any thing">x</div>)"},
      {R"(<span class="k" style="x">a</span><code class="c">b</code><pre class="p" style="y">c</pre>)",
       R"(<span class="k" style="x">a</span><code class="c">b</code><pre class="p" style="y">c</pre>)"},
      {R"(<p class="a" style="x">p</p><blockquote class="b">q</blockquote><aside class="c">r</aside>)",
       R"(<p class="a">p</p><blockquote class="b">q</blockquote><aside class="c">r</aside>)"},
      {R"(<h2 id="x y" class="t">h</h2>)", R"(<h2 id="x y" class="t">h</h2>)"},
      {R"(<ul class="u"><li class="l">a</li></ul><ol class="o"></ol><dl class="n"><dt class="n">t</dt><dd class="d">d</dd></dl>)",
       R"(<ul class="u"><li class="l">a</li></ul><ol class="o"></ol><dl><dt>t</dt><dd class="d">d</dd></dl>)"},
      {R"(<details class="d"><summary class="s">s</summary></details>)",
       R"(<details class="d"><summary class="s">s</summary></details>)"},
      {R"(<table class="t"><thead class="h"><tr class="r"><th class="c">a</th></tr></thead><tbody class="b"><tr><td class="d">b</td></tr></tbody></table>)",
       R"(<table class="t"><thead class="h"><tr class="r"><th class="c">a</th></tr></thead><tbody class="b"><tr><td class="d">b</td></tr></tbody></table>)"},
      {R"(<a href="/x" class="c">a</a><sup class="s">1</sup><section class="s">x</section><em style="x">e</em>)",
       R"(<a href="/x" rel="nofollow">a</a><sup>1</sup><section>x</section><em>e</em>)"},
      // Elements outside the policy: tags go, text stays, except where the
      // content goes too.
      {"<font>a</font><center>b</center><button>c</button>", "abc"},
      {"<svg><text>s</text></svg><math><mi>m</mi></math>", "sm"},
      {"a<script>x</script><style>y</style><iframe>z</iframe><noscript>n</noscript><title>t</title>b",
       "ab"},
      {"a<object>o</object><noembed>e</noembed><noframes>f</noframes><nostyle>s</nostyle>b", "ab"},
      {"a<!-- c -->b", "ab"},
  };
  // Returned by reference to the static, so callers never copy the table.
  return rows;
}

TEST(Sanitizer, ElementAndAttributeRules) {
  // Streaming r.in names the failing row, since one test covers the whole table.
  for (const Row& r : ruleRows()) EXPECT_EQ(policy().sanitize(r.in), r.out) << r.in;
}

TEST(Sanitizer, URLRules) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"https://a.org/x?y=1#z", "https://a.org/x?y=1#z"},
      {"  HTTP://a.org  ", "http://a.org"},
      {"mailto:x@y.org", "mailto:x@y.org"},
      {"other.md", "other.md"},
      {"#frag", "#frag"},
      {"//cdn.org/x", "//cdn.org/x"},
      {"ä ö", std::nullopt},
      {"a\tb", std::nullopt},
      {"ftp://a.org", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"JaVaScRiPt:alert(1)", std::nullopt},
      {"data:text/html,x", std::nullopt},
      {"vbscript:x", std::nullopt},
      {"a:b/c", std::nullopt},
      {":x", ":x"},
      {"x(y):z", "x(y):z"},
      {"(https://a.org)", "(https://a.org)"},
      {"1a:b", "1a:b"},
      {"a_b:c", "a_b:c"},
      {"ä:x", "%C3%A4:x"},
      {"a+b-c.d:x", std::nullopt},
      {"x%zz", std::nullopt},
      {"/ä\"", "/%C3%A4%22"},
  };
  for (const auto& [in, out] : cases) {
    auto got = cleanURL(in);
    // Presence is compared first and the value only when both exist, so a wrong accept or reject
    // is reported without dereferencing an empty optional.
    EXPECT_EQ(got.has_value(), out.has_value()) << in;
    if (got && out) {
      EXPECT_EQ(*got, *out) << in;
    }
  }
}

// Hostile documents from tests/render/hostile.txt: one per block, blocks
// separated by a line "----". Nothing executable survives and a second
// pass changes nothing.
std::vector<std::string> hostileDocs() {
  // A missing or unreadable file yields an empty string. The loop then produces a single empty
  // document, and the size assertion in HostileInputs fails.
  std::ifstream in(std::string(TARNWICK_TESTS_DIR) + "/render/hostile.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  std::vector<std::string> docs;
  size_t pos = 0;
  // Using <= rather than < lets a separator at the very end produce a final empty document. For
  // "a\n----\n" (size 7), "a" is pushed, pos becomes 7, and the next pass pushes "".
  while (pos <= all.size()) {
    size_t sep = all.find("\n----\n", pos);
    docs.push_back(all.substr(pos, sep == std::string::npos ? std::string::npos : sep - pos));
    if (sep == std::string::npos) break;
    // Six is the length of the separator "\n----\n", so the next document starts right after it.
    pos = sep + 6;
  }
  return docs;
}

TEST(Sanitizer, HostileInputs) {
  std::vector<std::string> docs = hostileDocs();
  // Guards against a short or wrongly split file making the loop below pass trivially.
  ASSERT_GT(docs.size(), 30u);
  for (const std::string& doc : docs) {
    std::string once = policy().sanitize(doc);
    std::string lower;
    // Lowercased through unsigned char so that mixed-case forms like "<ScRiPt" or "JaVaScRiPt:"
    // are caught by the lowercase patterns below.
    for (char c : once) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view bad : {"<script", "<iframe", "<style", "<svg", "<math", "<object", "<embed",
                                 "<form", "<meta", "<link", "<base", "javascript:", "vbscript:",
                                 "data:", "<!--", "srcdoc", "formaction", "<textarea"})
      EXPECT_EQ(lower.find(bad), std::string::npos) << "'" << bad << "' survived in\n" << doc << "\n=>\n" << once;
    // No event handler inside any tag.
    for (size_t lt = lower.find('<'); lt != std::string::npos; lt = lower.find('<', lt + 1)) {
      // If no '>' follows, find gives npos and the subtraction gives a huge count, which substr
      // clamps to the end of the string.
      std::string tag = lower.substr(lt, lower.find('>', lt) - lt);
      // " on" catches any attribute name beginning with "on" after a space inside the tag text.
      EXPECT_EQ(tag.find(" on"), std::string::npos) << tag << " from\n" << doc;
    }
    // A second pass must return its input unchanged, so sanitised output is a fixed point of the
    // policy.
    EXPECT_EQ(policy().sanitize(once), once) << doc;
  }
}

// The one-pass path must give exactly what the parser gives, and must leave
// to the parser whatever the parser would rearrange. Each row: an input and
// whether the one-pass path takes it.
TEST(Sanitizer, OnePassAgreesWithTheParser) {
  // plain states whether sanitizePlain is expected to take the input, meaning it returns a value
  // rather than deferring to the parser.
  struct PathRow {
    std::string_view in;
    bool plain;
  };
  // The pre rows turn on the parser dropping one line feed directly after <pre>. A literal "\n" is
  // taken by the one-pass path, while "&#10;", which decodes to a line feed in that same place, is
  // left to the parser. The remaining false rows are inputs the tree builder would move, close or
  // reinterpret, or lexical forms such as unquoted attributes, bare ampersands, invalid UTF-8 and
  // control bytes.
  const PathRow rows[] = {
      // What the renderer writes.
      {"<h1 id=\"a\">T &amp; &lt;x&gt; &quot;q&quot; it's</h1>\n<p>a<br>\nb <em>c <strong>d</strong></em></p>\n", true},
      {"<p><a href=\"https://a.org/?x=1&amp;y=2\" title=\"t &#39;q&#39;\">l</a> &#x1f604;&zwj;&#x1f466; &#8203;</p>", true},
      {"<pre class=\"chroma\"><code class=\"language-go\"><span class=\"k\">func</span> f()\n</code></pre>\n", true},
      {"<table>\n<thead>\n<tr>\n<th>a</th>\n</tr>\n</thead>\n<tbody>\n<tr>\n<td><em>b</em></td>\n</tr>\n</tbody>\n</table>\n", true},
      {"<ul>\n<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> x</li>\n<li>\n<p>y</p>\n<ol start=\"3\">\n<li>z</li>\n</ol>\n</li>\n</ul>\n", true},
      {"<details class=\"f\" open><summary>s</summary><div><dl><dt>k</dt><dd>v</dd></dl></div></details>", true},
      {"<section class=\"footnotes\" data-footnotes>\n<ol>\n<li id=\"fn-1\">\n<p>n <a href=\"#fnref-1\" class=\"footnote-backref\" data-footnote-backref aria-label=\"Back\">\u21a9</a></p>\n</li>\n</ol>\n</section>", true},
      {"<blockquote class=\"markdown-alert markdown-alert-note\">\n<p>x</p>\n</blockquote>\n<hr />\n<div class=\"page-break\"></div>", true},
      {"<p><img src=\"a.png\" alt=\"a &gt; b\" /><span title=\"x\">:x:</span><del>d</del><sup>1</sup></p>", true},
      // The line feed after <pre>.
      {"<pre>\nx</pre>", true},
      {"<pre>\n\nx</pre>", true},
      {"<pre>\n<code>x</code></pre>", true},
      {"<pre>&#10;x</pre>", false},
      {"<pre>\n&#10;x</pre>", false},
      // Rearranged by the tree builder.
      {"<p>a<div>b</div>c</p>", false},
      {"<p>a<p>b</p></p>", false},
      {"<em>a<p>b</p></em>", false},
      {"<h1>a<h2>b</h2></h1>", false},
      {"<a href=\"x\">a<a href=\"y\">b</a></a>", false},
      {"<b>a<i>b</b>c</i>", false},
      {"<p>a <a id=\"x\"> b</p><p>c</a></p>", false},
      {"<p>a</p></p>", false},
      {"</br>", false},
      {"<p>open", false},
      {"<table><tr><td>x</td></tr></table>", false},
      {"<table>text<tbody></tbody></table>", false},
      {"<table><tbody><tr>x<td>y</td></tr></tbody></table>", false},
      {"<td>x</td>", false},
      {"<div><li>x</li></div>", false},
      {"<ul><li>a<li>b</li></li></ul>", false},
      {"<dt>x</dt>", false},
      {"<div/>x", false},
      // Lexical forms left to the parser.
      {"a<!-- c -->b", false},
      {"<P>x</P>", false},
      {"<p class=x>y</p>", false},
      {"<p class='x'>y</p>", false},
      {"<p class=\"a\"class=\"b\">y</p>", false},
      {"<p class=\"a\" class=\"b\">y</p>", false},
      {"<p>a & b</p>", false},
      {"<p>&copy; &amp</p>", false},
      {"<p>&#0; &#x80; &#xD800; &#x110000;</p>", false},
      {"<p>a\rb</p>", false},
      {"<p>a\x01" "b</p>", false},
      {"<p>\xC3(</p>", false},
      {"<p>\xED\xA0\x80</p>", false},
      {"<p>a < b</p>", false},
      {"<script>x</script>", false},
      {"<font>x</font>", false},
      {"<svg><a href=\"x\">y</a></svg>", false},
  };
  for (const PathRow& r : rows) {
    std::optional<std::string> plain = policy().sanitizePlain(r.in);
    EXPECT_EQ(plain.has_value(), r.plain) << r.in;
    if (plain) {
      // Only checked when the one-pass path accepted; a declined input has no plain output to
      // compare.
      EXPECT_EQ(*plain, policy().sanitizeTree(r.in)) << r.in;
    }
  }
  // Both ways agree on everything else the tests know, whichever path the
  // input takes.
  std::vector<std::string> inputs = hostileDocs();
  // Each string_view row input is turned into an owned std::string, so the hostile documents and
  // rule inputs share one vector.
  for (const Row& r : ruleRows()) inputs.emplace_back(r.in);
  // sanitize may take either path, so this holds whichever one it chooses for each input.
  for (const std::string& in : inputs) EXPECT_EQ(policy().sanitize(in), policy().sanitizeTree(in)) << in;
}

}  // namespace
}  // namespace tarnwick::render
