/*
 * Highlights source code by parsing it with a tree-sitter grammar and running that grammar's
 * highlight query over the tree. grammarFor maps an info word to a grammar name; grammar compiles
 * and caches the query together with a token class per capture and the text predicates per
 * pattern; highlightCode paints one class index per byte from the query's captures and then writes
 * runs of equal class as spans. The grammar list and query texts come from render_grammars.inc
 * through the TARNWICK_GRAMMAR macro, expanded once for the language declarations and once for
 * languageTable. The grammar cache is shared and guarded by a mutex; the parser, cursor and paint
 * buffer belong to each thread.
 */
#include "render/highlight.h"

#include <re2/re2.h>
#include <tree_sitter/api.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

extern "C" {
// Each grammar in the include list gets its language function declared here with C linkage; the
// query argument is unused in this expansion.
#define TARNWICK_GRAMMAR(name, query) const TSLanguage* tree_sitter_##name(void);
#include "render_grammars.inc"
#undef TARNWICK_GRAMMAR
}

namespace tarnwick::render {
namespace {

// Short token classes, index 0 meaning "no class".
constexpr std::array<std::string_view, 28> kClasses = {
    "",   "k",  "kc", "kd", "kn", "kt", "na", "nb", "bp", "nc", "no", "nd", "ne", "nf",
    "nl", "nn", "py", "nt", "nv", "s",  "se", "sr", "ss", "m",  "o",  "c",  "cp", "gh"};

// A linear search over the 27 named classes; an unknown name and the empty string both give 0, no
// class.
uint8_t classIndex(std::string_view cls) {
  for (size_t i = 1; i < kClasses.size(); ++i)
    if (kClasses[i] == cls) return static_cast<uint8_t>(i);
  return 0;
}

// A capture name of the grammars' queries (`keyword.function`,
// `string.escape`, ...) to the token class it is shown with; the longest
// known prefix decides.
uint8_t classForCapture(std::string_view name) {
  // Every value must be a name in kClasses; the empty string of embedded yields class 0.
  static const std::map<std::string_view, std::string_view> kMap = {
      {"keyword", "k"},
      {"keyword.function", "kd"},
      {"keyword.type", "kd"},
      {"keyword.storage", "kd"},
      {"keyword.modifier", "kd"},
      {"keyword.import", "kn"},
      {"keyword.directive", "cp"},
      {"keyword.operator", "o"},
      {"include", "kn"},
      {"conditional", "k"},
      {"repeat", "k"},
      {"exception", "k"},
      {"storageclass", "kd"},
      {"type", "kt"},
      {"type.builtin", "kt"},
      {"type.definition", "kt"},
      {"constructor", "nc"},
      {"constant", "no"},
      {"constant.builtin", "kc"},
      {"boolean", "kc"},
      {"number", "m"},
      {"float", "m"},
      {"constant.numeric", "m"},
      {"string", "s"},
      {"character", "s"},
      {"string.escape", "se"},
      {"escape", "se"},
      {"string.regex", "sr"},
      {"string.regexp", "sr"},
      {"string.special.regex", "sr"},
      {"string.special.symbol", "ss"},
      {"string.special.key", "na"},
      {"comment", "c"},
      {"function", "nf"},
      {"function.method", "nf"},
      {"function.builtin", "nb"},
      {"function.macro", "cp"},
      {"method", "nf"},
      {"variable.builtin", "bp"},
      {"variable.parameter", "nv"},
      {"parameter", "nv"},
      {"property", "py"},
      {"field", "py"},
      {"attribute", "nd"},
      {"tag", "nt"},
      {"tag.attribute", "na"},
      {"label", "nl"},
      {"namespace", "nn"},
      {"module", "nn"},
      {"operator", "o"},
      {"preproc", "cp"},
      {"embedded", ""},
      // Markdown's block structure.
      {"text.title", "gh"},
      {"markup.heading", "gh"},
      {"text.literal", "s"},
      {"markup.raw", "s"},
      {"text.uri", "na"},
      {"markup.link.url", "na"},
      {"text.reference", "nl"},
      {"markup.link.label", "nl"},
  };
  // Example: "function.method.builtin" is not listed but "function.method" is, giving nf;
  // "punctuation.bracket" and "variable" end at a name without a dot that is not listed and give
  // 0.
  while (true) {
    if (auto it = kMap.find(name); it != kMap.end()) return classIndex(it->second);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return 0;
    name = name.substr(0, dot);
  }
}

// A text predicate of one query pattern.
struct Predicate {
  enum class Kind { eq, notEq, match, notMatch, anyOf } kind;
  uint32_t capture = 0;
  std::string text;                       // eq: literal (when !otherCapture)
  std::optional<uint32_t> otherCapture;   // eq with a second capture
  // Held through a shared pointer so Predicate stays copyable while RE2 itself is not; null when
  // the pattern did not compile.
  std::shared_ptr<re2::RE2> re;           // match
  // For any-of: every string argument, the first one included, which also lands in text.
  std::vector<std::string> values;        // any-of
};

// One compiled grammar, owned by the cache in grammar(); copying is deleted so the query is
// deleted exactly once, by the destructor.
struct Grammar {
  std::string name;
  const TSLanguage* language = nullptr;
  TSQuery* query = nullptr;
  // For each capture id of the query, its index into kClasses.
  std::vector<uint8_t> captureClass;                 // by capture id
  std::vector<std::vector<Predicate>> predicates;   // by pattern

