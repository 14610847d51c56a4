/*
 * Converts Markdown to HTML with cmark-gfm. convertMarkdown first splits off the front matter and
 * reads it as YAML, then rewrites the text: fenceDisplayMath turns $$ blocks into tilde fences
 * with a reserved info word, and extractWideTables replaces very wide tables by placeholder HTML
 * blocks whose HTML is rendered separately. The parser runs with the GFM extensions and this
 * file's own extension, whose inline matcher creates formula nodes; transformTree then edits the
 * tree and hands headings, quotes, code blocks, raw HTML and generated nodes to that extension,
 * storing in each node's user data the markup or marker renderOwned needs. Those strings live in
 * Tree and in the wide table vector, which must outlive cmark_render_html. Parsing is serialised
 * by parseMutex; the other steps work on data of their own call.
 */
#include "render/markdown.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>
#include <cmark-gfm/buffer.h>
#include <cmark-gfm/render.h>
#include <re2/re2.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "render/emoji.h"
#include "render/highlight.h"
#include "render/transforms.h"
#include "znx/frontmatter.h"

namespace tarnwick::render {
namespace {

// Info string of the fenced blocks `fenceDisplayMath` writes.
constexpr std::string_view kDisplayMathInfo = "tarnwick-display-math";

// Markers in a generated inline node's user data.
char kMathMarker = 'm';
// The markers are told apart by address, never by value: renderGenerated, collectText and
// transformTree compare user data pointers with &kMathMarker and &kEmojiMarker.
char kEmojiMarker = 'e';

// Appends raw bytes to the renderer's output buffer, without escaping.
void put(cmark_html_renderer* r, std::string_view s) {
  cmark_strbuf_put(r->html, reinterpret_cast<const unsigned char*>(s.data()),
                   static_cast<bufsize_t>(s.size()));
}

// Puts block markup on a fresh line; nothing is added at the very start of the output.
void newlineIfNeeded(cmark_html_renderer* r) {
  if (r->html->size > 0 && r->html->ptr[r->html->size - 1] != '\n') cmark_strbuf_putc(r->html, '\n');
}

// Writes the unchanged stretches between special characters in one call each: a<b writes a, then
// &lt;, then b. The apostrophe is left as is.
void putEscaped(cmark_html_renderer* r, std::string_view s) {
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* rep = nullptr;
    switch (s[i]) {
      case '&': rep = "&amp;"; break;
      case '<': rep = "&lt;"; break;
      case '>': rep = "&gt;"; break;
      case '"': rep = "&quot;"; break;
      default: continue;
    }
    put(r, s.substr(from, i - from));
    put(r, rep);
    from = i + 1;
  }
  put(r, s.substr(from));
}

// cmark gives null for a node without literal; that becomes an empty view.
std::string_view literal(cmark_node* n) {
  const char* s = cmark_node_get_literal(n);
  return s ? std::string_view(s) : std::string_view();
}

// Each code point of a UTF-8 emoji as a numeric character reference, the
// zero-width joiner by name.
void putEmoji(cmark_html_renderer* r, std::string_view utf8) {
  size_t i = 0;
  while (i < utf8.size()) {
    auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte gives the length and its payload bits; each continuation byte adds six bits.
    // Example: E2 80 8D has lead bits 0x2 and continuations 0x00 and 0x0D, giving 0x200D, written
    // as &zwj;. A sequence cut short at the end keeps the bits read so far.
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < len && i + static_cast<size_t>(k) < utf8.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
    i += static_cast<size_t>(len);
    if (cp == 0x200D) {
      put(r, "&zwj;");
    } else {
      char buf[16];
      // Any other code point becomes a hex reference such as &#x41; for A.
      int n = std::snprintf(buf, sizeof buf, "&#x%x;", cp);
      put(r, std::string_view(buf, static_cast<size_t>(n)));
    }
  }
}

void renderCodeBlock(cmark_html_renderer* r, cmark_node* node) {
  std::string_view info;
  int fenceLength = 0, fenceOffset = 0;
  char fenceChar = 0;
  // Only fenced blocks have an info string; an indented block gets an empty word and plain pre and
  // code tags.
  if (cmark_node_get_fenced(node, &fenceLength, &fenceOffset, &fenceChar)) {
    const char* i = cmark_node_get_fence_info(node);
    info = i ? std::string_view(i) : std::string_view();
  }
  // The language word is the info string up to its first space or tab: for "go linenos" it is go.
  std::string_view word = info.substr(0, info.find_first_of(" \t"));
  std::string_view code = literal(node);
  newlineIfNeeded(r);
  // A block written by fenceDisplayMath: its content is the formula, and its last line break is
  // dropped so the closing \] follows the formula directly.
  if (word == kDisplayMathInfo) {
    if (code.ends_with('\n')) code.remove_suffix(1);
    put(r, R"(<p><span class="math display">\[)");
    putEscaped(r, code);
    put(r, "\\]</span></p>\n");
    return;
  }
  if (!word.empty()) {
    // The word is escaped in the class attribute because it comes from the document.
    if (std::optional<std::string> html = highlightCode(word, code)) {
      put(r, R"(<pre class="chroma"><code class="language-)");
      putEscaped(r, word);
      put(r, "\">");
      put(r, *html);
      put(r, "</code></pre>\n");
      return;
    }
    // An unknown language keeps its class on the code element, but the code is only escaped.
    put(r, R"(<pre><code class="language-)");
    putEscaped(r, word);
    put(r, "\">");
  } else {
    put(r, "<pre><code>");
  }
  putEscaped(r, code);
  put(r, "</code></pre>\n");
}

void renderGenerated(cmark_html_renderer* r, cmark_node* node, const char* marker) {
  std::string_view text = literal(node);
  if (marker == &kMathMarker) {
    bool display = text.starts_with("$$");
    size_t d = display ? 2 : 1;
    // The literal carries its delimiters: $x$ gives the inline formula x, $$x$$ the display
    // formula x.
    std::string_view formula = text.substr(d, text.size() - 2 * d);
    put(r, display ? R"(<span class="math display">\[)" : R"(<span class="math inline">\()");
    putEscaped(r, formula);
    put(r, display ? "\\]</span>" : "\\)</span>");
  } else if (text.starts_with(':')) {  // an emoji without Unicode form: ":name:"
    // Example: :name: gives a span titled name whose text is :name:.
    std::string_view name = text.substr(1, text.size() - 2);
    put(r, "<span title=\"");
    putEscaped(r, name);
    put(r, "\">");
    putEscaped(r, text);
    put(r, "</span>");
  } else {
    putEmoji(r, text);
  }
}

// Renders every node this program owns: headings with their attributes,
// alert blockquotes, code blocks, raw HTML under the policy, formulas and
// emoji. Attached to nodes after parsing, so the writer's own handling of
// those node kinds never runs.
void renderOwned(cmark_syntax_extension*, cmark_html_renderer* r, cmark_node* node,
                 cmark_event_type ev, int) {
  // cmark calls this for each owned node on enter and on exit; returning without output still lets
  // cmark write the node's children.
  bool entering = ev == CMARK_EVENT_ENTER;
  switch (cmark_node_get_type(node)) {
    case CMARK_NODE_HEADING:
      if (entering) {
        newlineIfNeeded(r);
        // The user data is the complete opening tag built by transformHeading, id and attributes
        // included.
        put(r, *static_cast<const std::string*>(cmark_node_get_user_data(node)));
      } else {
        // The closing tag is rebuilt from the level, since only the opening tag was stored.
        put(r, "</h" + std::to_string(cmark_node_get_heading_level(node)) + ">\n");
      }
      return;
    case CMARK_NODE_BLOCK_QUOTE:
      if (!cmark_node_get_user_data(node)) return;  // nested too deep: content only
      if (entering) {
        newlineIfNeeded(r);
        put(r, *static_cast<const std::string*>(cmark_node_get_user_data(node)));
      } else {
        newlineIfNeeded(r);
        put(r, "</blockquote>\n");
      }
      return;
    case CMARK_NODE_CODE_BLOCK:
      if (entering) renderCodeBlock(r, node);
      return;
    case CMARK_NODE_HTML_BLOCK:
      if (entering && cmark_node_get_user_data(node)) {  // a wide table written beforehand
        newlineIfNeeded(r);
        put(r, *static_cast<const std::string*>(cmark_node_get_user_data(node)));
      } else if (entering) {
        // Any other HTML block passes renderHTMLBlock, which keeps only page breaks and empty
        // anchors; anything else writes nothing.
        std::string kept = renderHTMLBlock(literal(node));
        if (!kept.empty()) {
          newlineIfNeeded(r);
          put(r, kept);
        }
      }
      return;
    case CMARK_NODE_HTML_INLINE:
      if (!entering) return;
      // Inline HTML with a marker was generated by this file; inline HTML from the document keeps
      // only anchor tags, anything else writes nothing.
      if (auto* marker = static_cast<const char*>(cmark_node_get_user_data(node)))
        renderGenerated(r, node, marker);
      else
        put(r, renderRawHTML(literal(node)));
      return;
    // The other owned kinds are lists, items, emphasis and strong emphasis nested too deep;
    // writing nothing drops their tags but not their content.
    default: return;
  }
}

// NUL counts as blank because peek_at answers 0 past the end of the paragraph.
bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0; }

