#pragma once
// The HTTP client the program needs: link checks (and, later, downloads).
#include <chrono>
#include <string_view>

namespace tarnwick::http {

// Whether an http or https address answers with a status below 400: a HEAD
// request first, then a one-byte GET when HEAD is refused (405, 501) or gets
// no answer. Bodies are never read; every problem means "not reachable".
bool checkReachable(std::string_view address,
                    std::chrono::milliseconds timeout = std::chrono::seconds(6));

}  // namespace tarnwick::http
