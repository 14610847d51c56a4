#include <libfyaml.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "znx/text.h"
#include "znx/yaml.h"

namespace tarnwick::znx::yaml {
namespace {

void collectDiagnostics(fy_diag*, void* user, const char* buf, size_t len) {
  static_cast<std::string*>(user)->append(buf, len);
}

// The reader reports "<input>:LINE:COL: error: MESSAGE" followed by the
// source line; the message and its place are what the user needs.
ParseError readerError(std::string_view diag) {
  constexpr std::string_view marker = ": error: ";
  size_t at = diag.find(marker);
  if (at == std::string_view::npos) {
    std::string_view first = trimSpace(diag.substr(0, diag.find('\n')));
    return {first.empty() ? "invalid YAML" : std::string(first), 1, 1};
  }
  std::string_view rest = diag.substr(at + marker.size());
  ParseError error{std::string(trimSpace(rest.substr(0, rest.find('\n')))), 1, 1};
  // Read ":LINE:COL" backwards from the marker.
  auto numberBefore = [&](size_t end, int64_t& value) -> size_t {
    size_t begin = end;
    while (begin > 0 && diag[begin - 1] >= '0' && diag[begin - 1] <= '9') --begin;
    if (begin == end || end - begin > 9) return std::string_view::npos;
    value = std::stoll(std::string(diag.substr(begin, end - begin)));
    return begin;
  };
  int64_t line = 0, col = 0;
  size_t colStart = numberBefore(at, col);
  if (colStart != std::string_view::npos && colStart > 0 && diag[colStart - 1] == ':' &&
      numberBefore(colStart - 1, line) != std::string_view::npos) {
    error.line = std::max<int64_t>(1, line);
    error.col = std::max<int64_t>(1, col);
  }
  return error;
}

ScalarStyle styleOf(fy_node_style style) {
  switch (style) {
    case FYNS_SINGLE_QUOTED:
      return ScalarStyle::singleQuoted;
    case FYNS_DOUBLE_QUOTED:
      return ScalarStyle::doubleQuoted;
    case FYNS_LITERAL:
      return ScalarStyle::literal;
    case FYNS_FOLDED:
      return ScalarStyle::folded;
    default:
      return ScalarStyle::plain;
  }
}

std::string tokenText(fy_token* token) {
  if (token == nullptr) return {};
  size_t len = 0;
  const char* text = fy_token_get_text(token, &len);
  return text == nullptr ? std::string() : std::string(text, len);
}

// What the reader lets aliases add. The tree a document stands for, with
// every alias replaced by its anchored node, may weigh (one per node plus the
// bytes of its scalars) at most this many times the YAML text, and hold at
// most this many aliases; a document beyond that, or with an alias inside the
// collection it names (an endless tree), is refused as an error. Seven levels
// of nine aliases stand for millions of nodes in 300 bytes, and every reader
// of the tree (the front matter table, the analysis, templates) would take
// seconds and gigabytes for it; within the limits their time and memory stay
// linear in the text.
constexpr uint64_t kExpansionPerByte = 100;
constexpr uint64_t kMaxExpandedAliases = 10'000;

struct OpenCollection {
  NodeId id;
  bool mapping;
  bool keyTurn = true;                        // the next child of a mapping is a key
  std::unordered_set<std::string_view> keys;  // views of key texts in their nodes
};

// Builds the node tree from the reader's events; collections are kept on a
// stack, so nesting depth costs no native stack.
class Builder {
 public:
  explicit Builder(std::string_view text) : text_(text), positions_(text) {}

  // False with `error_` set when the event breaks a rule of ours.
  bool add(fy_event* event);
  bool finished() const { return finished_; }
  bool started() const { return started_; }
  Document take() { return std::move(doc_); }
  ParseError error() const { return error_; }

 private:
  bool addNode(fy_event* event, NodeKind kind);
  bool fail(std::string message, const Node& at) {
    error_ = {std::move(message), at.line, at.col};
    return false;
  }
  void close();
  bool count(NodeId id);