// `$formula$` and `$$formula$$` inside a paragraph. A `$` opens only before
// a non-space, closes only after a non-space and not before a digit; the
// search never passes the next `$`, so a paragraph is scanned once.
cmark_node* matchMath(cmark_syntax_extension* ext, cmark_parser*, cmark_node*, unsigned char c,
                      cmark_inline_parser* ip) {
  if (c != '$') return nullptr;
  // Examples: $x$2 is refused because a digit follows, and $5 and $6 because a space precedes the
  // closing $; a refused $ stays text.
  int start = cmark_inline_parser_get_offset(ip);
  auto at = [&](int pos) { return cmark_inline_parser_peek_at(ip, pos); };
  bool display = at(start + 1) == '$';
  int open = start + (display ? 2 : 1);
  int pos = open;
  int close = -1;
  while (true) {
    unsigned char ch = at(pos);
    if (ch == 0) {
      // peek_at answers 0 past the end; a NUL inside was replaced by the parser.
      break;
    }
    // A backslash skips the character after it, so \$ inside a formula does not close it; the
    // backslash stays in the formula text.
    if (ch == '\\' && at(pos + 1) != 0) {
      pos += 2;
      continue;
    }
    if (ch == '$') {
      close = pos;
      break;
    }
    ++pos;
  }
  // close == open means nothing stands between the delimiters.
  if (close < 0 || close == open) return nullptr;
  if (display) {
    if (at(close + 1) != '$') return nullptr;
  } else {
    if (isBlank(at(open)) || isBlank(at(close - 1))) return nullptr;
    unsigned char after = at(close + 1);
    if (after >= '0' && after <= '9') return nullptr;
  }
  int end = close + (display ? 2 : 1);
  std::string text;
  text.reserve(static_cast<size_t>(end - start));
  // The literal keeps both delimiters; renderGenerated strips them, and collectText puts them into
  // heading ids.
  for (int i = start; i < end; ++i) text += static_cast<char>(at(i));
  cmark_node* node = cmark_node_new_with_mem(CMARK_NODE_HTML_INLINE, cmark_get_default_mem_allocator());
  cmark_node_set_literal(node, text.c_str());
  // The extension and the math marker make the node owned at once, so transformTree leaves it out
  // of its list of raw inline HTML.
  cmark_node_set_syntax_extension(node, ext);
  cmark_node_set_user_data(node, &kMathMarker);
  // Moving the offset past the closing delimiter makes the parser continue after the formula, so
  // its content is never read as emphasis or links.
  cmark_inline_parser_set_offset(ip, end);
  return node;
}

cmark_syntax_extension* ownExtension() {
  // Created once per process; a function-local static is initialised once even when the first
  // calls run concurrently.
  static cmark_syntax_extension* ext = [] {
    cmark_syntax_extension* e = cmark_syntax_extension_new("tarnwick");
    cmark_syntax_extension_set_html_render_func(e, renderOwned);
    cmark_syntax_extension_set_match_inline_func(e, matchMath);
    cmark_llist* chars = nullptr;
    // Registering $ as special makes the inline parser stop there and offer the position to
    // matchMath; the character travels as a pointer-sized integer because the list holds void
    // pointers.
    chars = cmark_llist_append(cmark_get_default_mem_allocator(), chars,
                               reinterpret_cast<void*>(static_cast<uintptr_t>('$')));
    cmark_syntax_extension_set_special_inline_chars(e, chars);
    return e;
  }();
  return ext;
}

