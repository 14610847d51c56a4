// Links and images of browsed documents: classified once, rewritten in the
// rendered HTML so that the browse window can navigate inside the root.
#include <map>
#include <set>

#include "browse/render.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "znx/text.h"

namespace tarnwick::browse {
namespace ph = paths::posix;

namespace {

// ASCII letters, digits and "_"; replaceTags uses it so that "<abbr" is not taken for "<a".
bool isWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The white space characters HTML allows between attributes.
bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A quoted attribute `name="value"` found by plain search, as a pattern
// `name="([^"]*)"` would find it.
struct Attr {
  // npos means not found; end and value are meaningful only when start is set.
  size_t start = std::string::npos;  // of the name
  size_t end = 0;                    // just after the closing quote
  std::string_view value;
  bool found() const { return start != std::string::npos; }
};

// Matches only the double-quoted form name="…" and stops at the first match from `from` on; a
// missing closing quote counts as not found.
Attr findAttr(std::string_view attrs, std::string_view name, size_t from = 0) {
  std::string key = std::string(name) + "=\"";
  for (size_t pos = attrs.find(key, from); pos != std::string_view::npos; pos = attrs.find(key, pos + 1)) {
    size_t open = pos + key.size();
    size_t close = attrs.find('"', open);
    if (close == std::string_view::npos) return {};
    return Attr{pos, close + 1, attrs.substr(open, close - open)};
  }
  return {};
}

// Replaces the characters from a.start up to a.end, that is the whole name="value", with
// replacement.
std::string replaceAttr(std::string_view attrs, const Attr& a, std::string_view replacement) {
  return std::string(attrs.substr(0, a.start)) + std::string(replacement) + std::string(attrs.substr(a.end));
}

// Appends to an existing class: class="x" becomes class="x broken-link"; without one, a new class
// attribute is added at the end.
std::string addClass(std::string_view attrs, std::string_view cls) {
  Attr a = findAttr(attrs, "class");
  if (!a.found()) return std::string(attrs) + " class=\"" + std::string(cls) + "\"";
  return replaceAttr(attrs, a, "class=\"" + std::string(a.value) + " " + std::string(cls) + "\"");
}

// Removes every `name="…"` with the white space before it.
std::string stripAttr(std::string_view attrs, std::string_view name) {
  // Example: ` href="a" title="t"` becomes ` title="t"`; the space before href is removed together
  // with it, but never back past the previous cut.
  std::string out;
  size_t last = 0, from = 0;
  for (;;) {
    Attr a = findAttr(attrs, name, from);
    if (!a.found()) break;
    size_t start = a.start;
    while (start > last && isHtmlSpace(attrs[start - 1])) --start;
    out.append(attrs.substr(last, start - last));
    last = from = a.end;
  }
  out.append(attrs.substr(last));
  return out;
}

// Keeps the existing rel tokens in their order and adds the missing ones: rel="nofollow" becomes
// rel="nofollow noopener noreferrer"; a token already present is not added twice.
std::string ensureRelTokens(std::string_view attrs, const std::vector<std::string_view>& tokens) {
  Attr a = findAttr(attrs, "rel");
  std::vector<std::string> have;
  if (a.found()) {
    std::string_view v = a.value;
    size_t i = 0;
    while (i < v.size()) {
      while (i < v.size() && isHtmlSpace(v[i])) ++i;
      size_t j = i;
      while (j < v.size() && !isHtmlSpace(v[j])) ++j;
      if (j > i) have.emplace_back(v.substr(i, j - i));
      i = j;
    }
  }
  for (auto t : tokens)
    if (std::find(have.begin(), have.end(), t) == have.end()) have.emplace_back(t);
  std::string joined;
  for (const auto& t : have) joined += (joined.empty() ? "" : " ") + t;
  if (!a.found()) return std::string(attrs) + " rel=\"" + joined + "\"";
  return replaceAttr(attrs, a, "rel=\"" + joined + "\"");
}

// The href is removed so the link cannot be followed; the original target goes to data-broken and
// the reason to title, both HTML-escaped.
std::string brokenLinkTag(std::string_view attrs, std::string_view href, std::string_view reason) {
  std::string a = addClass(stripAttr(attrs, "href"), "broken-link");
  return "<a" + a + " aria-disabled=\"true\" title=\"" + escapeHTML(reason) + "\" data-broken=\"" +
         escapeHTML(href) + "\">";
}

// The image is replaced by a text span; the label is the alt text when it is non-empty, otherwise
// the src.
std::string brokenImgTag(std::string_view attrs, std::string_view src, std::string_view reason) {
  Attr alt = findAttr(attrs, "alt");
  std::string_view label = alt.found() && !alt.value.empty() ? alt.value : src;
  return "<span class=\"broken-img\" title=\"" + escapeHTML(reason) + "\">Bild nicht gefunden: " +
         escapeHTML(label) + "</span>";
}

struct Collected {
  std::set<std::string, std::less<>> ids;
  // emplace does not overwrite, so when several ids have the same slug the first one in the
  // document wins.
  std::map<std::string, std::string, std::less<>> slugs;  // slug -> first id
};

Collected collectIDs(std::string_view html) {
  Collected c;
  for (size_t pos = html.find("id=\""); pos != std::string_view::npos; pos = html.find("id=\"", pos + 1)) {
    // Requires white space before "id=", so "data-id=" and similar attributes are not collected.
    if (pos == 0 || !isHtmlSpace(html[pos - 1])) continue;
    size_t open = pos + 4, close = html.find('"', open);
    if (close == std::string_view::npos) break;
    std::string id(html.substr(open, close - open));
    std::string slug = slugifyAnchor(id);
    if (!slug.empty()) c.slugs.emplace(slug, id);
    c.ids.insert(std::move(id));
    // Continues the search after the closing quote, so the text of a value is not searched again.
    pos = close;
  }
  return c;
}

// Tries, in order, the exact id, the percent-decoded id, then the slug. A slug match rewrites the
// href: "#Einleitung" with only id "einleitung" becomes href="#einleitung". Without any match the
// link is marked broken. A bare "#" is kept as it is.
std::string checkAnchorTag(std::string_view attrs, std::string_view href, const Collected& c) {
  std::string keep = "<a" + std::string(attrs) + ">";
  if (href == "#") return keep;
  std::string_view f = href.substr(1);
  if (c.ids.contains(f)) return keep;
  if (auto decoded = text::percentUnescape(f, false); decoded && c.ids.contains(*decoded)) return keep;
  auto slug = c.slugs.find(slugifyAnchor(f));
  if (slug == c.slugs.end()) return brokenLinkTag(attrs, href, "Anker nicht gefunden: " + std::string(href));
  std::string replacement = "href=\"#" + escapeHTML(slug->second) + "\"";
  std::string out;
  size_t last = 0, from = 0;
  // Every href attribute in the tag is replaced, not only the first.
  for (;;) {
    Attr a = findAttr(attrs, "href", from);
    if (!a.found()) break;
    out.append(attrs.substr(last, a.start - last));
    out += replacement;
    last = from = a.end;
  }
  out.append(attrs.substr(last));
  return "<a" + out + ">";
}

// Where a document target leads inside the root.
struct Located {
  bool outside = false;
  bool exists = false;
  bool isDir = false;
  std::string rel;
};

// An empty relative path means the target leads above the root. exists is set only when the root
// resolves the path and examine succeeds.
Located validate(const Root& root, std::string_view docPath, std::string_view target) {
  Located l;
  l.rel = resolveDocTarget(docPath, target);
  if (l.rel.empty()) {
    l.outside = true;
    return l;
  }
  if (auto abs = root.Resolve(l.rel)) {
    if (auto info = examine(*abs)) {
      l.exists = true;
      l.isDir = info->isDir;
    }
  }
  return l;
}

// The target as written, or, when that names nothing and it holds percent
// escapes (the renderer writes a space in a link as %20), decoded.
Located locate(const Root& root, std::string_view docPath, std::string_view target) {
  Located l = validate(root, docPath, target);
  // Decoding is tried only when the literal target names nothing and contains "%".
  if (l.outside || l.exists || target.find('%') == std::string_view::npos) return l;
  auto decoded = text::percentUnescape(target, false);
  if (!decoded || decoded->empty()) return l;
  Located d = validate(root, docPath, *decoded);
  // The decoded result is used only when it gives a definite answer (outside or existing);
  // otherwise the literal result is kept, so the broken-link message names the target as written.
  return d.outside || d.exists ? d : l;
}

bool hasMdExtension(std::string_view rel) { return znx::toLower(ph::ext(rel)) == ".md"; }

// The tag pattern `<name\b([^>]*)>`: calls `rewrite(attrs)` for each.
template <class F>
std::string replaceTags(std::string_view html, std::string_view name, F&& rewrite) {
  std::string open = "<" + std::string(name);
  std::string out;
  // Reserves an eighth more than the input for the attributes the rewrites add.
  out.reserve(html.size() + html.size() / 8);
  size_t last = 0;
  for (size_t pos = html.find(open); pos != std::string_view::npos; pos = html.find(open, pos + 1)) {
    size_t after = pos + open.size();
    // A word character after the name means another tag, e.g. "<abbr" or "<aside" for "a".
    if (after < html.size() && isWordChar(html[after])) continue;
    size_t close = html.find('>', after);
    // A tag without a closing ">" ends the search; the rest is copied unchanged.
    if (close == std::string_view::npos) break;
    out.append(html.substr(last, pos - last));
    out += rewrite(html.substr(after, close - after));
    last = close + 1;
    // Continues after the rewritten tag, so text inside it is not searched again.
    pos = close;
  }
  out.append(html.substr(last));
  return out;
}

}  // namespace

bool isWebExternal(std::string_view href) {
  std::string lower = znx::toLower(href.substr(0, 8));
  return lower.starts_with("http://") || lower.starts_with("https://") || lower.starts_with("//");
}

std::pair<bool, std::string> classifyTarget(std::string_view href) {
  // Empty targets, fragment-only targets and protocol-relative "//host" targets are not document
  // targets.
  if (href.empty() || href.front() == '#' || href.starts_with("//")) return {false, ""};
  // A scheme: a letter, then letters, digits, "+", "." or "-", then ":".
  auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (isAlpha(href.front())) {
    size_t i = 1;
    while (i < href.size() && (isAlpha(href[i]) || (href[i] >= '0' && href[i] <= '9') || href[i] == '+' ||
                               href[i] == '.' || href[i] == '-'))
      ++i;
    // Any scheme makes the target non-local: "mailto:x" or "data:…" gives false.
    if (i < href.size() && href[i] == ':') return {false, ""};
  }
  // The fragment is cut first, then the query: "a.md?x#y" gives "a.md"; "?x" alone leaves nothing
  // and gives false.
  std::string_view t = href.substr(0, href.find('#'));
  t = t.substr(0, t.find('?'));
  if (t.empty()) return {false, ""};
  return {true, std::string(t)};
}

std::string resolveDocTarget(std::string_view docPath, std::string_view target) {
  // A leading "/" is dropped and the rest is still joined to the document's folder: in "sub/d.md",
  // "/x.md" gives "sub/x.md".
  if (!target.empty() && target.front() == '/') target.remove_prefix(1);
  std::string joined = ph::clean(ph::join(ph::dir(docPath), target));
  // With document "a/b.md", "../c.md" gives "c.md", but "../../x.md" cleans to "../x.md" and gives
  // "".
  if (joined == ".." || joined.starts_with("../")) return "";
  return joined;
}

bool isViewableImage(std::string_view path) {
  static const std::set<std::string, std::less<>> kinds = {".png", ".jpg",  ".jpeg", ".gif", ".svg",
                                                           ".webp", ".bmp", ".ico",  ".avif"};
  // The extension is compared in lower case, so "PHOTO.JPG" counts as an image.
  return kinds.contains(znx::toLower(ph::ext(path)));
}

std::string slugifyAnchor(std::string_view text) {
  // White space, "-" and "_" become "-", letters and numbers are kept as their UTF-8 bytes, and
  // everything else is dropped: "Teil 2: Ziele" gives "teil-2-ziele".
  std::string lower = znx::toLower(text);
  std::string out;
  size_t i = 0;
  while (i < lower.size()) {
    auto r = znx::decodeRune(lower, i);
    if (r.cp == '\t' || r.cp == '\n' || r.cp == ' ' || r.cp == '-' || r.cp == '_') {
      out += '-';
    } else if (r.cp != znx::kReplacementChar && (znx::isLetter(r.cp) || znx::isNumber(r.cp))) {
      out.append(lower, i, r.size);
    }
    i += r.size;
  }
  return out;
}

// The path is query-escaped, so spaces and "&" cannot break the route.
std::string rawRoute(std::string_view rel) { return "/raw?path=" + text::queryEscape(rel); }

// Rewrites anchors first, then images. The ids are collected once from the input html, and the
// attribute values are inserted into the output with the escaping they had in the input.
std::string rewriteMarkdownLinks(const Root& root, std::string_view html, std::string_view docPathIn) {
  const std::string docPath = toSlash(docPathIn);
  const Collected ids = collectIDs(html);

  std::string withLinks = replaceTags(html, "a", [&](std::string_view attrs) -> std::string {
    Attr h = findAttr(attrs, "href");
    if (!h.found()) return "<a" + std::string(attrs) + ">";
    std::string_view href = h.value;
    if (href.starts_with("#")) return checkAnchorTag(attrs, href, ids);
    if (isWebExternal(href)) {
      std::string a = addClass(attrs, "external-link");
      // A target already set in the tag is kept; only a missing one becomes "_blank".
      if (a.find("target=") == std::string::npos) a += " target=\"_blank\"";
      return "<a" + ensureRelTokens(a, {"noopener", "noreferrer"}) + ">";
    }
    auto [isDoc, target] = classifyTarget(href);
    // Non-local targets such as "mailto:" are left untouched.
    if (!isDoc) return "<a" + std::string(attrs) + ">";
    Located l = locate(root, docPath, target);
    if (l.outside) return brokenLinkTag(attrs, href, "Ziel außerhalb des Verzeichnisses");
    if (!l.exists) return brokenLinkTag(attrs, href, "Datei nicht gefunden: " + target);
    // Files other than markdown go through the raw route; files that are not viewable images get a
    // download attribute named after the file.
    if (!l.isDir && !hasMdExtension(l.rel)) {
      std::string route = "href=\"" + rawRoute(l.rel) + "\"";
      if (!isViewableImage(l.rel)) route += " download=\"" + escapeHTML(ph::base(l.rel)) + "\"";
      return "<a" + replaceAttr(attrs, h, route) + ">";
    }
    // Markdown files and folders keep their href; data-md carries the resolved path inside the
    // root for navigation.
    return "<a" + std::string(attrs) + " data-md=\"" + escapeHTML(l.rel) + "\">";
  });

  return replaceTags(withLinks, "img", [&](std::string_view attrs) -> std::string {
    std::string keep = "<img" + std::string(attrs) + ">";
    Attr s = findAttr(attrs, "src");
    if (!s.found()) return keep;
    auto [isDoc, target] = classifyTarget(s.value);
    if (!isDoc) return keep;
    Located l = locate(root, docPath, target);
    if (l.outside) return brokenImgTag(attrs, s.value, "Bild außerhalb des Verzeichnisses");
    // A folder is no image either, so it is reported as not found.
    if (!l.exists || l.isDir) return brokenImgTag(attrs, s.value, "Bild nicht gefunden: " + target);
    return "<img" + replaceAttr(attrs, s, "src=\"" + rawRoute(l.rel) + "\"") + ">";
  });
}

// kind is always written; path, image and reason only when set.
Json LinkTarget::toJson() const {
  Json j = Json::object();
  j["kind"] = kind;
  if (!path.empty()) j["path"] = path;
  if (image) j["image"] = true;
  if (!reason.empty()) j["reason"] = reason;
  return j;
}

// The same classification as rewriteMarkdownLinks, returned as a map instead of rewritten HTML.
// Repeated links are resolved once. Fragment-only and scheme links are classed "keep" without
// checking anchors.
std::map<std::string, LinkTarget> ResolveLinks(const Root& root, std::string_view docPathIn,
                                               const std::vector<std::string>& links) {
  const std::string docPath = toSlash(docPathIn);
  std::map<std::string, LinkTarget> out;
  for (const auto& link : links) {
    if (out.contains(link)) continue;
    LinkTarget t;
    auto [isDoc, target] = classifyTarget(link);
    if (isWebExternal(link) || !isDoc) {
      t.kind = "keep";
    } else if (Located l = locate(root, docPath, target); l.outside) {
      t.kind = "broken";
      t.reason = "Ziel außerhalb des Verzeichnisses";
    } else if (!l.exists) {
      t.kind = "broken";
      t.reason = "Datei nicht gefunden: " + target;
    } else if (!l.isDir && !hasMdExtension(l.rel)) {
      t.kind = "file";
      t.path = l.rel;
      t.image = isViewableImage(l.rel);
    } else {
      t.kind = "md";
      t.path = l.rel;
    }
    out.emplace(link, std::move(t));
  }
  return out;
}

Result<std::map<std::string, LinkTarget>> BrowseLinks(std::string_view rootPath, std::string_view docPath,
                                                      const std::vector<std::string>& links) {
  auto root = NewRoot(rootPath);
  if (!root) return std::unexpected(root.error());
  // Fails early with the error from root->Resolve when it rejects docPath; the links themselves
  // are then resolved from docPath as given.
  auto abs = root->Resolve(docPath);
  if (!abs) return std::unexpected(abs.error());
  return ResolveLinks(*root, docPath, links);
}

}  // namespace tarnwick::browse
