/*
 * Answers the embedded web view's HTTP requests. Requests for "/local-resource" serve an image or
 * PDF from disk, named by an absolute "path" query value and checked against the store's real-path
 * allow-list, with conditional requests and a single byte range. Every other target is looked up
 * among the embedded page files. Request header names are lower-cased by addHeader, so the
 * handlers look them up in lower case.
 */
#include "app/asset_handler.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <ctime>
#include <optional>

#include "app/app.h"
#include "platform/embedded.h"
#include "platform/fs.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tarnwick::app {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The unsigned char cast keeps std::tolower defined for bytes above 127.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

HttpResponse textAnswer(int status, std::string_view message, bool head) {
  HttpResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"},
               {"X-Content-Type-Options", "nosniff"}};
  // Content-Length counts the added newline and is sent for HEAD too, where the body is left out.
  // Example: "forbidden" gives 10.
  std::string body = std::string(message) + "\n";
  r.headers.emplace_back("Content-Length", std::to_string(body.size()));
  if (!head) r.body = std::move(body);
  return r;
}

std::string httpDate(std::time_t t) {
  // gmtime_r converts to UTC, matching the literal "GMT" in the format.
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::optional<std::time_t> parseHttpDate(std::string_view s) {
  std::tm tm{};
  std::string text(s);
  // Only this one date form parses. Other forms or trailing text give nullopt, and the condition
  // header is then ignored. timegm reads the fields as UTC.
  const char* end = ::strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  if (!end || *end) return std::nullopt;
  return ::timegm(&tm);
}

std::string requestHeader(const HttpRequest& r, std::string_view name) {
  // `name` must be lower case, as addHeader stores it. A missing header gives "".
  auto it = r.headers.find(std::string(name));
  return it == r.headers.end() ? "" : it->second;
}

struct ByteRange {
  std::uint64_t first, last;  // inclusive
};

// The one range of a "bytes=" header against a file of `size` bytes.
// nullopt: unsatisfiable or malformed (416). `ignore`: serve the whole file
// (several ranges, which a server may answer in full).
std::optional<ByteRange> parseRange(std::string_view header, std::uint64_t size, bool& ignore) {
  // Examples for a 1000-byte file: "bytes=-200" gives 800–999, "bytes=500-" gives 500–999,
  // "bytes=0-1999" is clipped to 0–999, "bytes=1000-" gives nullopt, and "bytes=0-1,5-9" sets
  // `ignore`.
  ignore = false;
  if (!header.starts_with("bytes=")) return std::nullopt;
  header.remove_prefix(6);
  if (header.find(',') != std::string_view::npos) {
    ignore = true;
    return std::nullopt;
  }
  auto trim = [](std::string_view v) {
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return v;
  };
  header = trim(header);
  size_t dash = header.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view a = trim(header.substr(0, dash)), b = trim(header.substr(dash + 1));
  auto number = [](std::string_view v, std::uint64_t& out) {
    if (v.empty()) return false;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    // The whole text must be digits; from_chars also fails on overflow.
    return ec == std::errc() && p == v.data() + v.size();
  };
  std::uint64_t x = 0, y = 0;
  if (a.empty()) {  // the last y bytes
    // A zero suffix or an empty file cannot be satisfied.
    if (!number(b, y) || y == 0 || size == 0) return std::nullopt;
    y = std::min(y, size);
    return ByteRange{size - y, size - 1};
  }
  if (!number(a, x) || x >= size) return std::nullopt;
  if (b.empty()) return ByteRange{x, size - 1};
  if (!number(b, y) || y < x) return std::nullopt;
  return ByteRange{x, std::min(y, size - 1)};
}

std::string_view pageContentType(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // Extensions are compared in lower case. Unknown ones get a generic binary type.
  std::string ext = lower(paths::posix::ext(path));
  for (auto [e, t] : types)
    if (e == ext) return t;
  return "application/octet-stream";
}

}  // namespace

