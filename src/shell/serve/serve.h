#pragma once
// `tarnwick serve`: the page and the service table over HTTP on the loopback
// address, for a real browser in tests and development. Every request needs
// the random token printed at start-up; the Host header must name the
// loopback address; no CORS headers are sent.
#include <string>
#include <vector>

namespace tarnwick::serve {

// Runs with the words after "serve" (`--port N`); returns the exit status.
int run(const std::vector<std::string>& args);

}  // namespace tarnwick::serve
