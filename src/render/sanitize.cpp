#include "render/sanitize.h"

#include <gumbo.h>
#include <re2/re2.h>

#include <array>
#include <cstdint>
#include <vector>

namespace tarnwick::render {
namespace {

std::shared_ptr<const re2::RE2> re(std::string_view pattern) {
  re2::RE2::Options o;
  o.set_log_errors(false);
  auto r = std::make_shared<const re2::RE2>(pattern, o);
  return r;
}

constexpr std::string_view kTitlePattern = R"(^[\p{L}\p{N}\s\-_',\[\]!\./\\\(\)]*$)";
constexpr std::string_view kDatePattern =
    R"(^[0-9]{4}(-[0-9]{2}(-[0-9]{2}([ T][0-9]{2}(:[0-9]{2}){1,2}(.[0-9]{1,6})?Z?([\+-][0-9]{2}:[0-9]{2})?)?)?)?$)";
constexpr std::string_view kNumberPattern = R"(^[-+]?[0-9]*\.?[0-9]+([eE][-+]?[0-9]+)?$)";

// Elements whose content goes with them; every other removed element leaves
// its content behind.
bool dropsContent(std::string_view tag) {
  static constexpr std::array<std::string_view, 12> kDrop = {
      "frame",    "frameset", "iframe", "noembed", "noframes", "noscript",
      "nostyle",  "object",   "script", "style",   "title",    "template"};
  for (std::string_view t : kDrop)
    if (t == tag) return true;
  return false;
}

// Elements that disappear (keeping their content) when cleaning left them
// without any attribute.
bool needsAttributes(std::string_view tag) {
  return tag == "a" || tag == "img" || tag == "input" || tag == "area" || tag == "map" ||
         tag == "bdo" || tag == "meter" || tag == "progress";
}

// The lower-case name of an element the parser does not know, from its
// start tag as written.
std::string unknownName(const GumboElement& el) {
  GumboStringPiece piece = el.original_tag;
  if (!piece.data || piece.length == 0) return {};
  gumbo_tag_from_original_text(&piece);
  std::string name(piece.data, piece.length);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

bool isVoid(std::string_view tag) {
  return tag == "br" || tag == "hr" || tag == "wbr" || tag == "img" || tag == "input" ||
         tag == "area" || tag == "col";
}

void escapeInto(std::string& out, std::string_view s, bool attribute) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"':
        if (attribute) out += "&#34;";
        else out += c;
        break;
      case '\'':
        if (attribute) out += "&#39;";
        else out += c;
        break;
      default: out += c;
    }
  }
}

bool isSchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  if (first) return false;
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<std::string> cleanURL(std::string_view value) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
  while (!value.empty() && space(value.front())) value.remove_prefix(1);
  while (!value.empty() && space(value.back())) value.remove_suffix(1);
  for (char c : value) {
    unsigned char u = static_cast<unsigned char>(c);
    if (space(c) || u < 0x20 || u == 0x7f) return std::nullopt;
  }
  // A scheme is a letter, then letters, digits, '+', '-', '.', ended by the
  // first ':' before any '/', '?' or '#'. Text before a ':' that is no such
  // scheme (`x(y):z`, `(https://…)`) makes a relative address, as a browser
  // reads it too.
  size_t colon = value.find(':');
  size_t stop = value.find_first_of("/?#");
  std::string scheme;
  if (colon != std::string_view::npos && colon > 0 && (stop == std::string_view::npos || colon < stop)) {
    bool valid = true;
    for (size_t i = 0; i < colon && valid; ++i) valid = isSchemeChar(value[i], i == 0);
    if (valid) {
      for (size_t i = 0; i < colon; ++i)
        scheme += static_cast<char>(value[i] >= 'A' && value[i] <= 'Z' ? value[i] + 32 : value[i]);
      if (scheme != "http" && scheme != "https" && scheme != "mailto") return std::nullopt;
    }
  }
  std::string out = scheme;
  for (size_t i = scheme.size(); i < value.size(); ++i) {
    char c = value[i];
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '%') {
      if (i + 2 >= value.size() || !isHex(value[i + 1]) || !isHex(value[i + 2]))
        return std::nullopt;
      out += c;
    } else if (u >= 0x80 || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
               c == '`' || c == '{' || c == '|' || c == '}') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

