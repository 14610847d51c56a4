// What the renderer receives instead of the document as written: a valid
// signature as front matter, variables expanded, only the front-matter keys
// it knows, remote images swapped for downloaded files, local images copied
// into the job folder, and placeholders in the no-images mode.
#include <fcntl.h>
#include <libfyaml.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <set>

#include <re2/re2.h>

#include "pdf/pdf.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "znx/regex.h"
#include "znx/signature.h"
#include "znx/text.h"
#include "znx/variables.h"

namespace tarnwick::pdf {
namespace {

// Front-matter keys the renderer understands. prepareContent keeps a pair only when its key is a
// scalar listed here; every other pair is removed before the document reaches the renderer.
constexpr std::array<std::string_view, 40> kRendererKeys = {
    "title",          "author",          "subject",          "keywords",         "creator",
    "label",          "header",          "footer",           "lang",             "signatures",
    "signature",      "date",            "watermark",        "timezone",         "pdf-standard",
    "font",           "mono-font",       "font-size",        "heading-sizes",    "code-font-size",
    "table-font-size", "header-font-size", "page-size",      "landscape",        "slides",
    "toc",            "bookmarks",       "slide-template",   "margin",           "accent",
    "code-theme",     "table-style",     "task-style",       "table-header-repeat", "line-numbers",
    "no-header",      "page-break-before", "no-external",    "allow-http",       "meta"};

// Keys that are removed without being reported in `ignored`. "title" and "meta" also appear in
// kRendererKeys, which is checked first, so those two are always kept.
constexpr std::array<std::string_view, 6> kHeaderKeys = {"doc_id", "version", "title", "description",
                                                         "event_kinds", "meta"};

bool isRendererKey(std::string_view k) {
  return std::find(kRendererKeys.begin(), kRendererKeys.end(), k) != kRendererKeys.end();
}
bool isHeaderKey(std::string_view k) {
  return std::find(kHeaderKeys.begin(), kHeaderKeys.end(), k) != kHeaderKeys.end();
}

// Calls `f(begin, end)` with the byte range of every image destination.
template <class F>
void forEachImageRef(std::string_view text, F&& f) {
  // Group 1 is the destination of `![alt](dest`. It stops at the first ')', whitespace or '>', so
  // `![a](<x.png> "t")` yields "x.png" and a title is never part of it. The pattern is compiled
  // once and shared by all callers.
  static const RE2 re("!\\[[^\\]]*\\]\\(\\s*<?([^)\\s>]+)>?", znx::regexOptions(true));
  size_t at = 0;
  std::array<re2::StringPiece, 2> m;
  while (at <= text.size() && re.Match(text, at, text.size(), RE2::UNANCHORED, m.data(), 2)) {
    size_t begin = static_cast<size_t>(m[1].data() - text.data());
    f(begin, begin + m[1].size());
    size_t end = static_cast<size_t>(m[0].data() - text.data()) + m[0].size();
    // The next search starts where the whole match ended, just after the destination and any '>'.
    // The `at + 1` branch guarantees progress if a match ever failed to end beyond `at`.
    at = end > at ? end : at + 1;
  }
}

// The text with each destination replaced by `replace(dest)` (nullopt: kept).
template <class F>
std::string rewriteRefs(std::string_view text, F&& replace) {
  // Destinations arrive in increasing order, so `b >= copied` always holds. A destination that is
  // kept is not copied here; it goes out later with the next copied gap or with the tail.
  std::string out;
  size_t copied = 0;
  bool changed = false;
  forEachImageRef(text, [&](size_t b, size_t e) {
    std::optional<std::string> r = replace(text.substr(b, e - b));
    if (!r) return;
    out.append(text.substr(copied, b - copied));
    out += *r;
    copied = e;
    changed = true;
  });
  // No replacement at all returns the input as it is, which skips the `out` assembly.
  if (!changed) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// Decides whether a signature value must be written double-quoted in the YAML block. Values with
// YAML indicator characters, control characters, or leading or trailing whitespace need quotes. An
// empty value is written bare, with nothing after the colon.
bool quoteNeeded(std::string_view v) {
  if (v.empty()) return false;
  static constexpr std::string_view special = ":#\"'{}[],&*?|<>=!%@`";
  for (unsigned char c : v) {
    if (special.find(static_cast<char>(c)) != std::string_view::npos) return true;
    // A line break or other control character written plain would end the
    // value and could smuggle keys into the block.
    if (c < 0x20 || c == 0x7f) return true;
  }
  if (znx::isSpace(znx::decodeRune(v, 0).cp)) return true;
  // Step back over UTF-8 continuation bytes (10xxxxxx) to reach the start of the last code point.
  // For "a" followed by U+00A0 (bytes 61 C2 A0), `last` goes from 2 to 1, so the trailing no-break
  // space is found.
  size_t last = v.size() - 1;
  while (last > 0 && (static_cast<unsigned char>(v[last]) & 0xC0) == 0x80) --last;
  return znx::isSpace(znx::decodeRune(v, last).cp);
}

// Writes `v` as a YAML double-quoted scalar. Printable code points are copied as their original
// bytes, and everything else becomes a backslash escape.
std::string quoted(std::string_view v) {
  std::string out = "\"";
  char buf[16];
  for (size_t i = 0; i < v.size();) {
    znx::Rune r = znx::decodeRune(v, i);
    // A byte that is not valid UTF-8 decodes as U+FFFD with size 1. A real U+FFFD is the three
    // bytes EF BF BD, so the prefix test keeps it apart. The stray byte is written as "\x" plus
    // its two hex digits.
    if (r.cp == znx::kReplacementChar && r.size == 1 &&
        !(v.substr(i).starts_with("\xEF\xBF\xBD"))) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(v[i]));
      out += buf;
      i += 1;
      continue;
    }
    char32_t c = r.cp;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\a') {
      out += "\\a";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c == '\v') {
      out += "\\v";
    } else if (znx::isPrintable(c)) {
      out.append(v.substr(i, r.size));
    } else if (c < 0x80) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      out += buf;
    } else if (c < 0x10000) {
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(c));
      out += buf;
    }
    i += r.size;
  }
  out += '"';
  return out;
}

