#include "render/sanitize.h"

#include <gumbo.h>
#include <re2/re2.h>

#include <array>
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
  // A scheme is letters, digits, '+', '-', '.' before the first ':', starting
  // with a letter; a ':' before any '/', '?' or '#' that does not end such a
  // scheme makes the text no URL at all.
  size_t colon = value.find(':');
  size_t stop = value.find_first_of("/?#");
  std::string scheme;
  if (colon != std::string_view::npos && (stop == std::string_view::npos || colon < stop)) {
    if (colon == 0) return std::nullopt;
    for (size_t i = 0; i < colon; ++i)
      if (!isSchemeChar(value[i], i == 0)) return std::nullopt;
    for (size_t i = 0; i < colon; ++i)
      scheme += static_cast<char>(value[i] >= 'A' && value[i] <= 'Z' ? value[i] + 32 : value[i]);
    if (scheme != "http" && scheme != "https" && scheme != "mailto") return std::nullopt;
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

struct PolicyWalker {
  const Policy& policy;
  std::string out;

  // The element's kept attributes as text (with the leading spaces), or
  // nullopt when the element is not allowed at all.
  std::optional<std::string> attributes(std::string_view tag, const GumboElement& el) {
    auto found = policy.elements_.find(tag);
    if (found == policy.elements_.end()) return std::nullopt;
    const auto& own = found->second;
    std::string text;
    bool any = false;
    bool hasHref = false;
    std::string rel;
    for (unsigned i = 0; i < el.attributes.length; ++i) {
      const auto* attr = static_cast<const GumboAttribute*>(el.attributes.data[i]);
      if (attr->attr_namespace != GUMBO_ATTR_NAMESPACE_NONE) continue;
      std::string_view name = attr->name;
      std::string value = attr->value;
      const AttrRule* rule = nullptr;
      if (auto it = own.find(name); it != own.end()) rule = &it->second;
      else if (auto g = policy.global_.find(name); g != policy.global_.end()) rule = &g->second;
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

std::string Policy::sanitize(std::string_view html) const {
  // The fragment is parsed as the body of a full document: the parser's
  // fragment mode misplaces table content.
  std::string doc = "<!DOCTYPE html><html><head></head><body>";
  doc += html;
  GumboOptions options = kGumboDefaultOptions;
  options.max_errors = 0;
  GumboOutput* output = gumbo_parse_with_options(&options, doc.data(), doc.size());
  PolicyWalker w{*this, {}};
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