// The parser keeps its table of special characters in process-wide state
// that attaching extensions changes: one parse at a time.
std::mutex& parseMutex() {
  static std::mutex m;
  return m;
}

// ---- after parsing -------------------------------------------------------

struct Tree {
  // The parsed document, set under parseMutex in convertMarkdown and freed there after rendering.
  cmark_node* root;
  std::deque<std::string> strings;  // user data of owned nodes, alive until rendered
  HeadingIDs ids;
  std::string tableMarker;               // placeholder prefix of wide tables
  // Points into convertMarkdown's vector, which must not grow while nodes hold pointers to its
  // elements.
  std::vector<std::string>* wideTables;  // their HTML, by number
  std::string_view source;               // the text the parser read

  // A deque keeps earlier elements in place as it grows, so pointers already stored as user data
  // stay valid.
  const std::string* keep(std::string s) { return &strings.emplace_back(std::move(s)); }
};

// Marks a node as rendered by renderOwned; data becomes its user data, null where renderOwned
// needs none.
void own(cmark_node* n, void* data = nullptr) {
  cmark_node_set_syntax_extension(n, ownExtension());
  cmark_node_set_user_data(n, data);
}

// The plain text of a heading for its generated id: text and code spans as written, line breaks as
// spaces, formulas with their $ delimiters. Emoji nodes and raw HTML add nothing; emphasis, links
// and other containers are descended into.
void collectText(cmark_node* n, std::string& out) {
  for (cmark_node* c = cmark_node_first_child(n); c; c = cmark_node_next(c)) {
    switch (cmark_node_get_type(c)) {
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE: out += literal(c); break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK: out += ' '; break;
      case CMARK_NODE_HTML_INLINE:
        if (cmark_node_get_user_data(c) == &kMathMarker) out += literal(c);
        break;
      default: collectText(c, out);
    }
  }
}

struct HeadingAttrs {
  std::string id;
  std::vector<std::string> classes;
  std::vector<std::pair<std::string, std::string>> others;
};

// `{#id .class key=value key2="a b"}`; false when the text is not such a block.
bool parseAttrs(std::string_view s, HeadingAttrs& out) {
  // Example: {#intro .wide data-x="a b"} gives id intro, class wide and the pair data-x with a b;
  // {} and {x}, a key without =, are refused.
  if (!s.starts_with('{') || !s.ends_with('}')) return false;
  s = s.substr(1, s.size() - 2);
  size_t i = 0;
  // Name characters include : and . and every byte of a multibyte UTF-8 character.
  auto nameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
           c == '.' || static_cast<unsigned char>(c) >= 0x80;
  };
  bool any = false;
  while (true) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    if (s[i] == '#' || s[i] == '.') {
      char kind = s[i++];
      size_t b = i;
      while (i < s.size() && nameChar(s[i]) && !(kind == '.' && s[i] == '.')) ++i;
      if (i == b) return false;
      if (kind == '#') out.id = std::string(s.substr(b, i - b));
      else out.classes.emplace_back(s.substr(b, i - b));
    } else {
      size_t b = i;
      while (i < s.size() && nameChar(s[i]) && s[i] != '=') ++i;
      if (i == b || i >= s.size() || s[i] != '=') return false;
      std::string key(s.substr(b, i - b));
      ++i;
      std::string value;
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        char q = s[i++];
        // A quoted value runs to the next matching quote, with no escapes; an unclosed quote
        // refuses the whole block.
        size_t e = s.find(q, i);
        if (e == std::string_view::npos) return false;
        value = std::string(s.substr(i, e - i));
        i = e + 1;
      } else {
        size_t vb = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        value = std::string(s.substr(vb, i - vb));
      }
      // The keys id and class act as #id and .class; a later id replaces an earlier one.
      if (key == "id") out.id = value;
      else if (key == "class") out.classes.push_back(value);
      else out.others.emplace_back(std::move(key), std::move(value));
    }
    any = true;
  }
  return any;
}

