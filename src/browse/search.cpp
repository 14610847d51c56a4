#include "browse/search.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/fs.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "znx/text.h"

namespace tarnwick::browse {
namespace ph = paths::posix;

namespace {

// Bytes of a body that are searched.
constexpr size_t kBodyLimit = 409600;
constexpr size_t kMaxResults = 20;

bool asciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool allAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Lower case. Most text is ASCII, and most other letters keep their length
// in lower case, so the text is copied once and mapped in place.
std::string lower(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size();) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
      ++i;
      continue;
    }
    auto r = znx::decodeRune(out, i);
    if (r.cp == znx::kReplacementChar && r.size == 1) {
      ++i;
      continue;
    }
    auto low = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r.cp)));
    if (low != r.cp) {
      char buf[4];
      size_t len = static_cast<size_t>(utf8proc_encode_char(static_cast<utf8proc_int32_t>(low),
                                                            reinterpret_cast<utf8proc_uint8_t*>(buf)));
      if (len != r.size) return znx::toLower(s);
      out.replace(i, len, buf, len);
    }
    i += r.size;
  }
  return out;
}

size_t runeSize(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]) < 0x80 ? 1 : znx::decodeRune(s, i).size;
}

int64_t runes(std::string_view s) {
  int64_t n = 0;
  for (size_t i = 0; i < s.size(); i += runeSize(s, i)) ++n;
  return n;
}

// Byte offsets of character positions, walking forward from the last
// answer; positions past the end stop at the end.
class RuneIndex {
 public:
  explicit RuneIndex(std::string_view s) : s_(s) {}
  // min(rune, number of characters)
  int64_t clamp(int64_t rune) {
    seek(rune);
    return rune_;
  }
  size_t byteAt(int64_t rune) {
    seek(rune);
    return byte_;
  }
  bool atEnd(int64_t rune) { return byteAt(rune) >= s_.size(); }
  int64_t size() { return clamp(INT64_MAX); }
  std::string_view slice(int64_t from, int64_t to) {
    size_t a = byteAt(from);
    size_t b = byteAt(to);
    return s_.substr(a, b - a);
  }

 private:
  void seek(int64_t rune) {
    if (rune < rune_) rune_ = 0, byte_ = 0;
    while (rune_ < rune && byte_ < s_.size()) {
      byte_ += runeSize(s_, byte_);
      ++rune_;
    }
  }
  std::string_view s_;
  int64_t rune_ = 0;
  size_t byte_ = 0;
};

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    auto r = znx::decodeRune(s, i);
    out.push_back(r.cp);
    i += r.size;
  }
  return out;
}

bool wordStartBefore(char32_t c) {
  switch (c) {
    case '\t': case '\n': case ' ': case '"': case '\'': case '(': case '-': case '.': case '/': case '[': case '_':
      return true;
    default:
      return false;
  }
}

template <class Ch>
double quality(const Ch* t, size_t tn, const Ch* q, size_t qn) {
  if (qn == 0 || qn > tn) return 0;
  double best = 0;
  for (size_t i = 0; i < tn; ++i) {
    if (t[i] != q[0]) continue;
    size_t k = 0, j = i;
    while (j < tn && k < qn) {
      if (t[j] == q[k]) ++k;
      ++j;
    }
    // No later start can match all of the query if this one could not.
    if (k < qn) break;
    double cand = static_cast<double>(qn) / static_cast<double>(j - i);
    if (i == 0 || wordStartBefore(static_cast<char32_t>(static_cast<std::make_unsigned_t<Ch>>(t[i - 1]))))
      cand += 0.1;
    best = std::max(best, std::min(cand, 1.0));
    if (best >= 1.0) break;
  }
  return best < 0.5 ? 0 : best;
}

// A query prepared once for many texts.
struct Query {
  bool subsequence(std::string_view t) const {
    size_t k = 0;
    for (size_t j = 0; j < t.size() && k < text.size(); ++j)
      if (t[j] == text[k]) ++k;
    return k == text.size();
  }

