#pragma once
// The field scanner: one pass over a ZNX Markdown text that finds the inline
// form fields ‹[@…]›, the errors in them, and the tooltip (`<!--*`) and
// fill-tip (`<!--!`) comments. Code fences, code spans, comments and
// backslash escapes hide their content from it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::znx {

enum class FieldKind { check, text, multiline, signature };

// "check", "text", "multiline", "signature".
std::string_view kindName(FieldKind kind);

struct Field {
  FieldKind kind = FieldKind::text;
  std::string name;    // as written, or generated ("<section>_<n>")
  bool named = false;  // the name was written in the document
  std::string value;   // default value; lines joined with '\n'
  bool checked = false;
  std::string role;   // signature fields
  int64_t chars = 0;  // width in characters
  int64_t rows = 1;
  bool fillPage = false;
  std::string pattern;  // such as "TT.MM.JJJJ"
  std::string tooltip;
  int64_t line = 0;  // position of "[@"
  int64_t col = 0;
  int64_t offset = 0;  // byte offset of "[@"
  int64_t end = 0;     // byte offset just after the closing ']'
};

struct FieldError {
  int64_t line = 0;  // always the position of the field's "[@"
  int64_t col = 0;
  std::string code;
  std::string message;
};

struct Hint {
  std::string kind;  // "tooltip" or "fill-hint"
  int64_t line = 0;  // position of "<!--"
  int64_t col = 0;
  int64_t endLine = 0;  // just after "-->", or the end of the text
  int64_t endCol = 0;
  int64_t offset = 0;
  int64_t end = 0;
};

struct ScanResult {
  std::vector<Field> fields;
  std::vector<FieldError> errors;
  std::vector<Hint> hints;
};

// Fields, field errors and hints of `text`, each in document order. Pure.
ScanResult ExtractFields(std::string_view text);

}  // namespace tarnwick::znx