// The values escaped here are written inside double quotes.
std::string attrEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '&') out += "&amp;";
    else if (c == '"') out += "&quot;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Example: a level 2 heading "Setup {#start .wide}" keeps the text Setup and opens with <h2
// id="start" class="wide">; a heading that is only "{#start}" loses its whole text node.
void transformHeading(Tree& t, cmark_node* h) {
  HeadingAttrs attrs;
  bool explicitAttrs = false;
  cmark_node* last = cmark_node_last_child(h);
  // Only the last text child is examined, so attributes are found only when plain text ends the
  // heading.
  if (last && cmark_node_get_type(last) == CMARK_NODE_TEXT) {
    std::string text(literal(last));
    size_t end = text.find_last_not_of(" \t");
    if (end != std::string::npos && text[end] == '}') {
      // rfind takes the last opening brace, so "a {b} {#x}" parses only {#x} and keeps "a {b}".
      size_t open = text.rfind('{', end);
      if (open != std::string::npos &&
          parseAttrs(std::string_view(text).substr(open, end - open + 1), attrs)) {
        explicitAttrs = true;
        // The spaces and tabs before the block go with it.
        size_t keep = text.find_last_not_of(" \t", open == 0 ? std::string::npos : open - 1);
        std::string rest = open == 0 || keep == std::string::npos ? "" : text.substr(0, keep + 1);
        if (rest.empty()) cmark_node_free(last);
        else cmark_node_set_literal(last, rest.c_str());
      }
    }
  }
  // An explicit id is used as written and passed to ids.Put; otherwise Generate builds one from
  // the heading's text and level. A block with classes but no id still gets a generated id.
  if (explicitAttrs && !attrs.id.empty()) {
    t.ids.Put(attrs.id);
  } else {
    std::string text;
    collectText(h, text);
    attrs.id = t.ids.Generate(text, cmark_node_get_heading_level(h));
  }
  std::string tag = "<h" + std::to_string(cmark_node_get_heading_level(h));
  tag += " id=\"" + attrEscape(attrs.id) + "\"";
  if (!attrs.classes.empty()) {
    std::string joined;
    for (const std::string& c : attrs.classes) joined += (joined.empty() ? "" : " ") + c;
    tag += " class=\"" + attrEscape(joined) + "\"";
  }
  for (const auto& [k, v] : attrs.others) tag += " " + k + "=\"" + attrEscape(v) + "\"";
  tag += ">";
  // The tag lives in the Tree until rendering; user data is a non-const pointer, hence the cast.
  own(h, const_cast<std::string*>(t.keep(std::move(tag))));
}

// Example: a quote whose paragraph starts with [!WARNING] and a line break opens with class
// markdown-alert markdown-alert-warning and loses the marker and that line break; any other quote
// opens plainly.
void transformBlockquote(Tree& t, cmark_node* bq) {
  static constexpr std::string_view kMarkers[] = {"[!NOTE]", "[!TIP]", "[!IMPORTANT]", "[!WARNING]",
                                                  "[!CAUTION]"};
  std::string open = "<blockquote>\n";
  cmark_node* para = cmark_node_first_child(bq);
  if (para && cmark_node_get_type(para) == CMARK_NODE_PARAGRAPH) {
    std::string collected;
    // Only leading text nodes count, and collection stops once more than 20 bytes are gathered,
    // enough for the longest marker after a little white space.
    for (cmark_node* c = cmark_node_first_child(para);
         c && cmark_node_get_type(c) == CMARK_NODE_TEXT && collected.size() <= 20; c = cmark_node_next(c))
      collected += literal(c);
    size_t b = collected.find_first_not_of(" \t\r\n\f\v");
    std::string_view trimmed = b == std::string::npos ? std::string_view() : std::string_view(collected).substr(b);
    for (std::string_view m : kMarkers) {
      if (!trimmed.starts_with(m)) continue;
      std::string name;
      for (char c : m.substr(2, m.size() - 3)) name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      open = "<blockquote class=\"markdown-alert markdown-alert-" + name + "\">\n";
      // n is the number of bytes to remove from the paragraph's start: the white space before the
      // marker, the marker, and one following space or newline.
      size_t n = collected.find(m) + m.size();
      if (n < collected.size() && (collected[n] == '\n' || collected[n] == ' ')) ++n;
      cmark_node* c = cmark_node_first_child(para);
      while (c && cmark_node_get_type(c) == CMARK_NODE_TEXT) {
        std::string_view text = literal(c);
        cmark_node* next = cmark_node_next(c);
        // Text nodes lying wholly inside those n bytes are freed; the first one reaching past them
        // is shortened.
        if (text.size() <= n) {
          n -= text.size();
          cmark_node_free(c);
          c = next;
          if (n == 0) {
            // The marker's own line break goes with it.
            if (c && cmark_node_get_type(c) == CMARK_NODE_SOFTBREAK) cmark_node_free(c);
            break;
          }
        } else {
          cmark_node_set_literal(c, std::string(text.substr(n)).c_str());
          break;
        }
      }
      break;
    }
  }
  // A quote without marker gets the plain opening tag, so renderOwned never needs to tell the two
  // apart.
  own(bq, const_cast<std::string*>(t.keep(std::move(open))));
}

// An owned inline node carrying text and a marker for renderGenerated.
cmark_node* generatedInline(const std::string& text, char* marker) {
  cmark_node* n = cmark_node_new_with_mem(CMARK_NODE_HTML_INLINE, cmark_get_default_mem_allocator());
  cmark_node_set_literal(n, text.c_str());
  own(n, marker);
  return n;
}

cmark_node* textNode(std::string_view text) {
  cmark_node* n = cmark_node_new_with_mem(CMARK_NODE_TEXT, cmark_get_default_mem_allocator());
  cmark_node_set_literal(n, std::string(text).c_str());
  return n;
}

// Shortcode name characters: letters and digits by isalnum, _, + and -.
bool isShortcodeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '+' || c == '-';
}

// Guillemets and emoji shortcodes in one text node.
void transformText(cmark_node* node) {
  std::string_view view = literal(node);
  // Nothing to do without a colon or a doubled angle bracket; most text nodes leave here
  // unchanged.
  if (view.find(':') == std::string_view::npos && view.find("<<") == std::string_view::npos &&
      view.find(">>") == std::string_view::npos)
    return;
  std::string text(view);
  bool changed = false;
  // Guillemets are set before shortcodes are searched, pairs from the left: <<< gives « followed
  // by <.
  for (size_t p = 0; (p = text.find("<<", p)) != std::string::npos;) {
    text.replace(p, 2, "\xC2\xAB");
    changed = true;
  }
  for (size_t p = 0; (p = text.find(">>", p)) != std::string::npos;) {
    text.replace(p, 2, "\xC2\xBB");
    changed = true;
  }
  // Split at shortcodes.
  std::vector<std::pair<std::string, bool>> parts;  // text, is emoji node
  size_t from = 0, i = 0;
  while ((i = text.find(':', i)) != std::string::npos) {
    size_t j = i + 1;
    while (j < text.size() && isShortcodeChar(text[j])) ++j;
    // A shortcode needs at least one name character and a colon directly after the name.
    if (j < text.size() && text[j] == ':' && j > i + 1) {
      std::string_view name = std::string_view(text).substr(i + 1, j - i - 1);
      if (const Emoji* e = findEmoji(name)) {
        parts.emplace_back(text.substr(from, i - from), false);
        // An emoji without Unicode text keeps its :name: form, so renderGenerated can write it
        // with a title.
        parts.emplace_back(e->text.empty() ? ":" + std::string(name) + ":" : std::string(e->text), true);
        from = j + 1;
        i = j + 1;
        continue;
      }
      i = j;  // the closing ':' may open the next shortcode
      continue;
    }
    // A colon not followed by a name and a colon stays text; the search resumes where the name
    // stopped.
    i = j;
  }
  // Without shortcodes the node stays in place, its text changed only if guillemets were set.
  if (parts.empty()) {
    if (changed) cmark_node_set_literal(node, text.c_str());
    return;
  }
  // Example: "a << x >> :smile: b", with smile a known name, becomes the text "a « x » ", an emoji
  // node and the text " b", each inserted before the old node, which is then freed.
  parts.emplace_back(text.substr(from), false);
  for (const auto& [part, emoji] : parts) {
    // Empty pieces, as between two adjacent shortcodes, make no node.
    if (part.empty()) continue;
    cmark_node_insert_before(node, emoji ? generatedInline(part, &kEmojiMarker) : textNode(part));
  }
  cmark_node_free(node);
}