Policy Policy::userContent() {
  Policy p;
  auto pat = [](std::string_view s) { return AttrRule{re(s), false}; };
  AttrRule any{};
  AttrRule url{nullptr, true};
  AttrRule title = pat(kTitlePattern);
  AttrRule date = pat(kDatePattern);
  AttrRule number = pat(kNumberPattern);
  AttrRule size = pat("^[0-9]+[%]?$");
  AttrRule digits = pat("^[0-9]+$");
  AttrRule align = pat("(?i)^(center|justify|left|right|char)$");
  AttrRule valign = pat("(?i)^(baseline|bottom|middle|top)$");
  AttrRule listType = pat("(?i)^(circle|disc|square|a|A|i|I|1)$");
  AttrRule dir = pat("(?i)^(rtl|ltr)$");

  p.global_["dir"] = dir;
  p.global_["lang"] = pat("[a-zA-Z]{2,20}");
  p.global_["id"] = pat(R"([a-zA-Z0-9\:\-_\.]+)");
  p.global_["title"] = title;

  auto add = [&](std::initializer_list<std::string_view> names,
                 std::initializer_list<std::pair<std::string_view, AttrRule>> attrs) {
    for (std::string_view n : names) {
      auto& m = p.elements_[std::string(n)];
      for (const auto& [a, r] : attrs) m[std::string(a)] = r;
    }
  };
  add({"article", "aside",  "figure", "section", "summary", "hgroup", "br",     "div",
       "hr",      "p",      "span",   "wbr",     "abbr",    "acronym", "cite",  "code",
       "dfn",     "em",     "figcaption", "mark", "s",      "samp",   "strong", "sub",
       "sup",     "var",    "b",      "i",       "pre",     "small",  "strike", "tt",
       "u",       "rp",     "rt",     "ruby",    "dl",      "dt",     "dd",     "caption",
       "h1",      "h2",     "h3",     "h4",      "h5",      "h6"},
      {});
  add({"details"}, {{"open", any}});
  add({"blockquote", "q"}, {{"cite", url}});
  add({"a"}, {{"href", url}, {"id", pat(R"(^[\p{L}\p{N}_-]+$)")}});
  add({"map"}, {{"name", pat(R"(^([\p{L}\p{N}_-]+)$)")}});
  add({"area"},
      {{"alt", title},
       {"coords", pat("^([0-9]+,)+[0-9]+$")},
       {"href", url},
       {"rel", pat(R"(^([\s\p{L}\p{N}_-]+)$)")},
       {"shape", pat("(?i)^(default|circle|rect|poly)$")}});
  add({"img"},
      {{"src", url},
       {"alt", title},
       {"height", size},
       {"width", size},
       {"align", pat("(?i)^(left|right|top|texttop|middle|absmiddle|baseline|bottom|absbottom)$")},
       {"usemap", pat(R"((?i)^#[\p{L}\p{N}_-]+$)")}});
  add({"time"}, {{"datetime", date}});
  add({"bdi", "bdo"}, {{"dir", dir}});
  add({"del", "ins"}, {{"cite", AttrRule{title.pattern, true}}, {"datetime", date}});
  add({"ol", "ul"}, {{"type", listType}});
  add({"ol"}, {{"start", digits}});  // a list that begins at 3 keeps its numbers
  add({"li"}, {{"type", listType}, {"value", digits}});
  add({"table"}, {{"height", size}, {"width", size}, {"summary", title}});
  add({"col", "colgroup"},
      {{"align", align}, {"valign", valign}, {"height", size}, {"width", size}, {"span", digits}});
  add({"thead", "tbody", "tfoot", "tr"}, {{"align", align}, {"valign", valign}});
  add({"td", "th"},
      {{"abbr", title},
       {"align", align},
       {"valign", valign},
       {"colspan", digits},
       {"rowspan", digits},
       {"headers", pat(R"(^([\s\p{L}\p{N}_-]+)$)")},
       {"height", size},
       {"width", size},
       {"scope", pat("(?i)(?:row|col)(?:group)?")},
       {"nowrap", pat("(?i)|nowrap")}});
  add({"meter"},
      {{"value", number}, {"min", number}, {"max", number}, {"low", number}, {"high", number},
       {"optimum", number}});
  add({"progress"}, {{"value", number}, {"max", number}});
  add({"input"}, {{"type", any}, {"checked", any}, {"disabled", any}});

  // This program's additions.
  add({"dd", "span", "code", "pre", "div", "blockquote", "p", "h1", "h2", "h3", "h4", "h5",
       "h6", "li", "ul", "ol", "table", "tbody", "thead", "tr", "th", "td", "details",
       "summary", "aside", "input"},
      {{"class", any}});
  add({"span", "code", "pre", "div"}, {{"style", any}});
  add({"div", "h1", "h2", "h3", "h4", "h5", "h6"}, {{"id", any}});
  return p;
}