  std::string text;  // lower case
  bool ascii;
  std::vector<char32_t> runes;
  bool spaced = false;  // holds white space (as the body's normalisation counts it)
  explicit Query(std::string q) : text(std::move(q)), ascii(allAscii(text)), runes(decode(text)) {
    for (char32_t r : runes)
      if (r < 0x80 ? asciiSpace(static_cast<unsigned char>(r)) : (r != znx::kReplacementChar && znx::isSpace(r)))
        spaced = true;
  }

  // Whether a body word of `lowerText` (not yet normalised) can match at
  // all, exactly or fuzzily: from some occurrence of the query's first
  // character, the query's bytes must follow in order before the next white
  // space. Only a query without white space can be judged this way.
  // The same judged on the text as read, without lower-casing it first. For
  // an ASCII query one pass suffices: inside each stretch between white
  // space the query's bytes must follow in order, upper-case ASCII letters
  // taken as lower-case ones and every other byte as possibly any character
  // (a letter outside ASCII may lower-case to an ASCII one).
  bool mayMatchRaw(std::string_view raw) const {
    if (!ascii) return mayMatchWord(lower(raw));
    if (text.empty()) return false;
    size_t k = 0;
    for (unsigned char c : raw) {
      if (asciiSpace(c)) {
        k = 0;
        continue;
      }
      const unsigned char folded = c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
      if (c >= 0x80 || folded == static_cast<unsigned char>(text[k])) {
        if (++k == text.size()) return true;
      }
    }
    return false;
  }

  bool mayMatchWord(std::string_view lowerText) const {
    if (text.empty()) return false;
    const std::string_view first = std::string_view(text).substr(0, znx::decodeRune(text, 0).size);
    size_t pos = lowerText.find(first);
    while (pos != std::string_view::npos) {
      size_t k = 0, j = pos;
      while (j < lowerText.size() && k < text.size() && !asciiSpace(static_cast<unsigned char>(lowerText[j]))) {
        if (lowerText[j] == text[k]) ++k;
        ++j;
      }
      if (k == text.size()) return true;
      // A later start in the same stretch matches no more of the query.
      pos = lowerText.find(first, j);
    }
    return false;
  }

  double fuzzy(std::string_view t) const {
    if (text.empty()) return 0;
    // A text of fewer bytes than the query has characters cannot hold it.
    if (t.size() < runes.size()) return 0;
    if (ascii) {
      if (allAscii(t)) return quality(t.data(), t.size(), text.data(), text.size());
      // An ASCII query matches only where its bytes occur in order: most
      // words are ruled out here, before they are decoded.
      if (!subsequence(t)) return 0;
    }
    std::vector<char32_t> tr = decode(t);
    return quality(tr.data(), tr.size(), runes.data(), runes.size());
  }
};

double round1(double v) { return std::round(v * 10) / 10; }

// The excerpt around characters [start, end) of `text`, and where the match
// lies inside it.
struct Window {
  std::string excerpt;
  int64_t start = 0;
  int64_t end = 0;
};

Window cutWindow(RuneIndex& idx, int64_t start, int64_t end) {
  const int64_t s = idx.clamp(std::max<int64_t>(start, 0));
  const int64_t e = idx.clamp(std::max(end, s));
  int64_t w = idx.clamp(e + 55);
  const bool more = !idx.atEnd(w);
  int64_t v = std::max<int64_t>(0, s - 45);
  std::string prefix, suffix;
  if (v > 0) {
    std::string_view before = idx.slice(v, s);
    size_t k = before.find(' ');
    if (k != std::string_view::npos) v += runes(before.substr(0, k)) + 1;
    prefix = "… ";
  }
  if (more) {
    std::string_view after = idx.slice(e, w);
    size_t k = after.rfind(' ');
    if (k != std::string_view::npos) w = e + runes(after.substr(0, k));
    suffix = " …";
  }
  Window win;
  win.excerpt = prefix + std::string(idx.slice(v, w)) + suffix;
  const int64_t shift = static_cast<int64_t>(prefix.empty() ? 0 : 2);
  win.start = s - v + shift;
  win.end = e - v + shift;
  return win;
}

