/*
 * Checks whether web addresses answer, and fetches small bodies, through libcurl's easy interface.
 * Each call runs globalInit, then builds its own handle that follows at most 10 redirects, allows
 * only http and https on the first request and on redirects, and bounds the whole transfer to a
 * time limit; the handle is freed on return. checkReachable validates the address, then asks
 * request for a status. get routes body bytes through keepBody via a Sink that points at the
 * Download being filled. Both stop transfers on purpose by returning 0 from a write callback, and
 * count the resulting write error as an answer, not a failure.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

namespace tarnwick::http {
namespace {

constexpr const char* userAgent = "Tarnwick (link check)";

// call_once runs curl_global_init once per process, however many threads make their first request
// at the same moment.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Stops the transfer at the first byte of a body: the status is all we want.
size_t refuseBody(char*, size_t, size_t, void*) { return 0; }

// The status of one request, or 0 when no response arrived.
long request(const std::string& url, bool head, std::chrono::milliseconds timeout) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return 0;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, userAgent);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  // Keeps libcurl from using signals for its time-outs, which matters when requests run off the
  // main thread.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, refuseBody);
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
  if (head) {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // The GET fallback asks for a single byte, so a server that honours Range sends almost
    // nothing; refuseBody stops the transfer at the first byte in any case.
    headers.reset(curl_slist_append(nullptr, "Range: bytes=0-0"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  }
  CURLcode rc = curl_easy_perform(c);
  long status = 0;
  // The status is read even after a failed transfer; the check below decides whether it counts.
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // A refused body still counts as an answer; a time-out or a broken
  // connection does not.
  if (rc != CURLE_OK && rc != CURLE_WRITE_ERROR) return 0;
  return status;
}

}  // namespace

bool checkReachable(std::string_view address, std::chrono::milliseconds timeout) {
  globalInit();
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  std::string text(address);
  // An address curl cannot parse as a URL is rejected here, before any network use.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  bool ok = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK;
  std::string s = scheme ? scheme : "", h = host ? host : "";
  curl_free(scheme);
  curl_free(host);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char ch) { return std::tolower(ch); });
  if (!ok || (s != "http" && s != "https") || h.empty()) return false;

  long status = request(text, true, timeout);
  // A HEAD answer of 404 returns false at once and 200 returns true; only a 405, a 501 or no
  // answer (0) leads to one GET, where for example a 206 gives true.
  if (status != 0 && status != 405 && status != 501) return status < 400;
  status = request(text, false, timeout);
  return status != 0 && status < 400;
}

namespace {

// What keepBody needs: the handle to read the status from, the Download to fill, and the byte
// limit.
struct Sink {
  CURL* curl;
  Download* out;
  size_t maxBytes;
};

// Keeps the body of a 200 answer up to the limit; stops the transfer at
// the first byte of any other answer, or once the limit is passed.
size_t keepBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return 0;
  // With a limit of 1000 and 900 bytes kept, a 200-byte chunk gives 1100, so tooLarge is set and
  // the transfer stops.
  if (sink->out->body.size() + n > sink->maxBytes) {
    sink->out->tooLarge = true;
    return 0;
  }
  sink->out->body.append(data, n);
  return n;
}

}  // namespace

Download get(std::string_view address, std::chrono::milliseconds timeout, size_t maxBytes) {
  globalInit();
  Download out;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    out.error = "curl_easy_init failed";
    return out;
  }
  CURL* c = curl.get();
  std::string url(address);
  // Zero-filled, so errors[0] tells whether libcurl wrote a message into it.
  char errors[CURL_ERROR_SIZE] = {};
  Sink sink{c, &out, maxBytes};
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Tarnwick");
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // An empty string offers every encoding libcurl supports and decodes the body, so maxBytes
  // counts decoded bytes.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keepBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  CURLcode rc = curl_easy_perform(c);
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  // A write error stands for an answer only when keepBody itself refused the data; any other
  // failure takes the next branch.
  if (rc == CURLE_WRITE_ERROR && (out.tooLarge || out.status != 200)) {
    // Our own stop: the answer itself arrived.
  } else if (rc != CURLE_OK) {
    out.error = errors[0] ? errors : curl_easy_strerror(rc);
    out.status = 0;
  }
  // The body is left only for a complete 200 answer within the limit; a partial body from a failed
  // transfer is dropped too.
  if (out.status != 200 || out.tooLarge) out.body.clear();
  return out;
}

}  // namespace tarnwick::http