// ‹<<x>>› reaches the tree as text "<", raw HTML "<x>", text ">": one text
// with guillemets again. False when the node is no such tag.
bool joinGuillemetTag(cmark_node* html) {
  cmark_node* prev = cmark_node_previous(html);
  cmark_node* next = cmark_node_next(html);
  if (!prev || !next || cmark_node_get_type(prev) != CMARK_NODE_TEXT ||
      cmark_node_get_type(next) != CMARK_NODE_TEXT)
    return false;
  std::string_view tag = literal(html);
  std::string_view before = literal(prev), after = literal(next);
  // Refused: closing tags, comments, declarations, processing instructions, and tags with white
  // space, quotes, = or a slash.
  if (!before.ends_with('<') || !after.starts_with('>') || tag.size() < 3 || tag[1] == '/' ||
      tag[1] == '!' || tag[1] == '?' || tag.find_first_of(" \t\n\"'=/", 1) != std::string_view::npos)
    return false;
  // Example: the text "see <", the tag <Name> and the text "> here" become the single text "see
  // «Name» here"; prev keeps the joined text, the tag and next are freed.
  std::string joined = std::string(before.substr(0, before.size() - 1)) + "\xC2\xAB" +
                       std::string(tag.substr(1, tag.size() - 2)) + "\xC2\xBB" +
                       std::string(after.substr(1));
  cmark_node_set_literal(prev, joined.c_str());
  cmark_node_free(html);
  cmark_node_free(next);
  return true;
}

// The autolink extension copies a bare `www.` or `http://` address as
// written, so `&amp;` in it reached the page as the text "&amp;" (and the
// link as `&amp;amp;`). In every other place, `<...>` addresses included,
// a character reference stands for its character; here too `&amp;` is `&`.
// Links written with brackets or angle brackets were decoded by the parser
// already and are told apart by the character they start with.
// No-break spaces around a destination (changelogs write `[a]:\u00a0https://…`)
// set it off like spaces: they are never part of the address.
void trimNoBreakSpaces(cmark_node* n) {
  constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
  const char* raw = cmark_node_get_url(n);
  std::string_view url = raw ? raw : "";
  // Trimming happens only when an end holds a no-break space; then spaces and no-break spaces in
  // any mix go from both ends, leaving the address alone.
  if (!url.starts_with(kNoBreakSpace) && !url.ends_with(kNoBreakSpace)) return;
  for (;;) {
    if (url.starts_with(kNoBreakSpace)) url.remove_prefix(kNoBreakSpace.size());
    else if (url.starts_with(' ')) url.remove_prefix(1);
    else break;
  }
  for (;;) {
    if (url.ends_with(kNoBreakSpace)) url.remove_suffix(kNoBreakSpace.size());
    else if (url.ends_with(' ')) url.remove_suffix(1);
    else break;
  }
  cmark_node_set_url(n, std::string(url).c_str());
}

void unescapeAutolink(std::string_view source, const std::vector<size_t>& lineStarts, cmark_node* link) {
  cmark_node* child = cmark_node_first_child(link);
  if (!child || cmark_node_next(child) || cmark_node_get_type(child) != CMARK_NODE_TEXT) return;
  std::string_view url = cmark_node_get_url(link);
  std::string_view text = literal(child);
  if (url != text && !(url.starts_with("http://") && url.substr(7) == text)) return;
  // The source character at the link's start decides: [ or < means the link was written with
  // brackets and decoded already. Line and column are 1-based; lineStarts turns them into a byte
  // offset into the text the parser read.
  int line = cmark_node_get_start_line(link), column = cmark_node_get_start_column(link);
  if (line > 0 && column > 0 && static_cast<size_t>(line) <= lineStarts.size()) {
    size_t at = lineStarts[static_cast<size_t>(line) - 1] + static_cast<size_t>(column) - 1;
    if (at < source.size() && (source[at] == '[' || source[at] == '<')) return;
  }
  auto decode = [](std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
      if (s.substr(i, 5) == "&amp;") {
        out += '&';
        i += 5;
      } else {
        out += s[i++];
      }
    }
    return out;
  };
  cmark_node_set_url(link, decode(url).c_str());
  cmark_node_set_literal(child, decode(text).c_str());
}