FuzzyWord bestFuzzyWordLower(std::string_view body, std::string_view query);
std::string snippetExactLower(std::string_view body, std::string_view lowerBody, std::string_view query);

struct FileHit {
  bool matched = false;
  SearchResult result;
};

FileHit scoreFile(const Root& root, const std::string& abs, const Query& q, std::string_view query) {
  FileHit hit;
  auto rel = RelativePath(root.dir(), abs);
  if (!rel) return hit;
  auto content = readRegularFile(abs);
  if (!content) return hit;
  const std::string name = ph::base(abs);
  auto extracted = ExtractTitleFromText(*content, name);
  std::string title = extracted && !extracted->empty()
                          ? *extracted
                          : FormatTitle(name.ends_with(".md") ? std::string_view(name).substr(0, name.size() - 3)
                                                              : std::string_view(name));
  const std::string_view rawBody = stripFrontmatter(*content);
  // Most files hold the query nowhere. For a query without white space that
  // is decided on the text as read (lower-cased), without normalising its
  // white space first: words and exact matches lie between white space
  // either way. A file short enough that its normalised body is not cut.
  bool bodyMayMatch = true;
  if (!q.spaced && rawBody.size() <= kBodyLimit) bodyMayMatch = q.mayMatchRaw(rawBody);
  std::string body;
  bool bodyReady = false;
  auto normalisedBody = [&]() -> std::string& {
    if (!bodyReady) {
      body = normSpace(rawBody);
      if (body.size() > kBodyLimit) body.resize(kBodyLimit);
      bodyReady = true;
    }
    return body;
  };

  bool matched = true;
  double score = 0;
  const std::string n = lower(name.substr(0, name.size() - ph::ext(name).size()));
  if (n == q.text) {
    score = 100;
  } else if (n.find(q.text) != std::string::npos) {
    score = 80;
  } else {
    double quality = q.fuzzy(n);
    matched = quality > 0;
    score = quality > 0 ? 40 + 20 * quality : 0;
  }
  const std::string t = lower(title);
  if (t == q.text) {
    matched = true;
    score += 90;
  } else if (t.find(q.text) != std::string::npos) {
    matched = true;
    score += 70;
  } else if (double quality = q.fuzzy(t); quality > 0) {
    matched = true;
    score += 35 + 15 * quality;
  }

  const std::string lb = bodyMayMatch ? lower(normalisedBody()) : std::string();
  int64_t count = 0;
  if (bodyMayMatch && !q.text.empty()) {
    const char* p = lb.data();
    const char* endp = lb.data() + lb.size();
    while (p < endp) {
      const void* f = ::memmem(p, static_cast<size_t>(endp - p), q.text.data(), q.text.size());
      if (!f) break;
      const char* at = static_cast<const char*>(f);
      ++count;
      p = at + q.text.size();
    }
  }
  std::optional<std::string> snippet;
  if (count > 0) {
    matched = true;
    score += std::min<double>(12 + 3 * static_cast<double>(count), 40);
    snippet = snippetExactLower(body, lb, query);
  } else if (bodyMayMatch) {
    FuzzyWord best = bestFuzzyWordLower(lb, q.text);
    if (best.quality > 0) {
      matched = true;
      score += 8 + 12 * best.quality;
      snippet = snippetMarked(body, best.start, best.start + best.length);
    }
  }
  if (!matched) return hit;
  hit.matched = true;
  hit.result.path = *rel;
  hit.result.title = truncateTitle(title);
  hit.result.score = round1(score);
  hit.result.snippet = snippet ? std::move(*snippet) : leadingExcerpt(normalisedBody());
  return hit;
}

}  // namespace