  Grammar() = default;
  Grammar(const Grammar&) = delete;
  Grammar& operator=(const Grammar&) = delete;
  ~Grammar() {
    if (query) ts_query_delete(query);
  }
};

// A pattern's predicate steps come as one flat list, each predicate ending with a Done step: the
// operator string, then captures and strings. Example: (#eq? @a "self") gives eq with capture a
// and text self; (#any-of? @a "x" "y") gives anyOf with values x and y.
std::vector<Predicate> readPredicates(TSQuery* q, uint32_t pattern) {
  std::vector<Predicate> out;
  uint32_t n = 0;
  const TSQueryPredicateStep* steps = ts_query_predicates_for_pattern(q, pattern, &n);
  auto str = [&](uint32_t id) {
    uint32_t len = 0;
    const char* s = ts_query_string_value_for_id(q, id, &len);
    return std::string(s, len);
  };
  for (uint32_t i = 0; i < n;) {
    uint32_t j = i;
    while (j < n && steps[j].type != TSQueryPredicateStepTypeDone) ++j;
    // steps[i .. j): operator, arguments
    if (j > i && steps[i].type == TSQueryPredicateStepTypeString) {
      std::string op = str(steps[i].value_id);
      Predicate p{};
      bool known = true;
      if (op == "eq?") p.kind = Predicate::Kind::eq;
      else if (op == "not-eq?") p.kind = Predicate::Kind::notEq;
      else if (op == "match?" || op == "lua-match?") p.kind = Predicate::Kind::match;
      else if (op == "not-match?") p.kind = Predicate::Kind::notMatch;
      else if (op == "any-of?") p.kind = Predicate::Kind::anyOf;
      else known = false;  // is-not?, set! and the like carry no text test
      // Kept only when the first argument is a capture and a second argument follows; predicates
      // shaped otherwise are dropped and never tested.
      if (known && j >= i + 3 && steps[i + 1].type == TSQueryPredicateStepTypeCapture) {
        p.capture = steps[i + 1].value_id;
        if (steps[i + 2].type == TSQueryPredicateStepTypeCapture) {
          p.otherCapture = steps[i + 2].value_id;
        } else {
          p.text = str(steps[i + 2].value_id);
          for (uint32_t k = i + 2; k < j; ++k)
            if (steps[k].type == TSQueryPredicateStepTypeString) p.values.push_back(str(steps[k].value_id));
        }
        // lua-match? patterns are compiled with RE2 syntax as well; a pattern RE2 refuses leaves
        // re null, which satisfied reads as no match.
        if (p.kind == Predicate::Kind::match || p.kind == Predicate::Kind::notMatch) {
          re2::RE2::Options o;
          o.set_log_errors(false);
          p.re = std::make_shared<re2::RE2>(p.text, o);
          if (!p.re->ok()) p.re.reset();
        }
        out.push_back(std::move(p));
      }
    }
    // Steps past the Done step that ended this predicate.
    i = j + 1;
  }
  return out;
}

struct LanguageEntry {
  std::string_view name;
  const TSLanguage* (*language)();
  std::string_view query;
};

// Built once from the same include list: name, language function and query text for each grammar.
const std::vector<LanguageEntry>& languageTable() {
  static const std::vector<LanguageEntry> kTable = {
#define TARNWICK_GRAMMAR(name, query) {#name, tree_sitter_##name, query},
#include "render_grammars.inc"
#undef TARNWICK_GRAMMAR
  };
  return kTable;
}

// Info words to grammar names.
std::string_view grammarFor(std::string_view word) {
  // Looked up with the lowercased word, so Python and PY both find python.
  static const std::map<std::string_view, std::string_view> kAliases = {
      {"bash", "bash"},         {"sh", "bash"},          {"shell", "bash"},
      {"zsh", "bash"},          {"console", "bash"},     {"c", "c"},
      {"h", "c"},               {"cpp", "cpp"},          {"c++", "cpp"},
      {"cc", "cpp"},            {"cxx", "cpp"},          {"hpp", "cpp"},
      {"csharp", "c_sharp"},    {"c#", "c_sharp"},       {"cs", "c_sharp"},
      {"css", "css"},           {"go", "go"},            {"golang", "go"},
      {"html", "html"},         {"htm", "html"},         {"xhtml", "html"},
      {"java", "java"},         {"javascript", "javascript"}, {"js", "javascript"},
      {"jsx", "javascript"},    {"mjs", "javascript"},   {"cjs", "javascript"},
      {"json", "json"},         {"python", "python"},    {"py", "python"},
      {"python3", "python"},    {"ruby", "ruby"},        {"rb", "ruby"},
      {"rust", "rust"},         {"rs", "rust"},          {"typescript", "typescript"},
      {"ts", "typescript"},     {"tsx", "tsx"},          {"yaml", "yaml"},
      {"yml", "yaml"},          {"php", "php_only"},     {"sql", "sql"},
      {"toml", "toml"},         {"kotlin", "kotlin"},    {"kt", "kotlin"},
      {"kts", "kotlin"},        {"swift", "swift"},      {"markdown", "markdown"},
      {"md", "markdown"},
  };
  std::string lower;
  for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto it = kAliases.find(lower);
  return it == kAliases.end() ? std::string_view() : it->second;
}

// Grammars with their compiled queries, made on first use of each and kept:
// a query is only read once built, each call has its own cursor.
const Grammar* grammar(std::string_view name) {
  // The lock is held through compilation, so two threads asking for the same new grammar compile
  // it once.
  static std::mutex m;
  static std::map<std::string, std::unique_ptr<Grammar>, std::less<>> cache;
  std::lock_guard lock(m);
  // A cached null records a query that failed to compile; it is returned without a second attempt.
  if (auto it = cache.find(name); it != cache.end()) return it->second.get();
  const LanguageEntry* entry = nullptr;
  // Names absent from languageTable are not cached and are searched for again on each call.
  for (const LanguageEntry& e : languageTable())
    if (e.name == name) entry = &e;
  if (!entry) return nullptr;
  auto g = std::make_unique<Grammar>();
  g->name = std::string(name);
  g->language = entry->language();
  uint32_t errorOffset = 0;
  TSQueryError error = TSQueryErrorNone;
  g->query = ts_query_new(g->language, entry->query.data(), static_cast<uint32_t>(entry->query.size()),
                          &errorOffset, &error);
  if (!g->query) {
    cache[std::string(name)] = nullptr;
    return nullptr;
  }
  // Capture names are mapped to classes once here, so painting needs only an array lookup per
  // capture.
  uint32_t captures = ts_query_capture_count(g->query);
  for (uint32_t i = 0; i < captures; ++i) {
    uint32_t len = 0;
    const char* s = ts_query_capture_name_for_id(g->query, i, &len);
    g->captureClass.push_back(classForCapture(std::string_view(s, len)));
  }
  uint32_t patterns = ts_query_pattern_count(g->query);
  for (uint32_t p = 0; p < patterns; ++p) g->predicates.push_back(readPredicates(g->query, p));
  // The pointer stays valid after the move into the map: the Grammar lives in the unique_ptr's
  // heap object, which the map never relocates.
  const Grammar* out = g.get();
  cache[std::string(name)] = std::move(g);
  return out;
}

// Gives an empty view for a range outside the code rather than reading past it.
std::string_view nodeText(std::string_view code, TSNode n) {
  uint32_t b = ts_node_start_byte(n), e = ts_node_end_byte(n);
  if (b > code.size() || e > code.size() || e < b) return {};
  return code.substr(b, e - b);
}

// A predicate whose captures are not all present in this match is skipped and does not reject it.
// Example: (#eq? @a @b) passes when both nodes read x; any-of passes only when the text equals one
// listed value exactly.
bool satisfied(const Grammar& g, const TSQueryMatch& match, std::string_view code) {
  for (const Predicate& p : g.predicates[match.pattern_index]) {
    std::string_view text, other;
    bool found = false, foundOther = !p.otherCapture;
    for (uint16_t i = 0; i < match.capture_count; ++i) {
      if (match.captures[i].index == p.capture) text = nodeText(code, match.captures[i].node), found = true;
      if (p.otherCapture && match.captures[i].index == *p.otherCapture)
        other = nodeText(code, match.captures[i].node), foundOther = true;
    }
    if (!found || !foundOther) continue;
    bool ok = true;
    switch (p.kind) {
      case Predicate::Kind::eq: ok = p.otherCapture ? text == other : text == p.text; break;
      case Predicate::Kind::notEq: ok = p.otherCapture ? text != other : text != p.text; break;
      // PartialMatch lets the pattern match anywhere inside the text unless the pattern anchors
      // itself.
      case Predicate::Kind::match: ok = p.re && re2::RE2::PartialMatch(text, *p.re); break;
      case Predicate::Kind::notMatch: ok = !p.re || !re2::RE2::PartialMatch(text, *p.re); break;
      case Predicate::Kind::anyOf:
        ok = std::find(p.values.begin(), p.values.end(), text) != p.values.end();
        break;
    }
    if (!ok) return false;
  }
  return true;
}

// The same entities as escapeHTML, except that the apostrophe stays as is and the quote becomes
// &quot;.
void escapeInto(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// Code longer than this is shown without colours: the parser and the query
// stay linear, but a document should not wait for megabytes of code.
constexpr size_t kMaxHighlighted = 2 * 1024 * 1024;

}  // namespace

// Asking compiles the grammar on first use, so a language whose query does not compile counts as
// unknown.
bool knowsLanguage(std::string_view language) {
  std::string_view name = grammarFor(language);
  return !name.empty() && grammar(name) != nullptr;
}

// nullopt only for an unknown language or a query that did not compile; oversized code and a
// failed parse still give the escaped code, without spans.
std::optional<std::string> highlightCode(std::string_view language, std::string_view code) {
  std::string_view name = grammarFor(language);
  if (name.empty()) return std::nullopt;
  const Grammar* g = grammar(name);
  if (!g) return std::nullopt;
  std::string out;
  // Reserves room for escapes and span tags at half the code's size again; the string grows beyond
  // that as needed.
  out.reserve(code.size() + code.size() / 2);
  // tree-sitter takes lengths and byte offsets as uint32_t, which the casts below rely on.
  if (code.size() > kMaxHighlighted || code.size() > UINT32_MAX) {
    escapeInto(out, code);
    return out;
  }

  // One parser and one query cursor per thread, made on first use and kept:
  // making them for every block cost more than highlighting a short one.
  struct ThreadState {
    TSParser* parser = ts_parser_new();
    TSQueryCursor* cursor = ts_query_cursor_new();
    std::vector<uint8_t> paint;
    // Caps the number of matches the cursor keeps in progress at once.
    ThreadState() { ts_query_cursor_set_match_limit(cursor, 256); }
    ~ThreadState() {
      ts_query_cursor_delete(cursor);
      ts_parser_delete(parser);
    }
  };
  thread_local ThreadState state;
  // The thread's parser serves every grammar, so the language is set again on each call.
  ts_parser_set_language(state.parser, g->language);
  TSTree* tree = ts_parser_parse_string(state.parser, nullptr, code.data(), static_cast<uint32_t>(code.size()));
  if (!tree) {
    // Resetting leaves the thread's parser ready for a fresh parse on the next call.
    ts_parser_reset(state.parser);
    escapeInto(out, code);
    return out;
  }

  // One class per byte; a capture paints its range over what an enclosing
  // capture painted, and a second capture of the same node does not win
  // over the first (earlier patterns take precedence).
  std::vector<uint8_t>& paint = state.paint;
  // Every byte starts at class 0, so bytes no capture covers are written without a span.
  paint.assign(code.size(), 0);
  TSQueryCursor* cursor = state.cursor;
  ts_query_cursor_exec(cursor, g->query, ts_tree_root_node(tree));
  TSQueryMatch match;
  uint32_t captureIndex = 0;
  uint32_t lastStart = UINT32_MAX, lastEnd = UINT32_MAX;
  // Captures arrive ordered by their start byte, which lets nodes inside an already painted range
  // paint over it.
  while (ts_query_cursor_next_capture(cursor, &match, &captureIndex)) {
    if (!satisfied(*g, match, code)) {
      // Removing the whole match keeps its other captures, not yet returned, from painting.
      ts_query_cursor_remove_match(cursor, match.id);
      continue;
    }
    const TSQueryCapture& c = match.captures[captureIndex];
    uint32_t b = ts_node_start_byte(c.node), e = ts_node_end_byte(c.node);
    // lastStart and lastEnd hold the previously painted range; the same range arriving right after
    // it is skipped.
    if (b == lastStart && e == lastEnd) continue;
    // A capture without class (`variable`, `punctuation`) still claims its
    // node, so a later pattern for the same node cannot colour it.
    uint8_t cls = g->captureClass[c.index];
    lastStart = b;
    lastEnd = e;
    // An end past the code is clipped; b < e also skips empty nodes.
    if (e > code.size()) e = static_cast<uint32_t>(code.size());
    if (b < e) std::memset(paint.data() + b, cls, e - b);
  }
  ts_tree_delete(tree);

  // Runs of equal class become one span each. Example: code abcd painted k, k, 0, s gives <span
  // class="k">ab</span>c<span class="s">d</span>.
  size_t i = 0;
  while (i < code.size()) {
    size_t j = i + 1;
    while (j < code.size() && paint[j] == paint[i]) ++j;
    if (paint[i] == 0) {
      escapeInto(out, code.substr(i, j - i));
    } else {
      out += "<span class=\"";
      out += kClasses[paint[i]];
      out += "\">";
      escapeInto(out, code.substr(i, j - i));
      out += "</span>";
    }
    i = j;
  }
  // A very long block would otherwise keep its buffer for the thread's lifetime.
  if (paint.capacity() > (1u << 20)) std::vector<uint8_t>().swap(paint);
  return out;
}

}  // namespace tarnwick::render
