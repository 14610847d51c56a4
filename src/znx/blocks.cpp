/*
 * Line-level Markdown helpers: `codeFence` recognizes an opening run and feeds `FenceTracker`. The
 * tracker keeps the open run between calls, so it must see every line in order. `atxHeading`
 * extracts a heading's text and `HeadingSlug` turns it into a name.
 */
#include "znx/blocks.h"

#include "znx/text.h"

namespace tarnwick::znx {

// "   ```js" gives "```", "````" gives the whole run "````", and "``" gives nothing. Only the
// character that starts the run is counted.
std::string_view codeFence(std::string_view line) {
  // Counting stops after the fourth space: a longer indent is no fence.
  size_t i = 0;
  while (i < line.size() && i < 4 && line[i] == ' ') ++i;
  if (i > 3 || i >= line.size()) return {};
  char c = line[i];
  if (c != '`' && c != '~') return {};
  size_t end = line.find_first_not_of(c, i);
  if (end == std::string_view::npos) end = line.size();
  // Fewer than three marks is no fence.
  if (end - i < 3) return {};
  return line.substr(i, end - i);
}

bool FenceTracker::isCode(std::string_view line) {
  std::string_view run = codeFence(line);
  if (!fence_.empty()) {
    // A closing line must be a fence whose trimmed text starts with the opening run. A longer run
    // closes the block, a shorter one does not, and a run of the other character never does.
    // `fence_` is a view into an earlier line, so the caller's text must outlive the tracker.
    if (!run.empty() && trimSpace(line).starts_with(fence_)) fence_ = {};
    return true;
  }
  if (run.empty()) return false;
  fence_ = run;
  return true;
}

std::optional<std::string_view> atxHeading(std::string_view text) {
  // The line end is looked for only once the marks make a heading: the
  // scanner asks at every white-space character of a line's indent.
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  size_t hashes = 0;
  while (i + hashes < text.size() && text[i + hashes] == '#' && hashes < 7) ++hashes;
  // Marks are counted up to seven only so that a run of seven or more is rejected.
  if (hashes < 1 || hashes > 6) return std::nullopt;
  size_t after = i + hashes;
  if (after < text.size() && text[after] != ' ' && text[after] != '\t' && text[after] != '\n')
    return std::nullopt;
  size_t nl = text.find('\n', after);
  std::string_view heading =
      trimSpace(text.substr(after, nl == std::string_view::npos ? text.npos : nl - after));
  // An attribute is removed only when it ends the heading; trailing '#' marks are removed after
  // it. "## Ziele {#ziele}" gives "Ziele" and "# Titel #" gives "Titel".
  if (heading.ends_with('}')) {
    size_t attr = heading.rfind("{#");
    if (attr != std::string_view::npos) heading = trimChars(heading.substr(0, attr), " \t");
  }
  while (heading.ends_with('#')) heading.remove_suffix(1);
  return trimSpace(heading);
}

std::string HeadingSlug(std::string_view text) {
  std::string lower = toLower(text);
  std::string out;
  out.reserve(lower.size());
  for (size_t i = 0; i < lower.size();) {
    Rune r = decodeRune(lower, i);
    // Each space becomes its own '-': "Step 2.1  Check" gives "step-21--check".
    if (r.cp == ' ') {
      out.push_back('-');
    } else if (r.cp == '-' || r.cp == '_' || isLetter(r.cp) || isNumber(r.cp)) {
      out.append(lower, i, r.size);
    }
    i += r.size;
  }
  return out;
}

}  // namespace tarnwick::znx