void HttpRequest::addHeader(std::string_view name, std::string_view value) {
  auto [pos, fresh] = headers.emplace(lower(name), value);
  // A repeated header is joined into one value with ", " under its lower-cased name.
  if (!fresh) pos->second.append(", ").append(value);
}

std::string HttpResponse::header(std::string_view name) const {
  // Case-insensitive; the first matching header wins.
  for (const auto& [k, v] : headers)
    if (lower(k) == lower(name)) return v;
  return "";
}

bool queryUnescape(std::string_view in, std::string& out) {
  auto decoded = text::percentUnescape(in, true);
  // On failure `out` is set to "" and false is returned.
  out = decoded.value_or("");
  return decoded.has_value();
}

// The first pair with a matching key wins, and a key without '=' yields "". Example:
// "/x?path=%2Fa%2Fb.png&y=1" gives "/a/b.png" for "path".
bool queryValue(std::string_view target, std::string_view key, std::string& out) {
  size_t q = target.find('?');
  if (q == std::string_view::npos) return false;
  std::string_view query = target.substr(q + 1);
  if (size_t hash = query.find('#'); hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    size_t eq = pair.find('=');
    std::string k, v;
    // Pairs with broken escapes are skipped, as a lenient query reader does.
    if (!queryUnescape(pair.substr(0, eq), k)) continue;
    if (k != key) continue;
    if (eq != std::string_view::npos && !queryUnescape(pair.substr(eq + 1), v)) continue;
    out = std::move(v);
    return true;
  }
  return false;
}

std::string_view localResourceType(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {".png", "image/png"},     {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},     {".webp", "image/webp"}, {".avif", "image/avif"},
      {".svg", "image/svg+xml"}, {".bmp", "image/bmp"},   {".ico", "image/x-icon"},
      // The browse window offers PDFs beside a document as downloads.
      {".pdf", "application/pdf"},
  };
  // The extension of the last element, whichever separator ends the folder part.
  size_t slash = path.find_last_of("/\\");
  // Example: "C:\\docs\\A.PNG" ends in "A.PNG" and gives "image/png". A name without a dot gives
  // "".
  std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string ext = lower(last.substr(dot));
  for (auto [e, t] : types)
    if (e == ext) return t;
  return "";
}

HttpResponse serveLocalResource(const App& app, const HttpRequest& req) {
  const bool head = req.method == "HEAD";
  std::string path;
  // Checks run in order: a usable absolute path, then a served file type, then the allow-list on
  // the cleaned path, all before the filesystem is touched.
  if (!queryValue(req.target, "path", path) || path.empty() || !paths::host::isAbs(path))
    return textAnswer(400, "bad request", head);
  std::string_view type = localResourceType(path);
  if (type.empty()) return textAnswer(403, "unsupported file type", head);
  const std::string clean = paths::host::clean(path);
  const config::ConfigManager* store = app.config();
  if (!store || !store->IsRealPathAllowed(clean)) return textAnswer(403, "forbidden", head);

  struct stat st;
  if (::stat(clean.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return textAnswer(404, "404 page not found", head);
  // The time has whole-second precision, matching HTTP dates.
  const std::time_t modified = st.st_mtim.tv_sec;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);

  HttpResponse r;
  r.headers = {{"Content-Type", std::string(type)}, {"X-Content-Type-Options", "nosniff"}};
  // Scripts inside an SVG opened on its own are blocked.
  if (type == "image/svg+xml")
    r.headers.emplace_back("Content-Security-Policy", "script-src 'none'");
  // Saved, never shown inside the page (a PDF viewer would run its scripts
  // under the page's origin).
  if (type == "application/pdf") r.headers.emplace_back("Content-Disposition", "attachment");
  r.headers.emplace_back("Last-Modified", httpDate(modified));
  r.headers.emplace_back("Accept-Ranges", "bytes");

  // If-Unmodified-Since is checked before If-Modified-Since. Both answers carry the headers but no
  // body.
  if (auto ius = parseHttpDate(requestHeader(req, "if-unmodified-since")); ius && modified > *ius) {
    r.status = 412;
    return r;
  }
  if (req.method == "GET" || head) {
    if (auto ims = parseHttpDate(requestHeader(req, "if-modified-since"));
        ims && modified <= *ims) {
      r.status = 304;
      return r;
    }
  }

  std::optional<ByteRange> range;
  std::string rangeHeader = requestHeader(req, "range");
  std::string ifRange = requestHeader(req, "if-range");
  // A range is used only when If-Range is absent or equals the Last-Modified text exactly. Any
  // other If-Range value, such as an entity tag, makes the whole file be served.
  if (!rangeHeader.empty() && (ifRange.empty() || ifRange == httpDate(modified))) {
    bool ignore = false;
    range = parseRange(rangeHeader, size, ignore);
    if (!range && !ignore) {
      HttpResponse bad = textAnswer(416, "invalid range: failed to overlap", head);
      bad.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return bad;
    }
  }

  auto content = fs::readFile(clean);
  if (!content) return textAnswer(404, "404 page not found", head);
  std::string body = std::move(*content);
  // The range was checked against the stat size. If the read text is shorter than its end, the
  // whole text is sent with status 200.
  if (range && range->last < body.size()) {
    r.status = 206;
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                std::to_string(range->last) + "/" +
                                                std::to_string(body.size()));
    // Example: 800–999 keeps 200 bytes.
    body = body.substr(range->first, range->last - range->first + 1);
  }
  r.headers.emplace_back("Content-Length", std::to_string(body.size()));
  if (!head) r.body = std::move(body);
  return r;
}