Json SearchResult::toJson() const {
  return Json{{"path", path}, {"title", title}, {"score", score}, {"snippet", snippet}};
}

Json toJson(const std::vector<SearchResult>& results) {
  Json a = Json::array();
  for (const auto& r : results) a.push_back(r.toJson());
  return a;
}

namespace {
// The lead bytes of the white space outside ASCII: U+0085, U+00A0, U+1680,
// U+2000–U+205F and U+3000.
constexpr bool mayStartSpace(unsigned char c) { return c == 0xC2 || c == 0xE1 || c == 0xE2 || c == 0xE3; }

constexpr auto kMaySpace = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = c == ' ' || (c >= '\t' && c <= '\r') || mayStartSpace(static_cast<unsigned char>(c));
  return t;
}();

// Whether a white-space character outside ASCII starts at byte `i`; `len` is
// its length.
bool spaceRuneAt(std::string_view text, size_t i, size_t& len) {
  auto r = znx::decodeRune(text, i);
  len = r.size;
  return !(r.cp == znx::kReplacementChar && r.size == 1) && znx::isSpace(r.cp);
}
}  // namespace

std::string normSpace(std::string_view text) {
  std::string out;
  out.reserve(std::min(text.size(), kBodyLimit + 64));
  bool pending = false;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = 0;
    if (c < 0x80) {
      if (asciiSpace(c)) {
        pending = true;
        ++i;
        continue;
      }
    } else if (spaceRuneAt(text, i, len)) {
      pending = true;
      i += len;
      continue;
    }
    // A run without white space goes over in one piece.
    len = 1;
    while (i + len < n) {
      unsigned char d = static_cast<unsigned char>(text[i + len]);
      if (kMaySpace[d]) {
        size_t skip;
        if (d < 0x80 || spaceRuneAt(text, i + len, skip)) break;
      }
      ++len;
    }
    if (pending && !out.empty()) out += ' ';
    pending = false;
    out.append(text, i, len);
    i += len;
    // What lies past the searched part of a body cannot change the result.
    if (out.size() > kBodyLimit + 8) break;
  }
  return out;
}

double fuzzyQuality(std::string_view text, std::string_view query) { return Query(std::string(query)).fuzzy(text); }

namespace {
// `body` already in lower case.
FuzzyWord bestFuzzyWordLower(std::string_view body, std::string_view query) {
  FuzzyWord best;
  if (query.empty()) return best;
  const Query q{std::string(query)};
  const std::string_view firstChar = std::string_view(q.text).substr(0, znx::decodeRune(q.text, 0).size);
  size_t bestByte = 0;
  // Only words holding the query's first character can match; find those
  // instead of looking at every word.
  // Words are split at spaces and hold none.
  if (firstChar == " ") return best;
  size_t pos = body.find(firstChar);
  while (pos != std::string_view::npos) {
    size_t ws = body.rfind(' ', pos);
    ws = ws == std::string_view::npos ? 0 : ws + 1;
    size_t we = body.find(' ', pos);
    if (we == std::string_view::npos) we = body.size();
    std::string_view word = body.substr(ws, we - ws);
    double quality = q.fuzzy(word);
    if (quality > best.quality) {
      best.quality = quality;
      best.length = runes(word);
      bestByte = ws;
    }
    if (we >= body.size()) break;
    pos = body.find(firstChar, we + 1);
  }
  if (best.quality > 0) best.start = runes(body.substr(0, bestByte));
  return best;
}

// `lowerBody` is `body` in lower case.
std::string snippetExactLower(std::string_view body, std::string_view lowerBody, std::string_view query) {
  const std::string lq = lower(query);
  size_t at = lq.empty() ? 0 : lowerBody.find(lq);
  if (at == std::string::npos) return leadingExcerpt(body);
  RuneIndex idx(body);
  int64_t start = runes(lowerBody.substr(0, at));
  Window w = cutWindow(idx, start, start + runes(lq));
  return highlightMark(escapeHTML(w.excerpt), escapeHTML(query));
}
}  // namespace

