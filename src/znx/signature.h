#pragma once
// Signature blocks written by the monitoring system: at the end of a
// document in a `<!--znx-signature … -->` comment, or at its start between
// `---` lines under `signature:`. Tarnwick recognises, checks and removes
// them; it never writes one.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace tarnwick::znx {

struct Signature {
  std::string form;  // "end" or "front"
  std::map<std::string, std::string> fields;
  int64_t line = 0;     // the block's first line
  int64_t endLine = 0;  // its last line (`-->` or the closing `---`)

  std::string signedBy() const;
  std::string signedAt() const;
  std::string meaning() const;
  // {"form", "fields", "line", "endLine"}
  Json toJson() const;
};

struct SignatureState {
  bool isSigned = false;
  bool intact = false;
  std::string signedBy;
  std::string signedAt;
  // {"signed", "intact", "signedBy", "signedAt"}
  Json toJson() const;
};

struct SignatureSplit {
  std::optional<Signature> signature;
  std::string_view rest;  // the text without the block; a view into the text
};

SignatureSplit SplitSignature(std::string_view text);
std::string RemoveSignature(std::string_view text);
// Whether the SHA-256 in the block matches the text without the block.
SignatureState CheckSignature(std::string_view text);

// Offset just after a valid front block, or 0.
size_t skipFrontSignature(std::string_view text);
// Offset where a valid end block begins, or the text's length.
size_t endSignatureAt(std::string_view text);

struct SignatureFields {
  std::map<std::string, std::string> fields;
  bool valid = false;
};

// The `key: value` lines of a block (for the front form, the lines below
// `signature:`, each indented). Valid when every non-blank line has that
// form and there is at least one key; quoted values are unquoted.
SignatureFields signatureFields(std::string_view blockText, bool front);

// 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view data);

}  // namespace tarnwick::znx