namespace {

// One attribute as the parser read it: lower-case name, decoded value.
struct RawAttribute {
  std::string_view name;
  std::string value;
};

}  // namespace

struct PolicyAccess {
  static const auto& elements(const Policy& p) { return p.elements_; }
  static const auto& global(const Policy& p) { return p.global_; }
};

namespace {

// The attributes an allowed element keeps, as text with their leading
// spaces, or nullopt when the element is not allowed at all (or, for the
// elements that need one, when none is left).
std::optional<std::string> keptAttributes(const Policy& policy, std::string_view tag,
                                          std::vector<RawAttribute>& attrs) {
  const auto& elements = PolicyAccess::elements(policy);
  const auto& global = PolicyAccess::global(policy);
  auto found = elements.find(tag);
  if (found == elements.end()) return std::nullopt;
  const auto& own = found->second;
  std::string text;
  bool any = false;
  bool hasHref = false;
  std::string rel;
  for (RawAttribute& attr : attrs) {
    std::string_view name = attr.name;
    std::string& value = attr.value;
    const AttrRule* rule = nullptr;
    if (auto it = own.find(name); it != own.end()) rule = &it->second;
    else if (auto g = global.find(name); g != global.end()) rule = &g->second;
    if (!rule) continue;
    if (rule->pattern && !re2::RE2::PartialMatch(value, *rule->pattern)) continue;
    if (rule->url) {
      auto cleaned = cleanURL(value);
      if (!cleaned) continue;
      value = std::move(*cleaned);
    }
    if (name == "rel") {  // written last, with the link marking
      rel = value;
      continue;
    }
    if (name == "href") hasHref = true;
    text += ' ';
    text += name;
    text += "=\"";
    escapeInto(text, value, true);
    text += '"';
    any = true;
  }
  if ((tag == "a" || tag == "area") && hasHref) {
    if (rel.find("nofollow") == std::string::npos) rel = rel.empty() ? "nofollow" : rel + " nofollow";
  }
  if (!rel.empty()) {
    text += " rel=\"";
    escapeInto(text, rel, true);
    text += '"';
    any = true;
  }
  if (!any && needsAttributes(tag)) return std::nullopt;
  return text;
}

struct PolicyWalker {
  const Policy& policy;
  std::string out;
  std::vector<RawAttribute> raw;

  std::optional<std::string> attributes(std::string_view tag, const GumboElement& el) {
    raw.clear();
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      if (attr->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
      raw.push_back({attr->name, attr->value});
    }
    return keptAttributes(policy, tag, raw);
  }

  void walk(const GumboNode* root) {
    struct Frame {
      const GumboNode* node;
      unsigned next = 0;
      std::string close;  // written when the frame ends
    };
    std::vector<Frame> stack;
    stack.push_back({root, 0, {}});
    while (!stack.empty()) {
      Frame& f = stack.back();
      const GumboVector& children = f.node->v.element.children;
      if (f.next >= children.length) {
        out += f.close;
        stack.pop_back();
        continue;
      }
      const auto* child = static_cast<const GumboNode*>(children.data[f.next++]);
      switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: escapeInto(out, child->v.text.text, false); break;
        case GUMBO_NODE_COMMENT:
        case GUMBO_NODE_DOCUMENT:
        case GUMBO_NODE_TEMPLATE: break;
        case GUMBO_NODE_ELEMENT: {
          const GumboElement& el = child->v.element;
          std::string_view tag =
              el.tag == GUMBO_TAG_UNKNOWN ? std::string_view() : gumbo_normalized_tagname(el.tag);
          if (dropsContent(tag) || (el.tag == GUMBO_TAG_UNKNOWN && dropsContent(unknownName(el)))) break;
          std::optional<std::string> attrs;
          // Elements of embedded SVG and MathML never pass, whatever their name.
          if (el.tag_namespace == GUMBO_NAMESPACE_HTML && !tag.empty()) attrs = attributes(tag, el);
          Frame inner{child, 0, {}};
          if (attrs) {
            out += '<';
            out += tag;
            out += *attrs;
            out += '>';
            if (isVoid(tag)) break;
            // The parser drops a line feed right after <pre>; keep one that
            // belongs to the content.
            if (tag == "pre" && el.children.length > 0) {
              const auto* first = static_cast<const GumboNode*>(el.children.data[0]);
              if ((first->type == GUMBO_NODE_TEXT || first->type == GUMBO_NODE_WHITESPACE) &&
                  first->v.text.text[0] == '\n')
                out += '\n';
            }
            inner.close = "</" + std::string(tag) + ">";
          }
          stack.push_back(std::move(inner));
          break;
        }
      }
    }
  }
};

