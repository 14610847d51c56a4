#include "znx/variables.h"

#include <algorithm>

#include "znx/blocks.h"
#include "znx/frontmatter.h"
#include "znx/meta.h"
#include "znx/signature.h"
#include "znx/text.h"

namespace tarnwick::znx {
namespace {

// Matches of `\{\{([^{}\n]*)\}\}` in `line`, left to right, skipping those that
// start inside a code span. `base` is the line's offset in the whole text.
void referencesInLine(std::string_view line, size_t base, std::vector<VarRef>& out) {
  auto spans = codeSpans(line);
  size_t span = 0;
  size_t i = 0;
  while (i + 1 < line.size()) {
    if (line[i] != '{' || line[i + 1] != '{') {
      ++i;
      continue;
    }
    size_t j = i + 2;
    while (j < line.size() && line[j] != '{' && line[j] != '}' && line[j] != '\n') ++j;
    if (j + 1 >= line.size() || line[j] != '}' || line[j + 1] != '}') {
      ++i;  // no reference starts here; one may start at the next brace
      continue;
    }
    while (span < spans.size() && spans[span].second <= i) ++span;
    bool inCode = span < spans.size() && spans[span].first <= i;
    if (!inCode) {
      out.push_back(VarRef{std::string(trimSpace(line.substr(i + 2, j - i - 2))),
                           static_cast<int64_t>(base + i), static_cast<int64_t>(base + j + 2)});
    }
    i = j + 2;
  }
}

}  // namespace

Json VarRef::toJson() const { return Json{{"name", name}, {"start", start}, {"end", end}}; }

std::vector<VarRef> varRefs(std::string_view text) {
  // The body: after the front matter (or a front signature block), up to an
  // end signature block.
  size_t from = text.size() - frontMatterBlock(text).body.size();
  size_t to = std::max(endSignatureAt(text), from);
  return varRefsIn(text, from, to);
}

std::string ExpandVariables(std::string_view text) {
  auto refs = varRefs(text);
  if (refs.empty()) return std::string(text);
  Meta meta = DocumentMeta(text);
  return expandVariables(text, refs, [&](std::string_view name) { return meta.value(name); });
}

std::vector<std::pair<size_t, size_t>> codeSpans(std::string_view line) {
  struct Run {
    size_t start;
    size_t len;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < line.size();) {
    if (line[i] != '`') {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < line.size() && line[j] == '`') ++j;
    runs.push_back({i, j - i});
    i = j;
  }
  // For each run, the next run that is strictly longer: the search for a
  // closing run of n backticks jumps along these, so it takes fewer than n
  // steps and a line full of unmatched runs is still read in linear time.
  constexpr size_t kNone = static_cast<size_t>(-1);
  std::vector<size_t> longer(runs.size(), kNone);
  std::vector<size_t> stack;
  for (size_t r = runs.size(); r-- > 0;) {
    while (!stack.empty() && runs[stack.back()].len <= runs[r].len) stack.pop_back();
    longer[r] = stack.empty() ? kNone : stack.back();
    stack.push_back(r);
  }

  std::vector<std::pair<size_t, size_t>> spans;
  size_t used = 0;  // backticks of run `r` already taken by a closing occurrence
  for (size_t r = 0; r < runs.size();) {
    size_t start = runs[r].start + used;
    size_t n = runs[r].len - used;
    size_t q = r + 1;
    while (q < runs.size() && runs[q].len < n) q = longer[q];
    if (q >= runs.size()) {  // no partner: the walk goes on after the opening run
      ++r;
      used = 0;
      continue;
    }
    spans.emplace_back(start, runs[q].start + n);
    // The rest of a longer closing run opens the next span attempt.
    r = q;
    used = n;
    if (used == runs[q].len) {
      ++r;
      used = 0;
    }
  }
  return spans;
}

std::vector<VarRef> varRefsIn(std::string_view text, size_t from, size_t to) {
  std::vector<VarRef> refs;
  to = std::min(to, text.size());
  if (from >= to) return refs;
  FenceTracker fences;
  size_t pos = from;
  while (pos < to) {
    size_t lf = text.find('\n', pos);
    size_t next = (lf == std::string_view::npos || lf >= to) ? to : lf + 1;
    std::string_view line = text.substr(pos, next - pos);
    if (!fences.isCode(line)) referencesInLine(line, pos, refs);
    pos = next;
  }
  return refs;
}

bool isVariable(std::string_view name) {
  return name == "doc_id" || name == "version" || name == "title";
}

std::string expandVariables(std::string_view text, const std::vector<VarRef>& refs,
                            const std::function<std::string(std::string_view)>& valueOf) {
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (const VarRef& ref : refs) {
    if (!isVariable(ref.name)) continue;
    std::string value = valueOf(ref.name);
    if (value.empty()) continue;
    auto start = static_cast<size_t>(ref.start);
    out.append(text.substr(copied, start - copied));
    out += value;
    copied = static_cast<size_t>(ref.end);
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace tarnwick::znx