// `body` views embedded data without copying, and serveEmbeddedPage copies it. Examples: "/" maps
// to "index.html", and "/assets/app.js?v=1" maps to "assets/app.js".
HttpResponse embeddedPageAnswer(const HttpRequest& req, std::string_view& body) {
  body = {};
  const bool head = req.method == "HEAD";
  std::string_view target = req.target;
  target = target.substr(0, target.find_first_of("?#"));
  // In a path '+' is itself; only %XX escapes are decoded.
  std::string path;
  for (size_t i = 0; i < target.size(); ++i) {
    std::string one;
    // Only escapes that decode to one byte are replaced. A short or broken escape such as "%4"
    // stays literal.
    if (target[i] == '%' && queryUnescape(target.substr(i, 3), one) && one.size() == 1) {
      path += one;
      i += 2;
    } else {
      path += target[i];
    }
  }
  // Cleaning under a leading "/" keeps ".." from rising above the page root, whether written
  // plainly or as "%2e%2e". "/../x" becomes "x".
  std::string rel = paths::posix::clean("/" + path).substr(1);
  if (rel.empty()) rel = "index.html";
  HttpResponse r;
  auto file = embedded::find(embedded::page(), rel);
  if (!file) {
    r.status = 404;
    r.headers.emplace_back("Content-Length", "0");
    return r;
  }
  r.headers.emplace_back("Content-Type", std::string(pageContentType(rel)));
  // Built assets carry a content hash in their names; the index does not.
  r.headers.emplace_back("Cache-Control",
                         rel.starts_with("assets/") ? "max-age=31536000, immutable" : "no-cache");
  r.headers.emplace_back("Content-Length", std::to_string(file->size()));
  if (!head) body = *file;
  return r;
}

HttpResponse serveEmbeddedPage(const HttpRequest& req) {
  std::string_view body;
  HttpResponse r = embeddedPageAnswer(req, body);
  r.body = std::string(body);
  return r;
}

bool isEmbeddedPageTarget(std::string_view target) {
  // Only the exact path "/local-resource" is routed to disk. "/local-resource/x" is looked up
  // among the page files.
  return target.substr(0, target.find_first_of("?#")) != "/local-resource";
}

HttpResponse handleAsset(const App& app, const HttpRequest& req) {
  if (!isEmbeddedPageTarget(req.target)) return serveLocalResource(app, req);
  return serveEmbeddedPage(req);
}

}  // namespace tarnwick::app
