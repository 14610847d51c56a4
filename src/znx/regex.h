#pragma once
// Options for the fixed regular expressions of the ZNX functions.
#include <re2/re2.h>

namespace tarnwick::znx {

// No log output. With `bytes`, pattern and text are read byte by byte
// (Latin-1), so invalid UTF-8 in a text neither stops nor breaks a match;
// that suits patterns whose literals and classes are ASCII or written as
// UTF-8 byte sequences.
inline RE2::Options regexOptions(bool bytes) {
  RE2::Options options;
  options.set_log_errors(false);
  if (bytes) options.set_encoding(RE2::Options::EncodingLatin1);
  return options;
}

}  // namespace tarnwick::znx
