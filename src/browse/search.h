#pragma once
// Search over every Markdown file of a browse root: by file name, title and
// body text, exact and by subsequence, best 20 first. No index: the files
// are read on every call (in parallel).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browse/root.h"
#include "platform/json.h"
#include "platform/result.h"

namespace tarnwick::browse {

struct SearchResult {
  std::string path;
  std::string title;
  double score = 0;
  std::string snippet;  // escaped HTML, the match in <mark>
  // {"path", "title", "score", "snippet"}
  Json toJson() const;
};
Json toJson(const std::vector<SearchResult>& results);

Result<std::vector<SearchResult>> Search(const Root& root, std::string_view query);
Result<std::vector<SearchResult>> BrowseSearch(std::string_view root, std::string_view query);

// The pieces, positions counted in characters.
std::string normSpace(std::string_view text);
// How well `query` is a short subsequence of `text` (both lower case): 0, or
// between 0.5 and 1.
double fuzzyQuality(std::string_view text, std::string_view query);
struct FuzzyWord {
  int64_t start = -1;
  int64_t length = 0;
  double quality = 0;
};
FuzzyWord bestFuzzyWord(std::string_view body, std::string_view query);
std::string snippetExact(std::string_view body, std::string_view query);
std::string snippetMarked(std::string_view body, int64_t start, int64_t end);
std::string leadingExcerpt(std::string_view body);
std::string highlightMark(std::string_view html, std::string_view needle);

}  // namespace tarnwick::browse
