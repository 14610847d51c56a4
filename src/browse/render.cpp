/*
 * Turns browsed Markdown documents and folders into HTML fragments for a browse view. BrowseRender
 * makes a fresh Root for each call and resolves the request path against it. It then sends folders
 * to RenderDir and `.md` regular files to RenderDoc, and fills size and modification time only for
 * files. RenderDoc reads the file through ReadDoc, takes a title from its text, renders it via
 * renderMarkdownToHTML and rewrites its links relative to the document. Before rendering,
 * normalizePastedMarkdown walks the text line by line: it copies fenced and indented code
 * unchanged and passes prose lines to normalizeProseLine, which splits headings and thematic
 * breaks glued onto one line.
 */
#include "browse/render.h"

#include <re2/re2.h>

#include <cerrno>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "znx/regex.h"
#include "znx/text.h"

namespace tarnwick::browse {
namespace ph = paths::posix;

namespace {

// Compares after lowercasing, so "Notes.MD" also counts.
bool endsWithMd(std::string_view path) { return znx::toLower(path).ends_with(".md"); }

size_t leadingSpaces(std::string_view line) {
  // Only ASCII spaces are counted; a tab ends the run.
  size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

// "```" or "~~~" after at most three spaces; the marker is its first three
// characters.
std::string_view fenceMarker(std::string_view line) {
  size_t n = leadingSpaces(line);
  // Four or more spaces make an indented code line, never a fence.
  if (n > 3) return {};
  std::string_view rest = line.substr(n);
  // Only three characters are kept, so a "````" opener gets the marker "```" and a later "```"
  // line closes it.
  if (rest.starts_with("```") || rest.starts_with("~~~")) return rest.substr(0, 3);
  return {};
}

const RE2& codeSpanRe() {
  // A run of backticks, text with no backtick or newline, then another run; the two runs need not
  // be the same length.
  static const RE2 re("`+[^`\\n]*`+", znx::regexOptions(true));
  return re;
}
// A '#' is never the character a marker is glued to: "### Sub" is one marker.
const RE2& gluedHeadingRe() {
  // Two to six hashes are needed, so "C# code" stays as it is. The glued character is captured so
  // the replacement can keep it: "Intro## Sub" becomes "Intro\n## Sub".
  static const RE2 re("([^\\s#])(#{2,6})( )", znx::regexOptions(true));
  return re;
}
const RE2& spacedHeadingRe() {
  // The whitespace before the marker excludes newline and is dropped by the replacement: "Intro ##
  // Sub" becomes "Intro\n## Sub", and "Use # here" becomes "Use\n# here".
  static const RE2 re("([^\\S\\n])(#{1,6})( )", znx::regexOptions(true));
  return re;
}

// Lines whose structure is already sound and whose '#' characters are text:
// an ATX heading, a list item, a block quote, and anything holding a pipe (a
// table row or a delimiter row, with or without its outer pipes).
bool soundStructure(std::string_view line) {
  // A pipe anywhere on the line counts, even one inside text.
  if (line.find('|') != std::string_view::npos) return true;
  size_t n = leadingSpaces(line);
  if (n > 3) return false;
  std::string_view rest = line.substr(n);
  if (rest.empty()) return false;
  // True past the end of the line or at a space or tab, so a bare "#" or "-" counts as a marker.
  auto spaceOrEnd = [&](size_t at) { return at >= rest.size() || rest[at] == ' ' || rest[at] == '\t'; };
  if (rest.front() == '>') return true;
  size_t hashes = 0;
  while (hashes < rest.size() && rest[hashes] == '#') ++hashes;
  // "# x" and "###" count, while "#x" and "#######" do not.
  if (hashes >= 1 && hashes <= 6 && spaceOrEnd(hashes)) return true;
  if ((rest.front() == '-' || rest.front() == '*' || rest.front() == '+') && spaceOrEnd(1)) return true;
  size_t digits = 0;
  while (digits < rest.size() && digits < 10 && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  return digits >= 1 && digits <= 9 && digits < rest.size() && (rest[digits] == '.' || rest[digits] == ')') &&
         spaceOrEnd(digits + 1);
}

// Splits a thematic break glued to the text after it ("---Text"). The marker
// is the whole run of its character: a plain "-----" line stays as it is.
std::string splitGluedBreak(std::string_view line) {
  size_t indent = leadingSpaces(line);
  // A line indented four or more spaces, or made only of spaces, is returned unchanged.
  if (indent > 3 || indent >= line.size()) return std::string(line);
  char c = line[indent];
  if (c != '-' && c != '*' && c != '_') return std::string(line);
  size_t end = indent;
  while (end < line.size() && line[end] == c) ++end;
  // Fewer than three marker characters, or a run that ends the line, is not a glued break:
  // "--Text" and "-----" both stay as they are.
  if (end - indent < 3 || end == line.size()) return std::string(line);
  std::string_view marker = line.substr(indent, end - indent);
  std::string_view rest = line.substr(end);
  // "--- Text" already has its space and is left alone.
  if (rest.front() == ' ' || rest.front() == '\t') return std::string(line);
  // "***bold***" is emphasis, not a break.
  if (c != '-' && rest.find(marker) != std::string_view::npos) return std::string(line);
  std::string_view pad = line.substr(0, indent);
  // The indent is repeated on both lines: "  ---Text" becomes "  ---\n  Text".
  return std::string(pad) + std::string(marker) + "\n" + std::string(pad) + std::string(rest);
}

}  // namespace

Json BrowseDoc::toJson() const {
  return Json{{"title", title}, {"html", html}, {"size", size}, {"modified", modified}};
}

// Returns the line unchanged when its structure is sound. Otherwise it may insert newlines: first
// after a glued thematic break, then before each glued or space-preceded heading marker. Example:
// "Intro## Sub" becomes "Intro\n## Sub".
std::string normalizeProseLine(std::string_view line) {
  // Code spans are set aside behind NUL-delimited markers; a line that holds
  // NUL itself is left alone rather than mixed up with them.
  if (line.find('\0') != std::string_view::npos) return std::string(line);
  // Most lines hold neither code spans nor heading markers.
  if (line.find_first_of("`#") == std::string_view::npos)
    return soundStructure(line) ? std::string(line) : splitGluedBreak(line);
  // Code spans are set aside so that nothing inside them changes.
  std::vector<std::string> spans;
  // Holds the line with each code span replaced by NUL, its decimal index and NUL: "a `x` b"
  // becomes "a \0" "0\0 b".
  std::string work;
  {
    size_t last = 0;
    re2::StringPiece whole(line.data(), line.size());
    size_t pos = 0;
    re2::StringPiece match;
    while (pos <= line.size() &&
           codeSpanRe().Match(whole, pos, line.size(), RE2::UNANCHORED, &match, 1)) {
      size_t start = static_cast<size_t>(match.data() - line.data());
      work.append(line.substr(last, start - last));
      work += '\0';
      work += std::to_string(spans.size());
      work += '\0';
      spans.emplace_back(match.data(), match.size());
      last = pos = start + match.size();
      // Moving pos past an empty match keeps the loop from matching at the same place forever.
      if (match.empty()) ++pos;
    }
    work.append(line.substr(last));
  }

  // Sound Markdown stays exactly as written.
  if (soundStructure(work)) return std::string(line);
  // The split may add a newline; the loop below then treats each resulting piece on its own.
  work = splitGluedBreak(work);

  std::string out;
  size_t i = 0;
  // `<=` visits the final piece even when it is empty, so an inserted newline is never lost.
  while (i <= work.size()) {
    size_t nl = work.find('\n', i);
    if (nl == std::string::npos) nl = work.size();
    std::string piece = work.substr(i, nl - i);
    // The part after a split break may itself be a heading or a list item.
    if (piece.find('#') != std::string::npos && !(i > 0 && soundStructure(piece))) {
      RE2::GlobalReplace(&piece, gluedHeadingRe(), "\\1\n\\2\\3");
      // The glued pass runs first; its inserted newlines are not matched by the spaced pattern, so
      // no marker is split twice.
      RE2::GlobalReplace(&piece, spacedHeadingRe(), "\n\\2\\3");
    }
    if (i > 0) out += '\n';
    out += piece;
    i = nl + 1;
  }

  // Without spans there are no markers to put back.
  if (spans.empty()) return out;
  std::string restored;
  restored.reserve(out.size());
  for (size_t k = 0; k < out.size(); ++k) {
    // Only NUL, fewer than ten digits, NUL naming a stored span is replaced. Any other NUL is
    // copied as it is, and the digit limit keeps the index from overflowing.
    if (out[k] == '\0') {
      size_t end = out.find('\0', k + 1);
      if (end != std::string::npos && end > k + 1) {
        std::string_view digits(out.data() + k + 1, end - k - 1);
        size_t index = 0;
        bool ok = digits.size() < 10;
        for (char d : digits) {
          if (d < '0' || d > '9') ok = false;
          index = index * 10 + static_cast<size_t>(d - '0');
        }
        if (ok && index < spans.size()) {
          restored += spans[index];
          k = end;
          continue;
        }
      }
    }
    restored += out[k];
  }
  return restored;
}

// Tracks fences across lines: a fence closes only with the marker that opened it, so a "~~~" line
// inside a "```" block is copied as text. Lines are joined with '\n' in their first-to-last order,
// so a trailing newline in the input survives as a final empty line.
std::string normalizePastedMarkdown(std::string_view text) {
  std::string out;
  // Extra room for the newlines that normalization may insert.
  out.reserve(text.size() + text.size() / 16);
  std::string marker;
  bool inFence = false;
  size_t i = 0;
  while (i <= text.size()) {
    size_t nl = text.find('\n', i);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(i, nl - i);
    if (i > 0) out += '\n';
    std::string_view fence = fenceMarker(line);
    if (!fence.empty()) {
      if (!inFence) {
        inFence = true;
        marker = std::string(fence);
      } else if (fence == marker) {
        inFence = false;
      }
      out += line;
    } else if (inFence || leadingSpaces(line) >= 4) {
      out += line;
    } else {
      out += normalizeProseLine(line);
    }
    i = nl + 1;
  }
  // An unclosed fence gets its closing marker appended, so the rest of the document is not left
  // inside an open code block.
  if (inFence) out += "\n" + (marker.empty() ? std::string("```") : marker) + "\n";
  return out;
}

std::string renderMarkdownToHTML(const render::Renderer& renderer, std::string_view text, std::string_view theme) {
  // Front matter is removed before normalizing, so its "---" lines are never treated as thematic
  // breaks.
  Result<std::string> html = renderer.Render(normalizePastedMarkdown(stripFrontmatter(text)), theme);
  if (!html) return "<div class=\"markdown\"><p>Error rendering document</p></div>";
  return "<div class=\"markdown\">" + *html + "</div>";
}

// Builds one nested list: each folder is an open `details` element holding its children's list,
// and every path and title is escaped. The root-relative path travels in `data-md`. An empty
// vector gives an empty `ul`.
std::string renderVDir(const std::vector<TOCEntry>& entries) {
  std::string out = "<ul class=\"vdir\">";
  for (const auto& e : entries) {
    if (e.isDir) {
      out += "<li class=\"vdir-dir\"><details open><summary><a data-md=\"" + escapeHTML(e.path) + "\">" +
             escapeHTML(e.title) + "</a></summary>" + renderVDir(e.children) + "</details></li>";
    } else {
      out += "<li class=\"vdir-file\"><a data-md=\"" + escapeHTML(e.path) + "\">" + escapeHTML(e.title) +
             "</a></li>";
    }
  }
  return out + "</ul>";
}

Result<ReadResult> ReadDoc(const Root& root, std::string_view relPath) {
  auto abs = root.Resolve(relPath);
  if (!abs) return std::unexpected(abs.error());
  auto text = readRegularFile(*abs);
  if (!text) return std::unexpected(text.error());
  return ReadResult{std::move(*text), std::move(*abs)};
}

Result<Rendered> RenderDoc(const Root& root, const render::Renderer& renderer, std::string_view relPath,
                           std::string_view theme) {
  auto doc = ReadDoc(root, relPath);
  if (!doc) return std::unexpected(doc.error());
  // The file name serves as the fallback title. A title failure, such as an overlong line, leaves
  // the title empty but still renders the document.
  auto title = ExtractTitleFromText(doc->text, ph::base(doc->abs));
  std::string html = renderMarkdownToHTML(renderer, doc->text, theme);
  return Rendered{title ? *title : "", rewriteMarkdownLinks(root, html, toSlash(relPath))};
}

Result<Rendered> RenderDir(const Root& root, const render::Renderer& renderer, std::string_view relPath,
                           std::string_view theme) {
  // The slash form is used for resolving, for the `index.md` path and for the title, so all three
  // agree.
  std::string rel = toSlash(relPath);
  auto abs = root.Resolve(rel);
  if (!abs) return std::unexpected(abs.error());
  auto info = examine(*abs);
  if (!info || !info->isDir) return fail("not a directory: " + rel);
  // A regular `index.md` replaces the listing entirely; the title then comes from that document.
  if (fileExists(*abs, "index.md")) return RenderDoc(root, renderer, ph::join(rel, "index.md"), theme);
  std::string title = dirDisplayTitle(rel);
  auto entries = root.scanDir(*abs);
  if (!entries) return std::unexpected(entries.error());
  std::string html = "<div class=\"markdown\"><h1>" + escapeHTML(title) + "</h1>";
  // When no Markdown file exists anywhere below the folder, a fixed paragraph replaces the list.
  html += entries->empty() ? "<p>Keine Markdown-Dateien in diesem Verzeichnis.</p>" : renderVDir(*entries);
  return Rendered{title, html + "</div>"};
}

Result<BrowseDoc> BrowseRender(const render::Renderer& renderer, std::string_view rootPath, std::string_view path,
                               std::string_view theme) {
  log::debug("Request: BrowseRender", {{"root", std::string(rootPath)}, {"path", std::string(path)}});
  auto root = NewRoot(rootPath);
  if (!root) return std::unexpected(root.error());
  auto abs = root->Resolve(path);
  if (!abs) return std::unexpected(abs.error());
  auto info = examine(*abs);
  // errno still holds the cause from examine's failed stat.
  if (!info) return fail("stat " + *abs + ": " + fs::errnoText(errno));
  BrowseDoc doc;
  Result<Rendered> r;
  if (info->isDir) {
    r = RenderDir(*root, renderer, path, theme);
  } else {
    // The extension is checked on the request path before the file type; folders keep size 0 and
    // an empty modification time.
    if (!endsWithMd(path)) return fail("not a markdown file: " + std::string(path));
    if (!info->isRegular) return fail("not a regular file: " + std::string(path));
    r = RenderDoc(*root, renderer, path, theme);
    doc.size = info->size;
    doc.modified = rfc3339Local(info->modified);
  }
  if (!r) {
    log::error("Failed to render", {{"error", r.error().message}});
    return std::unexpected(r.error());
  }
  doc.title = std::move(r->title);
  doc.html = std::move(r->html);
  return doc;
}

}  // namespace tarnwick::browse