// Lets delimiter lines of CRLF files compare equal to "---" and "...".
std::string_view withoutCR(std::string_view line) {
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Owns the parsed document, so every early return in prepareContent destroys it.
struct FyDoc {
  fy_document* d = nullptr;
  ~FyDoc() {
    if (d) fy_document_destroy(d);
  }
};

// Text of a key: a scalar's value, anything else as the library writes it.
std::string keyText(fy_node* key) {
  if (!key) return "";
  if (fy_node_is_scalar(key)) {
    size_t len = 0;
    const char* s = fy_node_get_scalar(key, &len);
    return s ? std::string(s, len) : "";
  }
  char* s = fy_emit_node_to_string(key, static_cast<fy_emitter_cfg_flags>(FYECF_MODE_FLOW_ONELINE));
  std::string out = s ? s : "";
  free(s);
  return out;
}

}  // namespace

// A front-matter signature block is produced only when CheckSignature reports the document intact.
// Once a signature is split off, only `split.rest` is used, so a broken signature is dropped.
// Variables are expanded in the rest only, and the block is added after filtering, so
// prepareContent never sees it.
Prepared Prepare(std::string_view markdown) {
  znx::SignatureSplit split = znx::SplitSignature(markdown);
  std::string block;
  if (split.signature && znx::CheckSignature(markdown).intact) block = frontSignatureBlock(split.signature->fields);
  std::string expanded = znx::ExpandVariables(split.signature ? split.rest : markdown);
  Prepared p = prepareContent(expanded);
  p.text.insert(0, block);
  return p;
}

