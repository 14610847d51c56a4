#pragma once
// The asset handler every shell puts behind its page origin: the embedded
// page files, and /local-resource for images from allowed folders.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::app {

class App;

struct HttpRequest {
  std::string method = "GET";
  std::string target;  // path and query, as sent: "/local-resource?path=..."
  std::map<std::string, std::string> headers;  // names in lower case

  // Records a request header under its lower-case name; a repeated header
  // folds into one comma-separated value, as HTTP allows.
  void addHeader(std::string_view name, std::string_view value);
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // empty for HEAD
  std::string header(std::string_view name) const;
};

// The content type of a local resource by its extension, or "" when the
// route does not serve that kind of file.
std::string_view localResourceType(std::string_view path);

// Requests for exactly "/local-resource" go to the route; every other path to
// the embedded page ("/" is index.html; a missing file is 404, empty body).
HttpResponse handleAsset(const App& app, const HttpRequest& request);

HttpResponse serveLocalResource(const App& app, const HttpRequest& request);
HttpResponse serveEmbeddedPage(const HttpRequest& request);
// The same answer with the body left empty: `body` is pointed at the embedded
// bytes instead (empty for HEAD and 404), which live as long as the program.
HttpResponse embeddedPageAnswer(const HttpRequest& request, std::string_view& body);
// Whether `target` is answered by the embedded page (not /local-resource).
bool isEmbeddedPageTarget(std::string_view target);

// Decodes %XX escapes and '+' as in a query string; nullopt-like empty
// `ok` false on a broken escape.
bool queryUnescape(std::string_view in, std::string& out);
// The first value of `key` in the query part of `target`, if present.
bool queryValue(std::string_view target, std::string_view key, std::string& out);

}  // namespace tarnwick::app
