#pragma once
// Failures are values: an operation returns its result or an Error whose text
// reaches the user (or the page) unchanged.
#include <expected>
#include <string>
#include <utility>

namespace tarnwick {

struct Error {
  std::string message;

  // "message: cause", the form every wrapped failure takes.
  static Error wrap(std::string_view message, const Error& cause) {
    return Error{std::string(message) + ": " + cause.message};
  }
};

template <class T>
using Result = std::expected<T, Error>;

// A failure or nothing.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace tarnwick