// Returns the input byte for byte, including any BOM, when the text has no first line break, does
// not start with a "---" line, has no closing line, holds YAML that fails to parse or is not a
// mapping, or has no key to drop. For "---\ntitle: A\n---\nBody", `yamlText` is "title: A\n" and
// `rest` is "Body".
Prepared prepareContent(std::string_view input) {
  std::string_view text = input;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Prepared unchanged{std::string(input), {}};
  // The first line must be exactly "---"; the closing line is the first
  // later "---" or "...".
  size_t firstEnd = text.find('\n');
  if (firstEnd == std::string_view::npos || withoutCR(text.substr(0, firstEnd)) != "---") return unchanged;
  size_t yamlBegin = firstEnd + 1, lineBegin = yamlBegin;
  size_t closeBegin = std::string_view::npos, closeEnd = 0;
  // The `<=` also inspects an empty last line after a final '\n'. The loop ends on the first "---"
  // or "...", or at the end of the text.
  while (lineBegin <= text.size()) {
    size_t nl = text.find('\n', lineBegin);
    size_t end = nl == std::string_view::npos ? text.size() : nl;
    std::string_view line = withoutCR(text.substr(lineBegin, end - lineBegin));
    if (line == "---" || line == "...") {
      closeBegin = lineBegin;
      closeEnd = nl == std::string_view::npos ? text.size() : nl + 1;
      break;
    }
    if (nl == std::string_view::npos) break;
    lineBegin = nl + 1;
  }
  if (closeBegin == std::string_view::npos) return unchanged;
  std::string yamlText(text.substr(yamlBegin, closeBegin - yamlBegin));
  std::string_view rest = text.substr(closeEnd);

  // The reader's complaints are not ours to print: broken YAML passes on unchanged.
  fy_diag_cfg diagConfig{};
  // The diagnostic sink discards every message, so broken YAML produces no output on this path.
  diagConfig.output_fn = [](fy_diag*, void*, const char*, size_t) {};
  diagConfig.level = FYET_ERROR;
  diagConfig.module_mask = ~0u;
  std::unique_ptr<fy_diag, decltype(&fy_diag_destroy)> diag(fy_diag_create(&diagConfig), fy_diag_destroy);
  if (!diag) return unchanged;
  fy_parse_cfg cfg{};
  cfg.flags = static_cast<fy_parse_cfg_flags>(FYPCF_QUIET | FYPCF_PARSE_COMMENTS);
  cfg.diag = diag.get();
  FyDoc doc{fy_document_build_from_string(&cfg, yamlText.data(), yamlText.size())};
  if (!doc.d) return unchanged;
  fy_node* root = fy_document_root(doc.d);
  if (!root || !fy_node_is_mapping(root)) return unchanged;

  std::vector<fy_node_pair*> drop;
  std::vector<std::string> ignored;
  size_t kept = 0;
  void* iter = nullptr;
  // Pairs are classified in document order. With `title: X`, `doc_id: 7` and `foo: 1`, title is
  // kept, doc_id is dropped silently, and foo is dropped and reported under its key text.
  while (fy_node_pair* pair = fy_node_mapping_iterate(root, &iter)) {
    std::string key = keyText(fy_node_pair_key(pair));
    bool scalarKey = fy_node_pair_key(pair) && fy_node_is_scalar(fy_node_pair_key(pair));
    if (scalarKey && isRendererKey(key)) {
      ++kept;
      continue;
    }
    drop.push_back(pair);
    if (!(scalarKey && isHeaderKey(key))) ignored.push_back(key);
  }
  if (drop.empty()) return unchanged;
  // When no key survives, the front matter goes entirely, along with the blank lines after it.
  // "---\ndoc_id: 1\n---\n\nText" becomes "Text".
  if (kept == 0) {
    size_t skip = rest.find_first_not_of("\r\n");
    return {std::string(skip == std::string_view::npos ? std::string_view() : rest.substr(skip)), ignored};
  }
  // Dropped pairs are collected first and removed only after the iteration, so the mapping does
  // not change while fy_node_mapping_iterate walks it. The removed value node is freed here.
  for (fy_node_pair* pair : drop) {
    fy_node* value = fy_node_mapping_remove_by_key(root, fy_node_pair_key(pair));
    if (value) fy_node_free(value);
  }
  // The emitter keeps the original styles and comments, indents by 4, never wraps lines, and
  // leaves out the document markers, because the return below adds its own "---" lines.
  char* out = fy_emit_document_to_string(
      doc.d, static_cast<fy_emitter_cfg_flags>(FYECF_MODE_ORIGINAL | FYECF_INDENT_4 | FYECF_WIDTH_INF |
                                               FYECF_OUTPUT_COMMENTS | FYECF_DOC_START_MARK_OFF |
                                               FYECF_DOC_END_MARK_OFF));
  if (!out) return unchanged;
  std::string yamlOut = out;
  free(out);
  // Ensures the closing "---" begins a line of its own. A "..." closing line and a leading BOM are
  // not carried into the rebuilt text.
  if (!yamlOut.empty() && !yamlOut.ends_with('\n')) yamlOut += '\n';
  return {"---\n" + yamlOut + "---\n" + std::string(rest), ignored};
}

// Writes the known signature fields in a fixed order, then any others in map (sorted) order, each
// indented two spaces under "signature:". For {x: "a:b", sig: "ab", doc_no: "7"} the lines are
// doc_no: 7, sig: ab, then x: "a:b".
std::string frontSignatureBlock(const std::map<std::string, std::string>& fields) {
  static constexpr std::array<std::string_view, 8> first = {"doc_no", "meaning", "signed_by", "signed_at",
                                                            "sha256", "alg",     "key_id",    "sig"};
  std::vector<std::pair<std::string_view, std::string_view>> ordered;
  for (auto k : first)
    if (auto it = fields.find(std::string(k)); it != fields.end()) ordered.emplace_back(it->first, it->second);
  for (const auto& [k, v] : fields)
    if (std::find(first.begin(), first.end(), k) == first.end()) ordered.emplace_back(k, v);
  std::string out = "---\nsignature:\n";
  for (auto [k, v] : ordered) {
    out += "  ";
    out += k;
    out += ": ";
    out += quoteNeeded(v) ? quoted(v) : std::string(v);
    out += '\n';
  }
  out += "---\n";
  return out;
}

