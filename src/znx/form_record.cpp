/*
 * Reads and writes the record a filled form keeps under the front matter key `meta`. FormRecordOf
 * parses the front matter and walks only the `meta` mapping through eachMember, decodeRecord and
 * decodeRef. It accepts the result only when its schema equals kFormRecordSchema. SetFormRecord
 * goes the other way: it keeps every other front matter key, then appends the `meta` block built
 * by recordYaml and the body. The other keys are kept as their original lines when the root is a
 * block mapping, and are otherwise rewritten through nodeYaml and valueAfterKey. Every scalar
 * written goes through yaml::writeScalar, and any error from it ends the whole write.
 */
#include "znx/form_record.h"

#include "znx/frontmatter.h"
#include "znx/meta.h"
#include "znx/signature.h"
#include "znx/yaml.h"

namespace tarnwick::znx {
namespace {

using yaml::Document;
using yaml::Node;
using yaml::NodeId;
using yaml::NodeKind;

// Used by every text member: only a scalar decodes, and a null scalar such as `filled_by:` with no
// value gives the empty text, the same as an absent key.
bool decodeText(const Document& doc, NodeId id, std::string& out) {
  const Node& n = doc.resolve(id);
  if (n.kind != NodeKind::scalar) return false;
  out = n.isNull() ? std::string() : n.text;
  return true;
}

// Calls `each(key, value)` for the members of a mapping; null is an empty
// mapping, anything else does not decode.
template <class F>
bool eachMember(const Document& doc, NodeId id, F each) {
  const Node& n = doc.resolve(id);
  if (n.isNull()) return true;
  if (n.kind != NodeKind::mapping) return false;
  // Keys and values alternate in `children`, so entry i has its key at 2i and its value at 2i+1,
  // and an odd trailing child is never visited. A key that is not a scalar, or a callback that
  // returns false, stops the walk and fails the whole decode.
  for (size_t i = 0; i + 1 < n.children.size(); i += 2) {
    const Node& key = doc.resolve(n.children[i]);
    if (key.kind != NodeKind::scalar) return false;
    if (!each(key.text, n.children[i + 1])) return false;
  }
  return true;
}

bool decodeRef(const Document& doc, NodeId id, FormRef& ref) {
  // Unknown keys under `form` are ignored; a known key with a value that is not a scalar fails the
  // record.
  return eachMember(doc, id, [&](const std::string& key, NodeId value) {
    if (key == "doc_id") return decodeText(doc, value, ref.docId);
    if (key == "version") return decodeText(doc, value, ref.version);
    if (key == "doc_no") return decodeText(doc, value, ref.docNo);
    if (key == "sha256") return decodeText(doc, value, ref.sha256);
    return true;
  });
}

bool decodeRecord(const Document& doc, NodeId id, FormRecord& r) {
  return eachMember(doc, id, [&](const std::string& key, NodeId value) {
    if (key == "schema") return decodeText(doc, value, r.schema);
    if (key == "form") return decodeRef(doc, value, r.form);
    if (key == "filled_by") return decodeText(doc, value, r.filledBy);
    if (key == "completed_at") return decodeText(doc, value, r.completedAt);
    // Each context member is decoded as text; `r.context[k]` inserts the key before decoding, and
    // a repeated key keeps its last value.
    if (key == "context")
      return eachMember(doc, value, [&](const std::string& k, NodeId v) {
        return decodeText(doc, v, r.context[k]);
      });
    return true;
  });
}

Result<std::string> scalar(std::string_view s) { return yaml::writeScalar(s); }

// ‹key: value› at `indent`, the value written as a scalar.
Status line(std::string& out, int indent, std::string_view key, std::string_view value) {
  auto k = scalar(key);
  if (!k) return std::unexpected(k.error());
  auto v = scalar(value);
  if (!v) return std::unexpected(v.error());
  out.append(static_cast<size_t>(indent), ' ');
  out += *k + ": ";
  // A literal block's lines follow the key and are indented under it.
  if (v->find('\n') != std::string::npos) {
    std::string indented;
    for (char c : *v) {
      indented.push_back(c);
      // With indent 4, every '\n' gets 6 spaces after it, so continuation lines sit two columns
      // deeper than the key.
      if (c == '\n') indented.append(static_cast<size_t>(indent) + 2, ' ');
    }
    out += indented;
  } else {
    out += *v;
  }
  out += "\n";
  return {};
}

// The keys come in a fixed order: schema, form, context, filled_by, completed_at. Empty texts
// other than schema are left out, and since decodeRecord reads an absent key as empty, nothing is
// lost by that.
Result<std::string> recordYaml(const FormRecord& r) {
  std::string out = "meta:\n";
  if (auto st = line(out, 2, "schema", r.schema); !st) return std::unexpected(st.error());
  const FormRef& f = r.form;
  // An all-empty form reference is written as `form: {}`, an empty mapping that eachMember accepts
  // with no members.
  if (f.docId.empty() && f.version.empty() && f.docNo.empty() && f.sha256.empty()) {
    out += "  form: {}\n";
  } else {
    out += "  form:\n";
    for (auto [k, v] : {std::pair<std::string_view, const std::string*>{"doc_id", &f.docId},
                        {"version", &f.version},
                        {"doc_no", &f.docNo},
                        {"sha256", &f.sha256}}) {
      if (v->empty()) continue;
      if (auto st = line(out, 4, k, *v); !st) return std::unexpected(st.error());
    }
  }
  if (!r.context.empty()) {
    out += "  context:\n";
    // std::map yields the context keys in sorted order, so the written order is by key and not by
    // insertion.
    for (const auto& [k, v] : r.context)
      if (auto st = line(out, 4, k, v); !st) return std::unexpected(st.error());
  }
  if (!r.filledBy.empty())
    if (auto st = line(out, 2, "filled_by", r.filledBy); !st) return std::unexpected(st.error());
  if (!r.completedAt.empty())
    if (auto st = line(out, 2, "completed_at", r.completedAt); !st)
      return std::unexpected(st.error());
  return out;
}

// A node written back as block YAML at `indent` (used when the front matter
// is not a block mapping whose lines can be kept as they stand).
Result<std::string> nodeYaml(const Document& doc, NodeId id, int indent);

// Returns what follows `key:` or `-`: a space and an inline value, or, for a non-empty collection,
// a newline and the nested block two columns deeper. It uses node() rather than resolve() and
// checks for the alias kind, so an alias is written back as `*name`.
Result<std::string> valueAfterKey(const Document& doc, NodeId id, int indent) {
  const Node& n = doc.node(id);
  if (n.kind == NodeKind::alias) return " *" + n.text + "\n";
  if ((n.kind == NodeKind::mapping || n.kind == NodeKind::sequence) && !n.children.empty()) {
    auto inner = nodeYaml(doc, id, indent + 2);
    if (!inner) return inner;
    return "\n" + *inner;
  }
  auto v = nodeYaml(doc, id, indent + 2);
  if (!v) return v;
  return " " + *v;
}

Result<std::string> nodeYaml(const Document& doc, NodeId id, int indent) {
  const Node& n = doc.node(id);
  const std::string pad(static_cast<size_t>(indent), ' ');
  switch (n.kind) {
    case NodeKind::alias:
      return "*" + n.text + "\n";
    case NodeKind::scalar: {
      std::string tag = n.tag.empty() ? "" : n.tag + " ";
      // A plain scalar on one line is copied as its source text with its tag. Every other scalar
      // is rewritten by writeScalar, and its continuation lines get the current indent.
      if (n.style == yaml::ScalarStyle::plain && n.text.find('\n') == std::string::npos)
        return tag + n.text + "\n";
      auto v = scalar(n.text);
      if (!v) return v;
      std::string out = tag;
      for (char c : *v) {
        out.push_back(c);
        if (c == '\n') out += pad;
      }
      return out + "\n";
    }
    case NodeKind::sequence: {
      // Empty collections are written in flow style as `[]` and `{}`, since a block collection has
      // no way to show that it is empty.
      if (n.children.empty()) return std::string("[]\n");
      std::string out;
      for (NodeId item : n.children) {
        auto v = valueAfterKey(doc, item, indent);
        if (!v) return v;
        out += pad + "-" + *v;
      }
      return out;
    }
    case NodeKind::mapping: {
      if (n.children.empty()) return std::string("{}\n");
      std::string out;
      for (size_t i = 0; i + 1 < n.children.size(); i += 2) {
        const Node& key = doc.node(n.children[i]);
        // A key that is not a scalar is written as the empty quoted text "".
        auto k = key.kind == NodeKind::scalar ? scalar(key.text) : Result<std::string>("\"\"");
        if (!k) return k;
        auto v = valueAfterKey(doc, n.children[i + 1], indent);
        if (!v) return v;
        out += pad + *k + ":" + *v;
      }
      return out;
    }
  }
  return std::string();
}

// Gives the offset of the first byte of the line holding `offset`. Searching from offset - 1 keeps
// a newline at `offset` itself from counting. Example: in "a: 1\nb: 2" offset 5 gives 5, and
// offset 4 (the newline) gives 0.
size_t lineStart(std::string_view s, size_t offset) {
  size_t nl = s.rfind('\n', offset == 0 ? 0 : offset - 1);
  if (offset == 0 || nl == std::string_view::npos) return 0;
  return nl + 1;
}

}  // namespace

Json FormRef::toJson() const {
  return {{"docId", docId}, {"version", version}, {"docNo", docNo}, {"sha256", sha256}};
}

FormRef FormRef::fromJson(const Json& j) {
  FormRef r;
  if (!j.is_object()) return r;
  auto text = [&](const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  r.docId = text("docId");
  r.version = text("version");
  r.docNo = text("docNo");
  r.sha256 = text("sha256");
  return r;
}

Json FormRecord::toJson() const {
  Json ctx = Json::object();
  for (const auto& [k, v] : context) ctx[k] = v;
  return {{"schema", schema},
          {"form", form.toJson()},
          {"context", ctx},
          {"filledBy", filledBy},
          {"completedAt", completedAt}};
}

// Not found when the front matter fails to parse, is empty, or has a root that is not a mapping.
// It is also not found when `meta` does not decode or its schema differs from kFormRecordSchema.
// Keys other than `meta` are never looked at.
FormRecordFound FormRecordOf(std::string_view text) {
  FrontMatterReading reading = parseFrontMatter(text);
  if (reading.failure || !reading.document) return {};
  const Document& doc = *reading.document;
  if (doc.root == yaml::kNoNode) return {};
  const Node& root = doc.resolve(doc.root);
  if (root.kind != NodeKind::mapping) return {};
  FormRecord record;
  bool ok = eachMember(doc, doc.root, [&](const std::string& key, NodeId value) {
    return key != "meta" || decodeRecord(doc, value, record);
  });
  if (!ok || record.schema != kFormRecordSchema) return {};
  return {std::move(record), true};
}

bool IsFormRecord(std::string_view text) { return FormRecordOf(text).found; }

// A filled form names the form it came from. Any other text is taken as a blank form and described
// by its own meta: the reference number as docId, its version, no docNo, and the SHA-256 of the
// whole text as given.
FormRef FormRefOf(std::string_view text) {
  if (auto found = FormRecordOf(text); found.found) return found.record.form;
  Meta meta = DocumentMeta(text);
  return {meta.refNo, meta.version, "", sha256Hex(text)};
}

Result<std::string> SetFormRecord(std::string_view text, FormRecord record) {
  // The schema is always overwritten, so callers need not set it. Only the `rest` that
  // SplitSignature returns is written back, so the result carries no signature block.
  record.schema = std::string(kFormRecordSchema);
  std::string_view rest = SplitSignature(text).rest;
  FrontMatterBlock block = frontMatterBlock(rest);
  std::string kept;  // the existing keys but `meta`, as YAML lines
  std::string_view body = rest;
  if (block.found) {
    body = block.body;
    auto parsed = yaml::parse(block.yaml);
    // Front matter that is not valid YAML fails the call instead of being replaced.
    if (!parsed) return fail(parsed.error().message);
    // Empty front matter, or a root that is not a mapping, keeps no keys, and only `meta` is
    // written.
    if (*parsed && (*parsed)->root != yaml::kNoNode) {
      const Document& doc = **parsed;
      const Node& root = doc.node(doc.root);
      if (root.kind == NodeKind::mapping) {
        std::string_view yamlText = block.yaml;
        // A block mapping has each key at the start of a line of its own; its
        // entries are kept as written, with their comments and styles.
        std::vector<size_t> starts;
        bool blockStyle = true;
        // Block style needs each key on a line of its own with only spaces before it, and line
        // starts that strictly rise. One key that breaks this, as in a flow mapping `{a: 1, b:
        // 2}`, switches to rewriting all keys.
        for (size_t i = 0; i < root.children.size(); i += 2) {
          const size_t at = doc.node(root.children[i]).offset;
          const size_t start = lineStart(yamlText, at);
          if (at > yamlText.size() || (!starts.empty() && start <= starts.back()) ||
              yamlText.substr(start, at - start).find_first_not_of(' ') != std::string_view::npos)
            blockStyle = false;
          starts.push_back(start);
        }
        if (blockStyle) {
          // Text before the first key, such as leading comment lines, is kept. Each entry spans
          // from its key's line start to the next key's line start. So a comment line above a key
          // travels with the entry before it, and is dropped when that entry is `meta`.
          if (!starts.empty()) kept.append(yamlText.substr(0, starts[0]));
          for (size_t i = 0; i < starts.size(); ++i) {
            const Node& key = doc.node(root.children[2 * i]);
            size_t end = i + 1 < starts.size() ? starts[i + 1] : yamlText.size();
            if (key.kind == NodeKind::scalar && key.text == "meta") continue;
            kept.append(yamlText.substr(starts[i], end - starts[i]));
          }
          // Lines of the YAML that is a comment only at the start stay too.
          if (starts.empty()) kept.clear();
        } else {
          // Rewriting loses comments and the source layout; keys start at column 0 and nested
          // values follow valueAfterKey.
          for (size_t i = 0; i + 1 < root.children.size(); i += 2) {
            const Node& key = doc.node(root.children[i]);
            if (key.kind == NodeKind::scalar && key.text == "meta") continue;
            auto k = key.kind == NodeKind::scalar ? scalar(key.text) : Result<std::string>("\"\"");
            if (!k) return std::unexpected(k.error());
            auto v = valueAfterKey(doc, root.children[i + 1], 0);
            if (!v) return std::unexpected(v.error());
            kept += *k + ":" + *v;
          }
        }
        // The last kept entry may end without a newline, and the meta block must start on a line
        // of its own.
        if (!kept.empty() && kept.back() != '\n') kept.push_back('\n');
      }
    }
  }
  // `meta` always goes last, after the kept keys, wherever it stood before.
  auto meta = recordYaml(record);
  if (!meta) return std::unexpected(meta.error());
  size_t b = 0;
  while (b < body.size() && (body[b] == '\r' || body[b] == '\n')) ++b;
  std::string out = "---\n";
  out += kept;
  out += *meta;
  out += "---\n\n";
  out.append(body.substr(b));
  return out;
}

}  // namespace tarnwick::znx
