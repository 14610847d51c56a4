#include <libfyaml.h>
#include <re2/re2.h>

#include <cstdlib>
#include <deque>
#include <memory>

#include "znx/regex.h"
#include "znx/text.h"
#include "znx/yaml.h"

namespace tarnwick::znx::yaml {
namespace {

// Plain texts that a YAML reader (1.2 core schema, or 1.1 where it reads
// more as typed) takes for null, a boolean, a number or a date.
const RE2& typedPlain() {
  static const RE2 re(
      "~|null|Null|NULL"
      "|y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF"
      "|[-+]?[0-9][0-9_]*"
      "|[-+]?0b[01_]+|[-+]?0o[0-7_]+|[-+]?0x[0-9a-fA-F_]+"
      "|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\\.[0-9_]*)?"
      "|[-+]?(\\.[0-9][0-9_]*|[0-9][0-9_]*(\\.[0-9_]*)?)([eE][-+]?[0-9]+)?"
      "|[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)"
      "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}"
      "(([Tt]|[ \\t]+)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(\\.[0-9]*)?"
      "([ \\t]*(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?)?"
      "|<<|=",
      regexOptions(false));
  return re;
}

bool isFlowIndicator(char c) { return c == ',' || c == '[' || c == ']' || c == '{' || c == '}'; }

bool allPrintable(std::string_view v) {
  for (size_t i = 0; i < v.size();) {
    Rune r = decodeRune(v, i);
    if (!isPrintable(r.cp)) return false;
    i += r.size;
  }
  return true;
}

// Whether `v` (printable, non-empty, not typed) can stand as a plain scalar
// both as a block value and inside a flow sequence.
bool plainPossible(std::string_view v) {
  if (v.front() == ' ' || v.back() == ' ') return false;
  if (std::string_view("#&*!|>'\"%@`").find(v.front()) != std::string_view::npos) return false;
  if (v.starts_with("---") || v.starts_with("...")) return false;
  if (v.front() == '-' || v.front() == '?' || v.front() == ':') {
    if (v.size() == 1 || v[1] == ' ' || isFlowIndicator(v[1])) return false;
  }
  for (size_t i = 0; i < v.size(); ++i) {
    char c = v[i];
    if (isFlowIndicator(c)) return false;
    if (c == ':' && (i + 1 == v.size() || v[i + 1] == ' ')) return false;
    if (c == '#' && i > 0 && v[i - 1] == ' ') return false;
  }
  return true;
}

// A literal block keeps the text as written when no line ends in a blank,
// no character needs an escape and the first line does not start with one.
bool literalPossible(std::string_view v) {
  if (v.find('\r') != std::string_view::npos) return false;
  for (std::string_view line : lines(v)) {
    if (!allPrintable(line)) return false;
    if (line.ends_with(' ')) return false;
  }
  std::string_view first = v.substr(
      v.find_first_not_of('\n') == std::string_view::npos ? v.size() : v.find_first_not_of('\n'));
  return !first.starts_with(' ');
}

std::string literalSource(std::string_view v) {
  std::string_view body = v;
  size_t trailing = 0;
  while (trailing < body.size() && body[body.size() - 1 - trailing] == '\n') ++trailing;
  std::string out = trailing == 0 ? "|-\n" : trailing == 1 ? "|\n" : "|+\n";
  body.remove_suffix(trailing);
  size_t start = 0;
  while (true) {
    size_t nl = body.find('\n', start);
    std::string_view line =
        body.substr(start, nl == std::string_view::npos ? body.npos : nl - start);
    if (!line.empty()) out += "  ";
    out += line;
    out += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  for (size_t i = 1; i < trailing; ++i) out += '\n';
  return out;
}

std::string singleQuoted(std::string_view v) {
  std::string out = "'";
  for (char c : v) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string sourceFor(std::string_view v) {
  if (v.find('\n') != std::string_view::npos)
    return literalPossible(v) ? literalSource(v) : quote(v);
  // Should the pattern be broken, every text counts as typed: quoted
  // needlessly, but never misread.
  bool typed = !typedPlain().ok() || RE2::FullMatch(v, typedPlain());
  if (v.empty() || typed || !allPrintable(v)) return quote(v);
  if (plainPossible(v)) return std::string(v);
  return singleQuoted(v);
}

bool readsBackAs(fy_node* node, std::string_view v) {
  if (node == nullptr || fy_node_get_type(node) != FYNT_SCALAR) return false;
  size_t len = 0;
  const char* text = fy_node_get_scalar(node, &len);
  return text != nullptr && std::string_view(text, len) == v;
}

// A document under construction. Nodes built from YAML source keep pointing
// into that source, so the sources live as long as the document.
class Writer {
 public:
  Writer() : doc_(fy_document_create(nullptr), fy_document_destroy) {}
  bool ok() const { return doc_ != nullptr; }

  // A scalar node that reads back as `v`; the double-quoted form is the
  // fallback whenever the chosen form would not.
  fy_node* scalar(std::string_view v) {
    for (std::string source : {sourceFor(v), quote(v)}) {
      const std::string& kept = sources_.emplace_back(std::move(source));
      fy_node* node = fy_node_build_from_string(doc_.get(), kept.data(), kept.size());
      if (readsBackAs(node, v)) return node;
      fy_node_free(node);
    }
    return nullptr;
  }

  fy_node* mapping(const std::vector<Entry>& entries) {
    fy_node* map = fy_node_create_mapping(doc_.get());
    if (map == nullptr) return nullptr;
    for (const Entry& e : entries) {
      fy_node* key = scalar(e.key);
      fy_node* value = e.children.empty() ? scalar(e.value) : mapping(e.children);
      if (key == nullptr || value == nullptr || fy_node_mapping_append(map, key, value) != 0) {
        fy_node_free(key);
        fy_node_free(value);
        fy_node_free(map);
        return nullptr;
      }
    }
    return map;
  }

  Result<std::string> emit(fy_node* root, bool finalNewline) {
    if (root == nullptr || fy_document_set_root(doc_.get(), root) != 0)
      return fail("the YAML writer could not build the document");
    unsigned flags = FYECF_MODE_BLOCK | FYECF_INDENT_4 | FYECF_WIDTH_INF |
                     FYECF_DOC_START_MARK_OFF | FYECF_DOC_END_MARK_OFF;
    if (!finalNewline) flags |= FYECF_NO_ENDING_NEWLINE;
    char* text = fy_emit_document_to_string(doc_.get(), static_cast<fy_emitter_cfg_flags>(flags));
    if (text == nullptr) return fail("the YAML writer failed");
    std::string out(text);
    std::free(text);
    return out;
  }

 private:
  std::deque<std::string> sources_;  // destroyed after the document
  std::unique_ptr<fy_document, decltype(&fy_document_destroy)> doc_;
};

bool entriesValid(const std::vector<Entry>& entries) {
  for (const Entry& e : entries)
    if (!validUtf8(e.key) || !validUtf8(e.value) || !entriesValid(e.children)) return false;
  return true;
}

}  // namespace

Result<std::string> writeScalar(std::string_view value) {
  if (!validUtf8(value)) return fail("YAML text must be UTF-8");
  Writer writer;
  if (!writer.ok()) return fail("the YAML writer could not build the document");
  return writer.emit(writer.scalar(value), false);
}

Result<std::string> writeMapping(const std::vector<Entry>& entries) {
  if (!entriesValid(entries)) return fail("YAML text must be UTF-8");
  Writer writer;
  if (!writer.ok()) return fail("the YAML writer could not build the document");
  return writer.emit(writer.mapping(entries), true);
}

}  // namespace tarnwick::znx::yaml