// Collects the http and https destinations in the order first seen, each address once. The views
// in `seen` point into `markdown` and are used only during this call.
std::vector<std::string> RemoteImages(std::string_view markdown) {
  std::vector<std::string> out;
  std::set<std::string_view> seen;
  forEachImageRef(markdown, [&](size_t b, size_t e) {
    std::string_view dest = markdown.substr(b, e - b);
    if (!dest.starts_with("https://") && !dest.starts_with("http://")) return;
    if (seen.insert(dest).second) out.emplace_back(dest);
  });
  return out;
}

// The folder part comes from the address and the extension from the bytes. Downloaded PNG bytes
// for an address give "remote/" plus the first 16 hex digits of its hash plus ".png".
std::string downloadedName(std::string_view address, std::string_view bytes) {
  return "remote/" + znx::sha256Hex(address).substr(0, 16) + imageExt(bytes);
}

// In the no-images mode every destination becomes kPlaceholder and no files are written. Otherwise
// each downloaded image is stored under downloadedName, and only destinations that equal a
// downloaded address exactly are rewritten. `std::less<>` allows lookup by string_view without
// building a string.
ImageFiles imageFiles(std::string_view text, const Request& request) {
  if (request.NoImages)
    return {rewriteRefs(text, [](std::string_view) { return std::optional<std::string>(kPlaceholder); }), {}};
  if (request.Images.empty()) return {std::string(text), {}};
  ImageFiles out;
  std::map<std::string, std::string, std::less<>> names;
  for (const auto& [address, bytes] : request.Images) {
    std::string name = downloadedName(address, bytes);
    out.files[name] = bytes;
    names[address] = name;
  }
  out.text = rewriteRefs(text, [&](std::string_view dest) -> std::optional<std::string> {
    auto it = names.find(dest);
    if (it == names.end()) return std::nullopt;
    return it->second;
  });
  return out;
}

std::string sniffImage(std::string_view b) {
  auto starts = [&](std::string_view p) { return b.substr(0, p.size()) == p; };
  using namespace std::string_view_literals;
  if (starts("\x00\x00\x01\x00"sv) || starts("\x00\x00\x02\x00"sv)) return "image/x-icon";
  if (starts("BM")) return "image/bmp";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // Bytes 8 to 13 are read only after the length check, so shorter input never reaches `substr(8,
  // 6)`.
  if (b.size() >= 14 && starts("RIFF") && b.substr(8, 6) == "WEBPVP") return "image/webp";
  if (starts("\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts("\xFF\xD8\xFF"sv)) return "image/jpeg";
  return "";
}

// Icons and BMPs are recognised by sniffImage but fall through to the ".png" default here. SVG has
// no magic bytes, so it is recognised by "<svg" within the first 512 bytes.
std::string imageExt(std::string_view bytes) {
  std::string type = sniffImage(bytes);
  if (type == "image/gif") return ".gif";
  if (type == "image/png") return ".png";
  if (type == "image/jpeg") return ".jpg";
  if (type == "image/webp") return ".webp";
  if (bytes.substr(0, 512).find("<svg") != std::string_view::npos) return ".svg";
  return ".png";
}

// Copies referenced local images from `baseDir` into the job folder under the same relative path.
// Destinations with ':' (addresses), absolute paths, fragments, and paths that clean to "." or
// start with ".." are skipped. Any read or create failure skips that image silently.
void copyImages(std::string_view text, const std::string& baseDir, const std::string& folder) {
  if (baseDir.empty()) return;
  auto base = fs::makeAbsolute(baseDir);
  if (!base) return;
  forEachImageRef(text, [&](size_t b, size_t e) {
    std::string_view ref = text.substr(b, e - b);
    if (ref.find(':') != std::string_view::npos || ref.starts_with('/') || ref.starts_with('#')) return;
    std::string p = paths::posix::clean(ref);
    if (p == "." || p.starts_with("..")) return;
    auto bytes = fs::readFile(*base + "/" + p);
    if (!bytes) return;
    // Folders of the target, owner-only.
    for (size_t at = p.find('/'); at != std::string::npos; at = p.find('/', at + 1)) {
      std::string dir = folder + "/" + p.substr(0, at);
      if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
    // Never over a file the job already has (a downloaded image).
    std::string target = folder + "/" + p;
    // O_EXCL refuses an existing file and O_NOFOLLOW refuses a link at the target. The write loop
    // retries EINTR and continues after short writes.
    int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    size_t done = 0;
    while (done < bytes->size()) {
      ssize_t n = write(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(fd);
  });
}

// Removes the renderer warnings that mention the placeholder destination and keeps the others in
// order.
std::vector<std::string> withoutPlaceholderWarnings(const std::vector<std::string>& warnings) {
  std::vector<std::string> out;
  for (const auto& w : warnings)
    if (w.find(kPlaceholder) == std::string::npos) out.push_back(w);
  return out;
}

}  // namespace tarnwick::pdf
