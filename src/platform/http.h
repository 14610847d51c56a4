#pragma once
// The HTTP client the program needs: link checks (and, later, downloads).
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick::http {

// Whether an http or https address answers with a status below 400: a HEAD
// request first, then a one-byte GET when HEAD is refused (405, 501) or gets
// no answer. Bodies are never read; every problem means "not reachable".
bool checkReachable(std::string_view address,
                    std::chrono::milliseconds timeout = std::chrono::seconds(6));

// One GET request: redirects followed, proxy from the environment, bounded
// to `timeout` in total and to `maxBytes` of body.
struct Download {
  std::string error;  // a transport failure ("" when an answer came)
  long status = 0;    // the final answer's status
  std::string body;   // only with status 200
  bool tooLarge = false;  // the body passed `maxBytes` (the transfer stopped)
};
Download get(std::string_view address, std::chrono::milliseconds timeout, size_t maxBytes);

}  // namespace tarnwick::http