// ---- the one-pass path for plain markup ------------------------------------
//
// Markup the renderer writes is well formed: lower-case tags, properly
// nested, double-quoted attributes, a handful of character references. For
// such input the HTML5 tree builder keeps every element where it stands, so
// the tree walk above can be done on the tags as they come. Everything the
// tree builder would rearrange (a block inside a paragraph or inline
// element, a stray end tag, table content out of place, links inside links,
// tags left open) and every lexical oddity (comments, unquoted attributes,
// unknown references, control characters, invalid UTF-8) makes this path
// give up, and the caller takes the full parser instead.

enum ElementFlag : uint16_t {
  kPhrasing = 1 << 0,     // inline content; inside it only inline content follows
  kVoid = 1 << 1,         // no content, no end tag
  kParagraph = 1 << 2,    // p and headings: only inline content inside
  kTable = 1 << 3,
  kTableSection = 1 << 4,  // thead, tbody, tfoot
  kRow = 1 << 5,
  kCell = 1 << 6,
  kCaption = 1 << 7,
  kList = 1 << 8,
  kListItem = 1 << 9,
  kDefinitionList = 1 << 10,
  kDefinitionItem = 1 << 11,
  kPre = 1 << 12,
  kAnchor = 1 << 13,
};

struct PlainElement {
  std::string_view name;
  uint16_t flags;
};

// The elements this path knows; any other tag sends the input to the full
// parser. Formatting elements (a, b, code, em, ...) are inline like the rest:
// as long as they are properly nested the tree builder leaves them alone.
constexpr PlainElement kPlainElements[] = {
    {"a", kPhrasing | kAnchor}, {"abbr", kPhrasing}, {"b", kPhrasing}, {"bdi", kPhrasing},
    {"bdo", kPhrasing}, {"br", kPhrasing | kVoid}, {"cite", kPhrasing}, {"code", kPhrasing},
    {"del", kPhrasing}, {"dfn", kPhrasing}, {"em", kPhrasing}, {"i", kPhrasing},
    {"img", kPhrasing | kVoid}, {"input", kPhrasing | kVoid}, {"ins", kPhrasing},
    {"kbd", kPhrasing}, {"mark", kPhrasing}, {"q", kPhrasing}, {"s", kPhrasing},
    {"samp", kPhrasing}, {"small", kPhrasing}, {"span", kPhrasing}, {"strike", kPhrasing},
    {"strong", kPhrasing}, {"sub", kPhrasing}, {"sup", kPhrasing}, {"time", kPhrasing},
    {"tt", kPhrasing}, {"u", kPhrasing}, {"var", kPhrasing}, {"wbr", kPhrasing | kVoid},
    {"p", kParagraph}, {"h1", kParagraph}, {"h2", kParagraph}, {"h3", kParagraph},
    {"h4", kParagraph}, {"h5", kParagraph}, {"h6", kParagraph},
    {"article", 0}, {"aside", 0}, {"blockquote", 0}, {"details", 0}, {"div", 0},
    {"figcaption", 0}, {"figure", 0}, {"hgroup", 0}, {"section", 0}, {"summary", 0},
    {"hr", kVoid}, {"pre", kPre}, {"ul", kList}, {"ol", kList}, {"li", kListItem},
    {"dl", kDefinitionList}, {"dt", kDefinitionItem}, {"dd", kDefinitionItem},
    {"table", kTable}, {"caption", kCaption}, {"thead", kTableSection},
    {"tbody", kTableSection}, {"tfoot", kTableSection}, {"tr", kRow}, {"td", kCell},
    {"th", kCell},
};

const PlainElement* plainElement(std::string_view name) {
  for (const PlainElement& e : kPlainElements)
    if (e.name == name) return &e;
  return nullptr;
}

bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

void appendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Code points the HTML parser passes on without any special treatment:
// tab, line feed, printable characters; no controls, surrogates or
// non-characters.
bool plainCodePoint(uint32_t cp) {
  if (cp < 0x20) return cp == '\t' || cp == '\n';
  if (cp >= 0x7F && cp <= 0x9F) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;
  if (cp >= 0xFDD0 && cp <= 0xFDEF) return false;
  if ((cp & 0xFFFE) == 0xFFFE) return false;
  return cp <= 0x10FFFF;
}

