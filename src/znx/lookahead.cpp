#include "znx/lookahead.h"

#include <algorithm>
#include <limits>
#include <string>

namespace tarnwick::znx {

void BacktickRuns::build() {
  built_ = true;
  if (text_.size() >= std::numeric_limits<uint32_t>::max()) return;
  indexed_ = true;
  for (size_t i = text_.find('`'); i != std::string_view::npos; i = text_.find('`', i)) {
    size_t end = text_.find_first_not_of('`', i);
    if (end == std::string_view::npos) end = text_.size();
    start_.push_back(static_cast<uint32_t>(i));
    length_.push_back(static_cast<uint32_t>(end - i));
    i = end;
  }
  // Next longer run, from the right with a stack of ever longer runs.
  size_t count = start_.size();
  nextLonger_.assign(count, static_cast<uint32_t>(count));
  std::vector<uint32_t> stack;
  for (size_t k = count; k-- > 0;) {
    while (!stack.empty() && length_[stack.back()] <= length_[k]) stack.pop_back();
    if (!stack.empty()) nextLonger_[k] = stack.back();
    stack.push_back(static_cast<uint32_t>(k));
  }
}

size_t BacktickRuns::closer(size_t from, size_t n) {
  if (!built_) build();
  if (!indexed_) {
    return text_.find(std::string(n, '`'), from);
  }
  size_t count = start_.size();
  if (cursor_ > 0 && start_[cursor_ - 1] >= from) {
    // A query behind the last one.
    cursor_ =
        static_cast<size_t>(std::lower_bound(start_.begin(), start_.end(), from) - start_.begin());
  }
  while (cursor_ < count && start_[cursor_] < from) ++cursor_;
  // Runs skipped by a jump are no longer than the run they were skipped
  // from, so each jump meets a longer run; an opener of n backticks makes
  // fewer than n jumps.
  size_t k = cursor_;
  while (k < count && length_[k] < n) k = nextLonger_[k];
  return k < count ? start_[k] : std::string_view::npos;
}

size_t NeedleFinder::find(size_t from) {
  if (cached_ && from >= from_ && (found_ == std::string_view::npos || from <= found_))
    return found_;
  cached_ = true;
  from_ = from;
  found_ = from > text_.size() ? std::string_view::npos : text_.find(needle_, from);
  return found_;
}

size_t FieldCloser::find(size_t from) {
  if (cached_ && from >= from_ && (found_ == std::string_view::npos || from <= found_))
    return found_;
  cached_ = true;
  from_ = from;
  found_ = std::string_view::npos;
  for (size_t at = text_.find(']', from); at != std::string_view::npos;
       at = text_.find(']', at + 1)) {
    size_t backslashes = 0;
    while (at - backslashes > from && text_[at - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) {
      found_ = at;
      break;
    }
  }
  return found_;
}

}  // namespace tarnwick::znx
