#pragma once
// The scanner's searches ahead, each answered in time proportional to the
// text it would otherwise rescan at most once. Read literally, the scanner
// looks from every opener to the end of the text for its closer; with many
// unclosed openers that is quadratic. These finders give the same answers
// while the searches move front to back.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace tarnwick::znx {

// Where a code span closes: the first run of at least `n` backticks that
// begins at or after `from` (its first `n` backticks close the span).
// `from` must not lie inside a run of backticks.
class BacktickRuns {
 public:
  explicit BacktickRuns(std::string_view text) : text_(text) {}
  // Offset of that run, or npos.
  size_t closer(size_t from, size_t n);

 private:
  void build();

  std::string_view text_;
  bool built_ = false;
  bool indexed_ = false;  // false for texts too long for 32-bit offsets
  // The maximal runs of backticks in text order, and for each the index of
  // the next run that is longer (or the run count).
  std::vector<uint32_t> start_, length_, nextLonger_;
  size_t cursor_ = 0;  // first run not before the last `from`
};

// The first occurrence of a fixed needle at or after an offset. A search
// that ends at an occurrence (or at the end) answers every later query that
// starts before that occurrence without looking again.
class NeedleFinder {
 public:
  NeedleFinder(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
  size_t find(size_t from);  // offset of the occurrence, or npos

 private:
  std::string_view text_, needle_;
  bool cached_ = false;
  size_t from_ = 0, found_ = 0;
};

// The `]` that closes a field: the first one at or after `from` that no
// backslash escapes. Whether a `]` is escaped depends only on the backslashes
// directly before it, as long as the byte before `from` is no backslash (it
// is the `@` of "[@"), so one search answers every query up to its result.
class FieldCloser {
 public:
  explicit FieldCloser(std::string_view text) : text_(text) {}
  size_t find(size_t from);  // offset of the `]`, or npos

 private:
  std::string_view text_;
  bool cached_ = false;
  size_t from_ = 0, found_ = 0;
};

}  // namespace tarnwick::znx