  std::string_view text_;
  PositionFinder positions_;
  Document doc_;
  std::vector<OpenCollection> open_;
  std::unordered_map<std::string, NodeId> anchors_;
  // Per node, what it stands for once its aliases are replaced (known when
  // the node is complete; capped, so the sums cannot overflow).
  struct Expansion {
    uint64_t weight = 0;
    uint64_t aliases = 0;
  };
  std::vector<Expansion> expansion_;
  Expansion total_;  // of every node added so far: the whole document's
  uint64_t maxWeight_ = kExpansionPerByte * std::max<size_t>(text_.size(), 1);
  size_t lastEnd_ = 0;
  bool started_ = false;
  bool finished_ = false;
  ParseError error_;
};

bool Builder::add(fy_event* event) {
  switch (event->type) {
    case FYET_DOCUMENT_START:
      started_ = true;
      return true;
    case FYET_DOCUMENT_END:
    case FYET_STREAM_END:
      finished_ = true;
      return true;
    case FYET_MAPPING_START:
      return addNode(event, NodeKind::mapping);
    case FYET_SEQUENCE_START:
      return addNode(event, NodeKind::sequence);
    case FYET_SCALAR:
      return addNode(event, NodeKind::scalar);
    case FYET_ALIAS:
      return addNode(event, NodeKind::alias);
    case FYET_MAPPING_END:
    case FYET_SEQUENCE_END:
      close();
      return true;
    default:
      return true;
  }
}

bool Builder::addNode(fy_event* event, NodeKind kind) {
  Node node;
  node.kind = kind;
  // An empty value has no token and no mark: it stands where the text
  // before it ended (just after its key).
  const fy_mark* mark = fy_event_start_mark(event);
  node.offset = mark != nullptr && mark->line >= 0 ? mark->input_pos : lastEnd_;
  if (const fy_mark* end = fy_event_end_mark(event); end != nullptr && end->line >= 0)
    lastEnd_ = end->input_pos;
  node.tag = tokenText(fy_event_get_tag_token(event));
  if (kind == NodeKind::scalar || kind == NodeKind::alias) {
    node.text = tokenText(fy_event_get_token(event));
    node.style = styleOf(fy_event_get_node_style(event));
    // The reader marks a quoted scalar at its first character; the value
    // as written starts at the quote.
    char quote = node.style == ScalarStyle::singleQuoted   ? '\''
                 : node.style == ScalarStyle::doubleQuoted ? '"'
                                                           : 0;
    if (quote != 0 && node.offset > 0 && node.offset <= text_.size() &&
        text_[node.offset - 1] == quote)
      --node.offset;
  }
  Position pos = positions_.at(node.offset);
  node.line = pos.line;
  node.col = pos.col;
  if (kind == NodeKind::alias) {
    auto anchor = anchors_.find(node.text);
    if (anchor == anchors_.end()) return fail("unknown alias *" + node.text, node);
    node.target = anchor->second;
    // An alias inside the collection it names would stand for an endless tree.
    for (const OpenCollection& open : open_)
      if (open.id == node.target) return fail("recursive alias *" + node.text, node);
  }

  // Nodes stay where they are once added, so the key set can hold views of
  // the key texts.
  NodeId id = doc_.nodes.size();
  const Node& added = doc_.nodes.emplace_back(std::move(node));
  if (!count(id)) return fail("aliases expand too far (more than " + std::to_string(kExpansionPerByte) +
                                  " times the text or " + std::to_string(kMaxExpandedAliases) + " aliases)",
                              added);
  if (std::string anchor = tokenText(fy_event_get_anchor_token(event)); !anchor.empty())
    anchors_[std::move(anchor)] = id;
  if (open_.empty()) {
    if (doc_.root == kNoNode) doc_.root = id;
  } else {
    OpenCollection& parent = open_.back();
    if (parent.mapping) {
      if (parent.keyTurn && kind != NodeKind::sequence && kind != NodeKind::mapping) {
        std::string_view key = kind == NodeKind::alias ? doc_.node(added.target).text : added.text;
        if (!parent.keys.insert(key).second) return fail("duplicate key", added);
      }
      parent.keyTurn = !parent.keyTurn;
    }
    doc_.nodes[parent.id].children.push_back(id);
  }
  if (kind == NodeKind::mapping || kind == NodeKind::sequence)
    open_.push_back(OpenCollection{id, kind == NodeKind::mapping});
  return true;
}

// A scalar or alias is complete when added; a collection when it closes.
bool Builder::count(NodeId id) {
  const Node& n = doc_.nodes[id];
  Expansion e;
  if (n.kind == NodeKind::alias) {
    e = expansion_[n.target];
    e.aliases = std::min(e.aliases + 1, kMaxExpandedAliases + 1);
  } else {
    e.weight = 1 + n.text.size();
  }
  expansion_.push_back(e);
  total_.weight = std::min(total_.weight + e.weight, maxWeight_ + 1);
  total_.aliases = std::min(total_.aliases + e.aliases, kMaxExpandedAliases + 1);
  return total_.weight <= maxWeight_ && total_.aliases <= kMaxExpandedAliases;
}

void Builder::close() {
  if (open_.empty()) return;
  NodeId id = open_.back().id;
  open_.pop_back();
  Expansion& e = expansion_[id];
  for (NodeId child : doc_.nodes[id].children) {
    e.weight = std::min(e.weight + expansion_[child].weight, maxWeight_ + 1);
    e.aliases = std::min(e.aliases + expansion_[child].aliases, kMaxExpandedAliases + 1);
  }
}

}  // namespace

bool Node::isNull() const {
  if (kind != NodeKind::scalar) return false;
  if (tag == "tag:yaml.org,2002:null" || tag == "!!null") return true;
  if (style != ScalarStyle::plain || !tag.empty()) return false;
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

const Node& Document::resolve(NodeId id) const {
  const Node& n = nodes[id];
  return n.kind == NodeKind::alias && n.target != kNoNode ? nodes[n.target] : n;
}

std::expected<std::optional<Document>, ParseError> parse(std::string_view text) {
  // YAML is Unicode text. The reader is not given anything else: a
  // directive line with a stray byte sends it into an endless loop.
  Position bad{0, 0};
  int64_t line = 1, col = 1;
  for (size_t i = 0; i < text.size();) {
    Rune r = decodeRune(text, i);
    if (r.cp == kReplacementChar && r.size == 1) {
      bad = {line, col};
      break;
    }
    i += r.size;
    if (r.cp == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  if (bad.line > 0)
    return std::unexpected(ParseError{"invalid UTF-8 byte", bad.line, bad.col});

  std::string diagnostics;
  fy_diag_cfg diagConfig{};
  diagConfig.output_fn = collectDiagnostics;
  diagConfig.user = &diagnostics;
  diagConfig.level = FYET_ERROR;
  diagConfig.module_mask = ~0u;
  std::unique_ptr<fy_diag, decltype(&fy_diag_destroy)> diag(fy_diag_create(&diagConfig),
                                                            fy_diag_destroy);
  if (!diag) return std::unexpected(ParseError{"cannot create the YAML reader", 1, 1});
  fy_parse_cfg config{};
  config.flags = FYPCF_QUIET;
  config.diag = diag.get();
  std::unique_ptr<fy_parser, decltype(&fy_parser_destroy)> parser(fy_parser_create(&config),
                                                                  fy_parser_destroy);
  // An empty view may have no storage at all; the reader wants a pointer.
  const char* data = text.empty() ? "" : text.data();
  if (!parser || fy_parser_set_string(parser.get(), data, text.size()) != 0)
    return std::unexpected(ParseError{"cannot create the YAML reader", 1, 1});

  Builder builder(text);
  // Only the first document is read; the reader stops behind it.
  while (!builder.finished()) {
    fy_event* event = fy_parser_parse(parser.get());
    if (event == nullptr) break;
    bool ok = builder.add(event);
    fy_parser_event_free(parser.get(), event);
    if (!ok) return std::unexpected(builder.error());
  }
  if (fy_parser_get_stream_error(parser.get())) return std::unexpected(readerError(diagnostics));
  if (!builder.started()) return std::optional<Document>();
  Document doc = builder.take();
  if (doc.root == kNoNode) return std::optional<Document>();
  return std::optional<Document>(std::move(doc));
}

}  // namespace tarnwick::znx::yaml