void transformTree(Tree& t) {
  // Merging adjacent text nodes first lets transformText and transformBlockquote see a run like
  // [!NOTE] or :smile: as one literal rather than pieces.
  cmark_consolidate_text_nodes(t.root);
  std::vector<cmark_node*> headings, quotes, texts, htmlInline, links;
  // The walk only collects nodes and marks them owned; the steps that free or insert nodes run
  // after it.
  cmark_iter* it = cmark_iter_new(t.root);
  cmark_event_type ev;
  // Containers nested deeper than this are written without their own tags
  // (their content stays): the HTML parser of the sanitiser, like every
  // browser's, slows down with the square of the nesting depth.
  constexpr int kMaxDepth = 32;
  int blockDepth = 0, inlineDepth = 0;
  while ((ev = cmark_iter_next(it)) != CMARK_EVENT_DONE) {
    cmark_node* n = cmark_iter_get_node(it);
    cmark_node_type type = cmark_node_get_type(n);
    bool isBlock = type == CMARK_NODE_BLOCK_QUOTE || type == CMARK_NODE_LIST || type == CMARK_NODE_ITEM;
    bool isInline = type == CMARK_NODE_EMPH || type == CMARK_NODE_STRONG;
    // Depths change only on enter and exit of quotes, lists, items, emphasis and strong emphasis;
    // each exit undoes its enter, including for nodes over the limit.
    if (ev == CMARK_EVENT_EXIT) {
      if (isBlock) --blockDepth;
      if (isInline) --inlineDepth;
      continue;
    }
    // A container past the limit is owned with no user data, which makes renderOwned write no tags
    // for it, and skips the switch below, so a quote this deep is never an alert.
    if (isBlock && ++blockDepth > kMaxDepth) {
      own(n);
      continue;
    }
    if (isInline && ++inlineDepth > kMaxDepth) {
      own(n);
      continue;
    }
    switch (type) {
      case CMARK_NODE_HEADING: headings.push_back(n); break;
      case CMARK_NODE_BLOCK_QUOTE: quotes.push_back(n); break;
      case CMARK_NODE_CODE_BLOCK: own(n); break;
      case CMARK_NODE_HTML_BLOCK: {
        std::string_view text = literal(n);
        // A placeholder block from extractWideTables: the number after the marker picks the table,
        // whose HTML becomes the node's user data. A number out of range falls back to the HTML
        // filter.
        if (!t.tableMarker.empty() && text.starts_with(t.tableMarker)) {
          size_t k = std::strtoul(std::string(text.substr(t.tableMarker.size())).c_str(), nullptr, 10);
          if (k < t.wideTables->size()) {
            own(n, &(*t.wideTables)[k]);
            break;
          }
        }
        own(n);
        break;
      }
      case CMARK_NODE_HTML_INLINE:
        // Formula nodes from matchMath carry a marker already; only inline HTML from the document
        // is collected.
        if (!cmark_node_get_user_data(n)) htmlInline.push_back(n);
        break;
      case CMARK_NODE_TEXT: texts.push_back(n); break;
      case CMARK_NODE_LINK:
        trimNoBreakSpaces(n);
        // Only links whose URL contains &amp; go to unescapeAutolink.
        if (std::string_view(cmark_node_get_url(n)).find("&amp;") != std::string_view::npos) links.push_back(n);
        break;
      case CMARK_NODE_IMAGE: trimNoBreakSpaces(n); break;
      default: break;
    }
  }
  cmark_iter_free(it);
  // Each step below frees only nodes no later step holds: text nodes are
  // visited once here, the others look their neighbours up as they go.
  if (!links.empty()) {
    // Each line's first byte offset: the text a, newline, bc gives 0 and 2.
    std::vector<size_t> lineStarts{0};
    for (size_t p = 0; (p = t.source.find('\n', p)) != std::string_view::npos; ++p) lineStarts.push_back(p + 1);
    for (cmark_node* l : links) unescapeAutolink(t.source, lineStarts, l);
  }
  // Text is handled before raw inline HTML, so joinGuillemetTag meets neighbours already
  // transformed; headings come last, so collectText builds ids from the final inline nodes.
  for (cmark_node* n : texts) transformText(n);
  for (cmark_node* h : htmlInline)
    if (!joinGuillemetTag(h)) own(h);
  for (cmark_node* q : quotes) transformBlockquote(t, q);
  for (cmark_node* h : headings) transformHeading(t, h);
}

}  // namespace

// Keeps an HTML block only when it is exactly a page-break div or an empty anchor whose id has
// letters, digits, _ and -, with white space around allowed; the result is trimmed and ends in one
// newline. Anything else gives the empty string.
std::string renderHTMLBlock(std::string_view block) {
  static const re2::RE2 pageBreak(R"(^\s*<div class="page-break">\s*</div>\s*$)");
  static const re2::RE2 anchor(R"(^\s*<a id="[\p{L}\p{N}_-]+">\s*</a>\s*$)");
  if (!re2::RE2::FullMatch(block, pageBreak) && !re2::RE2::FullMatch(block, anchor)) return {};
  size_t b = block.find_first_not_of(" \t\r\n\f\v");
  size_t e = block.find_last_not_of(" \t\r\n\f\v");
  return std::string(block.substr(b, e - b + 1)) + "\n";
}

// The inline counterpart: only an opening anchor with such an id, exactly as written, or a closing
// </a>; <a id="sec-2"> passes, <a id="x" class="y"> does not.
std::string renderRawHTML(std::string_view raw) {
  static const re2::RE2 anchor(R"(^<a id="[\p{L}\p{N}_-]+">$)");
  if (raw == "</a>" || re2::RE2::FullMatch(raw, anchor)) return std::string(raw);
  return {};
}

FrontMatterSplit splitFrontMatter(std::string_view source) {
  FrontMatterSplit out;
  znx::FrontMatterBlock block = znx::frontMatterBlock(source);
  // Without a closed front matter block the whole source is body.
  if (!block.found || block.unclosed) {
    out.text = std::string(source);
    return out;
  }
  out.yaml = std::string(block.yaml);
  // The source line where the YAML starts, used to turn parser error lines into source lines.
  out.yamlLine = block.yamlLine;
  size_t cut = static_cast<size_t>(block.body.data() - source.data());
  // The block is replaced by one newline for each line break before the body, so line numbers in
  // the body match the source.
  out.text.assign(static_cast<size_t>(std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(cut), '\n')), '\n');
  out.text.append(source.substr(cut));
  return out;
}

namespace {

// The length of a line's blockquote markers (each: up to three spaces, `>`,
// one optional space), so `$$` blocks and code fences are found inside
// quotes too.
size_t quotePrefix(std::string_view l) {
  // Example: "> > x" gives 4 and "   >x" gives 4, while four spaces before > give 0, since that
  // line is indented code.
  size_t end = 0;
  while (true) {
    size_t i = end;
    while (i < l.size() && i - end < 3 && l[i] == ' ') ++i;
    if (i >= l.size() || l[i] != '>') return end;
    ++i;
    if (i < l.size() && (l[i] == ' ' || l[i] == '\t')) ++i;
    end = i;
  }
}

}  // namespace

