/*
 * Suggests the next reference number and a file name, and collects the reference numbers used in a
 * folder tree. SuggestRefNo parses each existing number with one pattern and continues the highest
 * matching counter. RefNosInDir walks the folders depth first with Walk and reads each Markdown
 * file's number through DocumentMeta.
 */
#include "znx/refno.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>

#include "platform/fs.h"
#include "znx/form_record.h"
#include "znx/meta.h"
#include "znx/regex.h"
#include "znx/text.h"

namespace tarnwick::znx {
namespace {

namespace stdfs = std::filesystem;

const RE2& refNoPattern() {
  static const RE2 re("^([A-Za-z]+)-([A-Za-z0-9]+)-([0-9]+)$", regexOptions(true));
  return re;
}

bool equalFold(std::string_view a, std::string_view b) { return toUpper(a) == toUpper(b); }

bool isMarkdown(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot != std::string::npos && toLower(name.substr(dot)) == ".md";
}

struct Walk {
  size_t limit;
  size_t count = 0;
  bool stopped = false;
  std::set<std::pair<dev_t, ino_t>> seen;  // folders entered, against link loops
  std::vector<std::string> out;

  void dir(const stdfs::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return;
    // Folders are keyed by device and inode, so a folder reached again through a link is skipped
    // and a link cycle ends.
    if (!seen.insert({st.st_dev, st.st_ino}).second) return;
    std::error_code ec;
    stdfs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<stdfs::directory_entry> entries;
    for (; it != stdfs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      entries.push_back(*it);
    }
    // Sorting by name gives a fixed order, so the limit cuts off the same files for the same tree.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
      if (stopped) return;
      const std::string name = e.path().filename().string();
      std::error_code kindEc;
      if (e.is_directory(kindEc)) {
        // is_directory follows links, so linked folders are entered too. Hidden folders are
        // skipped.
        if (!name.starts_with('.')) dir(e.path());
        continue;
      }
      if (!isMarkdown(name)) continue;
      // The first file past the limit sets stopped, which ends the loops of every enclosing call.
      // Unreadable files still count toward the limit.
      if (++count > limit) {
        stopped = true;
        return;
      }
      auto content = fs::readFile(e.path().string());
      if (!content) continue;
      std::string refNo = DocumentMeta(*content).refNo;
      if (!refNo.empty()) out.push_back(std::move(refNo));
    }
  }
};

}  // namespace

std::string SuggestRefNo(std::string_view prefix, std::string_view area,
                         const std::vector<std::string>& existing) {
  const std::string p = toUpper(trimSpace(prefix));
  const std::string a = toUpper(trimSpace(area));
  if (p.empty() || a.empty()) return "";
  size_t width = 3;
  uint64_t highest = 0;
  for (const std::string& entry : existing) {
    std::string_view t = trimSpace(entry);
    re2::StringPiece epP, eaP, enP;
    // Entries not of the form letters-alphanumerics-digits are ignored; "SOP-QM-01a" is one such
    // entry.
    if (!RE2::FullMatch(re2::StringPiece(t.data(), t.size()), refNoPattern(), &epP, &eaP, &enP)) continue;
    std::string_view ep(epP.data(), epP.size()), ea(eaP.data(), eaP.size()), en(enP.data(), enP.size());
    if (!equalFold(ep, p) || !equalFold(ea, a)) continue;
    uint64_t n = 0;
    auto [ptr, ec] = std::from_chars(en.data(), en.data() + en.size(), n);
    // A number too large for 64 bits makes from_chars fail, and the entry is skipped.
    if (ec != std::errc() || ptr != en.data() + en.size()) continue;
    if (n > highest) {
      highest = n;
      // The width is the digit count of the highest number, and at least 3. If "SOP-QM-0007" is
      // the highest, the next is "SOP-QM-0008"; with no match at all, it is "SOP-QM-001".
      width = std::max(width, en.size());
    }
  }
  std::string number = std::to_string(highest + 1);
  if (number.size() < width) number.insert(0, width - number.size(), '0');
  return p + "-" + a + "-" + number;
}

std::vector<std::string> RefNosInDir(const std::string& dir, size_t limit) {
  Walk walk{limit};
  walk.dir(stdfs::path(dir));
  return std::move(walk.out);
}

std::string SuggestFileName(std::string_view text, std::string_view ext, bool withVersion) {
  Meta meta = DocumentMeta(text);
  if (meta.refNo.empty()) return "";
  std::string base = meta.refNo;
  FormRecordFound record = FormRecordOf(text);
  // The first 10 characters of a completed form record's date take precedence over the version.
  if (record.found && record.record.completedAt.size() >= 10) {
    base += "_" + record.record.completedAt.substr(0, 10);
  } else if (withVersion && !meta.version.empty()) {
    std::string_view v = meta.version;
    // One leading 'v' and then one leading 'V' are removed, so "v2.1" and "V2.1" both give
    // "_v2.1".
    if (v.starts_with('v')) v.remove_prefix(1);
    if (v.starts_with('V')) v.remove_prefix(1);
    base += "_v" + std::string(v);
  }
  for (char& c : base) {
    unsigned char u = static_cast<unsigned char>(c);
    // Control characters and characters forbidden in Windows file names become underscores.
    if (u < 0x20 || c == '<' || c == '>' || c == ':' || c == '"' || c == '/' || c == '\\' ||
        c == '|' || c == '?' || c == '*')
      c = '_';
  }
  std::string out(trimSpace(base));
  if (!ext.empty()) {
    // An ext of "pdf" or ".pdf" gives the same ending, ".pdf".
    if (!ext.starts_with('.')) out += ".";
    out += ext;
  }
  return out;
}

}  // namespace tarnwick::znx