FuzzyWord bestFuzzyWord(std::string_view body, std::string_view query) {
  return bestFuzzyWordLower(lower(body), query);
}

std::string leadingExcerpt(std::string_view body) {
  RuneIndex idx(body);
  if (idx.atEnd(100)) return escapeHTML(znx::trimSpace(body));
  int64_t cut = 100;
  std::string_view head = idx.slice(0, 101);
  for (int64_t p = 100; p >= 1; --p) {
    size_t b = idx.byteAt(p);
    if (b < head.size() && head[b] == ' ') {
      cut = p;
      break;
    }
  }
  return escapeHTML(znx::trimSpace(idx.slice(0, cut))) + " …";
}

std::string highlightMark(std::string_view html, std::string_view needle) {
  if (needle.empty()) return std::string(html);
  const size_t n = static_cast<size_t>(runes(needle));
  const std::string folded = lower(needle);
  // Byte offsets of every character, and one past the end.
  std::vector<size_t> at;
  at.reserve(html.size() + 1);
  for (size_t i = 0; i < html.size(); i += znx::decodeRune(html, i).size) at.push_back(i);
  const size_t total = at.size();
  at.push_back(html.size());
  std::string out;
  out.reserve(html.size() + 32);
  for (size_t i = 0; i < total;) {
    if (i + n <= total) {
      std::string_view part = html.substr(at[i], at[i + n] - at[i]);
      if (lower(part) == folded) {
        out += "<mark>";
        out += part;
        out += "</mark>";
        i += n;
        continue;
      }
    }
    out += html.substr(at[i], at[i + 1] - at[i]);
    ++i;
  }
  return out;
}

std::string snippetExact(std::string_view body, std::string_view query) {
  return snippetExactLower(body, lower(body), query);
}

std::string snippetMarked(std::string_view body, int64_t start, int64_t end) {
  RuneIndex idx(body);
  Window w = cutWindow(idx, start, end);
  RuneIndex ex(w.excerpt);
  return escapeHTML(ex.slice(0, w.start)) + "<mark>" + escapeHTML(ex.slice(w.start, w.end)) + "</mark>" +
         escapeHTML(ex.slice(w.end, ex.size()));
}

Result<std::vector<SearchResult>> Search(const Root& root, std::string_view query) {
  if (znx::trimSpace(query).empty()) return std::vector<SearchResult>{};
  Root::Files files = root.GetMarkdownFiles();
  if (files.failure) return std::unexpected(*files.failure);
  const Query q{lower(query)};

  std::vector<FileHit> hits(files.paths.size());
  forEachParallel(files.paths.size(), [&](size_t i) { hits[i] = scoreFile(root, files.paths[i], q, query); });

  std::vector<SearchResult> results;
  for (auto& h : hits)
    if (h.matched) results.push_back(std::move(h.result));
  auto better = [](const SearchResult& a, const SearchResult& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.path < b.path;
  };
  if (results.size() > kMaxResults) {
    std::partial_sort(results.begin(), results.begin() + kMaxResults, results.end(), better);
    results.resize(kMaxResults);
  } else {
    std::sort(results.begin(), results.end(), better);
  }
  return results;
}

Result<std::vector<SearchResult>> BrowseSearch(std::string_view rootPath, std::string_view query) {
  log::debug("Request: BrowseSearch", {{"root", std::string(rootPath)}, {"query", std::string(query)}});
  auto root = NewRoot(rootPath);
  if (!root) return std::unexpected(root.error());
  return Search(*root, query);
}

}  // namespace tarnwick::browse