std::string fenceDisplayMath(std::string_view text) {
  // Text without $$ is returned unchanged.
  if (text.find("$$") == std::string_view::npos) return std::string(text);
  // Example: the lines $$, a+b, $$ become a tilde fence with the display math info word, a+b, and
  // a closing tilde fence; inside a quote each line keeps its > markers.
  std::vector<std::string_view> lines;
  for (size_t pos = 0;;) {
    size_t nl = text.find('\n', pos);
    lines.push_back(text.substr(pos, nl == text.npos ? text.npos : nl - pos));
    if (nl == text.npos) break;
    pos = nl + 1;
  }
  auto indentOf = [](std::string_view l) {
    size_t i = 0;
    while (i < l.size() && l[i] == ' ') ++i;
    return i;
  };
  // A line's quote markers and what follows them.
  std::vector<std::string_view> prefix(lines.size()), body(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t q = quotePrefix(lines[i]);
    prefix[i] = lines[i].substr(0, q);
    body[i] = lines[i].substr(q);
  }
  // A closing line: at most three spaces, two or more $, then only blanks, so $$$ closes as well.
  auto isClosing = [&](size_t k) {
    std::string_view l = body[k];
    size_t i = indentOf(l);
    if (i >= 4) return false;
    size_t d = i;
    while (d < l.size() && l[d] == '$') ++d;
    if (d - i < 2) return false;
    for (size_t c = d; c < l.size(); ++c)
      if (!isBlank(static_cast<unsigned char>(l[c]))) return false;
    return true;
  };
  auto isFence = [&](size_t k) {
    std::string_view rest = body[k].substr(indentOf(body[k]));
    return rest.starts_with("```") || rest.starts_with("~~~");
  };
  // Where the search for each line's closing `$$` line ends, found in one
  // backward pass: at the next closing line, or where the block cannot go
  // on (a code fence, or a line at another quote depth). A block without
  // its closing line is no block: its lines stay text.
  std::vector<size_t> stop(lines.size() + 1, lines.size());
  for (size_t i = lines.size(); i-- > 0;) {
    size_t next = i + 1;
    if (next >= lines.size()) continue;
    bool ends = isClosing(next) || isFence(next) || prefix[next] != prefix[i];
    stop[i] = ends ? next : stop[next];
  }

  std::string out;
  out.reserve(text.size() + 64);
  std::string_view fence;  // an open code fence's three characters
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    std::string_view b = body[i];
    size_t ind = indentOf(b);
    std::string_view rest = b.substr(ind);
    // Inside a code fence nothing is converted; the fence closes at a line starting with the same
    // three characters.
    if (!fence.empty()) {
      if (rest.starts_with(fence)) fence = {};
    } else if (rest.starts_with("```") || rest.starts_with("~~~")) {
      fence = rest.substr(0, 3);
    } else if (ind < 4 && rest.starts_with("$$") && stop[i] < lines.size() &&
               prefix[stop[i]] == prefix[i] && isClosing(stop[i])) {
      size_t close = stop[i];
      // The new fence is longer than any tilde run that starts a content line, and at least three
      // long: a content line starting with ~~~~ gives a fence of five.
      size_t tildes = 3;
      for (size_t k = i + 1; k < close; ++k) {
        std::string_view c = body[k].substr(indentOf(body[k]));
        size_t run = 0;
        while (run < c.size() && c[run] == '~') ++run;
        tildes = std::max(tildes, run + 1);
      }
      // Both fences keep the opener's quote markers and indentation, so the block stays inside its
      // quote.
      std::string open(l.substr(0, prefix[i].size() + ind));
      out += open + std::string(tildes, '~') + " " + std::string(kDisplayMathInfo) + "\n";
      for (size_t k = i + 1; k < close; ++k) out.append(lines[k]).append("\n");
      out += open + std::string(tildes, '~');
      // The closing $$ line is consumed; a newline follows only if more lines come, as in the
      // input.
      if (close + 1 < lines.size()) out += '\n';
      i = close;
      continue;
    }
    out.append(l);
    if (i + 1 < lines.size()) out += '\n';
  }
  return out;
}

namespace {

// Tables this wide go around the parser, whose table extension takes time
// quadratic in the number of cells of a row.
constexpr size_t kWideTableCells = 128;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The cells of a table row: an outer pipe on either side is optional, `\|`
// is a pipe inside a cell.
std::vector<std::string> rowCells(std::string_view line) {
  // Example: "| a | b\|c |" gives the cells a and b|c; "a|b" gives a and b.
  line = trimmed(line);
  if (line.starts_with('|')) line.remove_prefix(1);
  // A final pipe escaped as \| is content, not an outer pipe.
  if (line.ends_with('|') && !(line.size() >= 2 && line[line.size() - 2] == '\\')) line.remove_suffix(1);
  std::vector<std::string> cells;
  std::string cell;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (line[i] == '|') {
      cells.emplace_back(trimmed(cell));
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  cells.emplace_back(trimmed(cell));
  return cells;
}

// Every cell must be dashes with an optional colon at either end, such as :--:; cells receives
// their count only on success.
bool isDelimiterRow(std::string_view line, size_t& cells) {
  if (line.find('-') == std::string_view::npos || line.find('|') == std::string_view::npos) return false;
  std::vector<std::string> parts = rowCells(line);
  for (const std::string& p : parts) {
    std::string_view v = p;
    if (v.starts_with(':')) v.remove_prefix(1);
    if (v.ends_with(':')) v.remove_suffix(1);
    if (v.empty() || v.find_first_not_of('-') != std::string_view::npos) return false;
  }
  cells = parts.size();
  return true;
}

// Up to three leading spaces are dropped; four or more mean indented code and give an empty view.
std::string_view indentFree(std::string_view l) {
  size_t i = 0;
  while (i < l.size() && l[i] == ' ') ++i;
  return i < 4 ? l.substr(i) : std::string_view();
}

// The cells' inline Markdown through the converter in one go, one paragraph
// per cell; each starts with an invisible character so no cell can open a
// block of its own.
std::optional<std::vector<std::string>> renderCells(const std::vector<std::string>& cells) {
  std::string doc;
  // Example: the cells a and *b* make the document &#8203;a, a blank line, &#8203;*b*; the
  // reference becomes U+200B, so each cell's HTML follows <p> and that character.
  for (const std::string& c : cells) doc += "&#8203;" + c + "\n\n";
  // Called from extractWideTables, before the outer conversion takes parseMutex.
  Result<Conversion> converted = convertMarkdown(doc);
  if (!converted) return std::nullopt;
  std::vector<std::string> out;
  const std::string open = "<p>\u200B";
  std::string_view html = converted->html;
  size_t pos = 0;
  while ((pos = html.find(open, pos)) != std::string_view::npos) {
    size_t end = html.find("</p>\n", pos);
    if (end == std::string_view::npos) return std::nullopt;
    out.emplace_back(html.substr(pos + open.size(), end - pos - open.size()));
    pos = end;
  }
  // A failed conversion or a paragraph count differing from the cell count makes wideTableHTML
  // write the cells escaped instead.
  if (out.size() != cells.size()) return std::nullopt;
  return out;
}

// Cells go row by row into one list, short rows padded with empty cells and extra cells dropped,
// so cell i sits in row i / columns and column i % columns. Row 0 becomes the th head; tbody opens
// at the first body row and is closed only when there is one.
std::string wideTableHTML(const std::vector<std::vector<std::string>>& rows, size_t columns) {
  std::vector<std::string> cells;
  for (const auto& row : rows)
    for (size_t c = 0; c < columns; ++c) cells.push_back(c < row.size() ? row[c] : std::string());
  std::optional<std::vector<std::string>> html = renderCells(cells);
  std::string out = "<table>\n<thead>\n<tr>\n";
  for (size_t i = 0; i < cells.size(); ++i) {
    size_t row = i / columns, col = i % columns;
    if (row == 1 && col == 0) out += "<tbody>\n";
    if (row > 0 && col == 0) out += "<tr>\n";
    const char* tag = row == 0 ? "th" : "td";
    out += fmt::format("<{}>", tag);
    if (html) out += (*html)[i];
    else out += escapeHTML(cells[i]);
    out += fmt::format("</{}>\n", tag);
    if (col + 1 == columns) out += row == 0 ? "</tr>\n</thead>\n" : "</tr>\n";
  }
  if (rows.size() > 1) out += "</tbody>\n";
  out += "</table>\n";
  return out;
}

// Numbers the marker of each call that finds a wide table, across threads, so the placeholders of
// each call have their own prefix.
std::atomic<uint64_t> tableMarkers{0};

}  // namespace

std::string extractWideTables(std::string_view text, std::string& marker, std::vector<std::string>& tables) {
  // Text under 256 bytes cannot hold a header with 128 pipes plus its delimiter row and is
  // returned unchanged.
  if (text.size() < kWideTableCells * 2) return std::string(text);
  std::vector<std::string_view> lines;
  for (size_t pos = 0;;) {
    size_t nl = text.find('\n', pos);
    lines.push_back(text.substr(pos, nl == text.npos ? text.npos : nl - pos));
    if (nl == text.npos) break;
    pos = nl + 1;
  }
  std::string out;
  out.reserve(text.size());
  std::string_view fence;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view rest = indentFree(lines[i]);
    size_t columns = 0;
    if (!fence.empty()) {
      if (rest.starts_with(fence)) fence = {};
    } else if (rest.starts_with("```") || rest.starts_with("~~~")) {
      fence = rest.substr(0, 3);
    } else if (i + 1 < lines.size() && static_cast<size_t>(std::count(rest.begin(), rest.end(), '|')) >= kWideTableCells &&
               isDelimiterRow(indentFree(lines[i + 1]), columns) && columns >= kWideTableCells &&
               rowCells(rest).size() == columns) {
      // A table starts at a header with at least 128 pipes whose next line is a delimiter row of
      // at least 128 columns, as many as the header has cells. Body rows follow until a blank
      // line, a quote, a heading, a fence or indented code.
      std::vector<std::vector<std::string>> rows{rowCells(rest)};
      size_t j = i + 2;
      for (; j < lines.size(); ++j) {
        std::string_view row = indentFree(lines[j]);
        if (trimmed(row).empty() || row.starts_with('>') || row.starts_with('#') ||
            row.starts_with("```") || row.starts_with("~~~") || lines[j].size() - row.size() >= 4)
          break;
        rows.push_back(rowCells(row));
      }
      // The marker starts with <div so the parser reads each placeholder as an HTML block, and the
      // blank line after it ends that block; the second table of a call gets the marker, then 1,
      // then ></div>.
      if (marker.empty()) marker = fmt::format("<div tarnwick-wide-table-{}-", tableMarkers++);
      out += fmt::format("{}{}></div>\n\n", marker, tables.size());
      tables.push_back(wideTableHTML(rows, columns));
      // With the loop's ++i the scan resumes at the line that ended the table.
      i = j - 1;
      continue;
    }
    out.append(lines[i]);
    if (i + 1 < lines.size()) out += '\n';
  }
  return out;
}