// The character reference at the start of `s` (which begins with '&'): its
// code point and length, or false for anything but the plain forms.
bool readReference(std::string_view s, uint32_t& cp, size_t& length) {
  size_t semi = s.find(';', 1);
  if (semi == std::string_view::npos || semi > 10) return false;
  std::string_view body = s.substr(1, semi - 1);
  length = semi + 1;
  if (body.starts_with('#')) {
    bool hex = body.size() > 1 && (body[1] == 'x' || body[1] == 'X');
    std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 7) return false;
    cp = 0;
    for (char c : digits) {
      uint32_t d;
      if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
      else if (hex && c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
      else if (hex && c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
      else return false;
      cp = cp * (hex ? 16 : 10) + d;
    }
    return plainCodePoint(cp);
  }
  static constexpr std::pair<std::string_view, uint32_t> kNamed[] = {
      {"amp", '&'},    {"lt", '<'},       {"gt", '>'},    {"quot", '"'},
      {"apos", '\''},  {"nbsp", 0xA0},    {"zwj", 0x200D}, {"zwnj", 0x200C},
  };
  for (const auto& [name, value] : kNamed)
    if (body == name) {
      cp = value;
      return true;
    }
  return false;
}

// The length of the valid UTF-8 sequence of a plain code point at the start
// of `s` (whose first byte is 0x80 or above), or 0.
size_t utf8Sequence(std::string_view s) {
  auto b0 = static_cast<unsigned char>(s[0]);
  size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || b0 > 0xF4 || s.size() < len) return 0;
  uint32_t cp = b0 & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || !plainCodePoint(cp)) return 0;
  return len;
}

// Decodes text or an attribute value (references resolved, UTF-8 checked)
// and appends it: escaped as the tree walk writes text, or decoded as the
// parser hands attribute values to the policy. False when it holds anything
// but plain characters and plain references.
template <bool kEscaped>
bool appendDecoded(std::string& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t run = i;
    while (run < s.size()) {
      auto c = static_cast<unsigned char>(s[run]);
      if (c < 0x20 || c >= 0x7F || c == '&' || c == '<' || c == '>') break;
      ++run;
    }
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = 0;
    if (c == '&') {
      size_t len = 0;
      if (!readReference(s.substr(i), cp, len)) return false;
      i += len;
    } else if (c >= 0x80) {
      size_t len = utf8Sequence(s.substr(i));
      if (len == 0) return false;
      out.append(s.data() + i, len);
      i += len;
      continue;
    } else {
      if (c < 0x20 && c != '\t' && c != '\n') return false;
      if (c == 0x7F) return false;
      cp = c;
      ++i;
    }
    if (kEscaped && cp == '&') out += "&amp;";
    else if (kEscaped && cp == '<') out += "&lt;";
    else if (kEscaped && cp == '>') out += "&gt;";
    else appendUTF8(out, cp);
  }
  return true;
}