Result<Conversion> convertMarkdown(std::string_view source) {
  static std::once_flag registered;
  // Registering the GFM core extensions once lets cmark_find_syntax_extension find them below.
  std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });

  Conversion result;
  FrontMatterSplit split = splitFrontMatter(source);
  if (split.yaml) {
    auto doc = znx::yaml::parse(*split.yaml);
    if (doc && *doc) result.frontMatter = metaMapping(**doc);
    else if (doc) result.frontMatter = MetaMapping{};
    else
      result.unreadFrontMatter = UnreadFrontMatter{
          *split.yaml, fmt::format("line {}, column {}: {}", split.yamlLine + doc.error().line - 1,
                                   doc.error().col, doc.error().message)};
  }
  std::string marker;
  std::vector<std::string> wideTables;
  // Display math is fenced first, so extractWideTables, which skips fenced blocks, never takes
  // lines out of a formula.
  std::string text = extractWideTables(fenceDisplayMath(split.text), marker, wideTables);

  const int options = CMARK_OPT_FOOTNOTES | CMARK_OPT_SMART | CMARK_OPT_VALIDATE_UTF8 |
                      CMARK_OPT_TABLE_PREFER_STYLE_ATTRIBUTES | CMARK_OPT_UNSAFE;
  cmark_parser* parser = cmark_parser_new(options);
  if (!parser) return fail("the parser could not be created");
  // All four GFM extensions must exist; otherwise the parser is freed and the conversion fails.
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    cmark_syntax_extension* e = cmark_find_syntax_extension(name);
    if (!e) {
      cmark_parser_free(parser);
      return fail(std::string("extension missing: ") + name);
    }
    cmark_parser_attach_syntax_extension(parser, e);
  }
  cmark_parser_attach_syntax_extension(parser, ownExtension());

  // wideTables and tree.strings hold the user data of owned nodes and stay alive until
  // cmark_render_html returns.
  Tree tree{nullptr, {}, {}, marker, &wideTables, text};
  {
    std::lock_guard lock(parseMutex());
    // Only feeding and finishing hold the lock; the tree edits and rendering work on this call's
    // own tree.
    cmark_parser_feed(parser, text.data(), text.size());
    tree.root = cmark_parser_finish(parser);
  }
  if (!tree.root) {
    cmark_parser_free(parser);
    return fail("the parser gave no document");
  }
  transformTree(tree);
  // Rendering needs the parser's extension list, so owned nodes reach renderOwned and table and
  // other GFM nodes their own writers.
  char* html = cmark_render_html(tree.root, options, cmark_parser_get_syntax_extensions(parser));
  result.html = html ? html : "";
  // The HTML is copied into the result before it is freed; the node tree is freed before the
  // parser that made it.
  std::free(html);
  cmark_node_free(tree.root);
  cmark_parser_free(parser);
  return result;
}

}  // namespace tarnwick::render