bool isTagSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool cleanPlain(const Policy& policy, std::string_view in, std::string& out) {
  struct Open {
    const PlainElement* element;
    bool written;
  };
  std::vector<Open> stack;
  std::vector<RawAttribute> attrs;
  size_t inlineDepth = 0;  // open elements that take only inline content
  size_t anchors = 0;
  out.reserve(in.size() + in.size() / 8);
  size_t i = 0;
  const size_t n = in.size();
  while (i < n) {
    uint16_t context = stack.empty() ? 0 : stack.back().element->flags;
    if (in[i] != '<') {
      size_t end = in.find('<', i);
      if (end == std::string_view::npos) end = n;
      std::string_view text = in.substr(i, end - i);
      // The table builder moves any text but white space out of the table.
      if (context & (kTable | kTableSection | kRow)) {
        for (char c : text)
          if (!isTagSpace(c)) return false;
        out += text;
      } else if (!appendDecoded<true>(out, text)) {
        return false;
      }
      i = end;
      continue;
    }
    if (i + 1 < n && in[i + 1] == '/') {  // an end tag: it must close the current element
      size_t b = i + 2, e = b;
      while (e < n && isLowerAlnum(in[e])) ++e;
      if (e == b || e >= n || in[e] != '>') return false;
      if (stack.empty() || stack.back().element->name != in.substr(b, e - b)) return false;
      const Open& top = stack.back();
      if (top.written) {
        out += "</";
        out += top.element->name;
        out += '>';
      }
      if (top.element->flags & (kPhrasing | kParagraph)) --inlineDepth;
      if (top.element->flags & kAnchor) --anchors;
      stack.pop_back();
      i = e + 1;
      continue;
    }
    size_t b = i + 1, e = b;
    while (e < n && isLowerAlnum(in[e])) ++e;
    const PlainElement* element = e == b ? nullptr : plainElement(in.substr(b, e - b));
    if (!element) return false;
    const uint16_t flags = element->flags;
    attrs.clear();
    size_t p = e;
    while (true) {
      if (p >= n) return false;
      if (in[p] == '>') {
        ++p;
        break;
      }
      if (in[p] == '/') {
        if (!(flags & kVoid) || p + 1 >= n || in[p + 1] != '>') return false;
        p += 2;
        break;
      }
      if (!isTagSpace(in[p])) return false;
      while (p < n && isTagSpace(in[p])) ++p;
      if (p >= n) return false;
      if (in[p] == '>' || in[p] == '/') continue;
      size_t nameStart = p;
      while (p < n && (isLowerAlnum(in[p]) || in[p] == '-')) ++p;
      if (p == nameStart) return false;
      std::string_view name = in.substr(nameStart, p - nameStart);
      std::string value;
      if (p < n && in[p] == '=') {
        if (p + 1 >= n || in[p + 1] != '"') return false;
        size_t close = in.find('"', p + 2);
        if (close == std::string_view::npos) return false;
        if (!appendDecoded<false>(value, in.substr(p + 2, close - p - 2))) return false;
        p = close + 1;
        if (p < n && !isTagSpace(in[p]) && in[p] != '>' && in[p] != '/') return false;
      }
      for (const RawAttribute& a : attrs)
        if (a.name == name) return false;
      attrs.push_back({name, std::move(value)});
    }
    // Where the tree builder would put the element somewhere else.
    if (context & kTable) {
      if (!(flags & (kTableSection | kCaption))) return false;
    } else if (context & kTableSection) {
      if (!(flags & kRow)) return false;
    } else if (context & kRow) {
      if (!(flags & kCell)) return false;
    } else if (flags & (kTableSection | kCaption | kRow | kCell)) {
      return false;
    }
    if ((flags & kListItem) && !(context & kList)) return false;
    if ((flags & kDefinitionItem) && !(context & kDefinitionList)) return false;
    if (!(flags & kPhrasing) && inlineDepth > 0) return false;
    if ((flags & kAnchor) && anchors > 0) return false;

    std::optional<std::string> kept = keptAttributes(policy, element->name, attrs);
    if (kept) {
      out += '<';
      out += element->name;
      out += *kept;
      out += '>';
    }
    i = p;
    if (flags & kVoid) continue;
    stack.push_back({element, kept.has_value()});
    if (flags & (kPhrasing | kParagraph)) ++inlineDepth;
    if (flags & kAnchor) ++anchors;
    if (flags & kPre) {
      // The parser drops a line feed right after <pre>; the walk writes one
      // back when the content itself starts with another.
      if (i < n && in[i] == '&') return false;
      if (i < n && in[i] == '\n') {
        ++i;
        if (i < n && in[i] == '&') return false;
        if (i < n && in[i] == '\n' && kept) out += '\n';
      }
    }
  }
  return stack.empty();
}

}  // namespace

std::string Policy::sanitize(std::string_view html) const {
  if (std::optional<std::string> plain = sanitizePlain(html)) return std::move(*plain);
  return sanitizeTree(html);
}

std::optional<std::string> Policy::sanitizePlain(std::string_view html) const {
  std::string out;
  if (!cleanPlain(*this, html, out)) return std::nullopt;
  return out;
}

std::string Policy::sanitizeTree(std::string_view html) const {
  // The fragment is parsed as the body of a full document: the parser's
  // fragment mode misplaces table content.
  std::string doc = "<!DOCTYPE html><html><head></head><body>";
  doc += html;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, doc.data(), doc.size());
  PolicyWalker w{*this, {}, {}};
  w.out.reserve(html.size() + html.size() / 8);
  const GumboNode* htmlNode = output->root;
  const GumboVector& top = htmlNode->v.element.children;
  for (unsigned i = 0; i < top.length; ++i) {
    const auto* n = static_cast<const GumboNode*>(top.data[i]);
    if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_BODY) w.walk(n);
  }
  gumbo_destroy_output(&options, output);
  return std::move(w.out);
}

}  // namespace tarnwick::render
