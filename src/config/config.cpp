/*
 * Reads and writes the application's JSON settings and answers whether a path or URL is allowed by
 * them. decode turns file text into an AppConfig and encode writes one back in a fixed key order.
 * ConfigManager keeps one AppConfig behind a shared mutex: getters take a shared lock, and every
 * setter goes through change, which edits under the exclusive lock and then calls Save. Save
 * encodes a snapshot and writes it under a separate write mutex. NewConfigManagerIn creates the
 * folder and loads the file; when loading fails it sets a present file aside and writes the
 * defaults.
 */
#include "config/config.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "config/json_text.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/paths.h"

namespace tarnwick::config {
namespace {

using nlohmann::ordered_json;

// Puts each entry on its own line, indented four spaces, with the closing bracket indented two to
// match encode's layout; an empty list stays "[]" on one line.
void appendList(std::string& out, const std::vector<std::string>& list) {
  if (list.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (size_t i = 0; i < list.size(); ++i) {
    out += "    ";
    appendJSONString(out, list[i]);
    out += i + 1 < list.size() ? ",\n" : "\n";
  }
  out += "  ]";
}

// Folds only ASCII A–Z, so bytes at or above 0x80 must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

enum class Key { paths, urls, recent, root, watermark, noImages, vantorix, none };

constexpr std::pair<std::string_view, Key> keys[] = {
    {"whitelisted_paths", Key::paths}, {"whitelisted_urls", Key::urls},
    {"recent_files", Key::recent},     {"document_root", Key::root},
    {"pdf_watermark", Key::watermark}, {"pdf_preview_no_images", Key::noImages},
    {"vantorix_url", Key::vantorix}};

// The exact pass runs before the folded one; the folded pass lets "PDF_Watermark" select
// Key::watermark. Unknown names give Key::none, which decode skips.
Key keyOf(std::string_view name) {
  for (auto [k, v] : keys)
    if (k == name) return v;
  for (auto [k, v] : keys)
    if (equalsIgnoringCase(k, name)) return v;
  return Key::none;
}

// Clears `out` first, so a null value replaces an earlier list with an empty one. Null elements
// become empty strings; any other non-text element fails the whole decode.
Status readList(const ordered_json& v, std::string_view key, std::vector<std::string>& out) {
  out.clear();
  if (v.is_null()) return {};
  if (!v.is_array()) return fail("json: cannot read " + std::string(key) + ": not a list of text");
  for (const auto& e : v) {
    if (e.is_null())
      out.emplace_back();
    else if (e.is_string())
      out.push_back(e.get<std::string>());
    else
      return fail("json: cannot read " + std::string(key) + ": not a list of text");
  }
  return {};
}

// Unlike readList, a null value leaves the field as it was.
Status readText(const ordered_json& v, std::string_view key, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return fail("json: cannot read " + std::string(key) + ": not a text");
  out = v.get<std::string>();
  return {};
}

bool isSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// The three lists are written even when empty; the other keys only when non-empty or true, so
// those defaults never appear in the file.
std::string encode(const AppConfig& c) {
  std::string out = "{\n  \"whitelisted_paths\": ";
  appendList(out, c.whitelistedPaths);
  out += ",\n  \"whitelisted_urls\": ";
  appendList(out, c.whitelistedURLs);
  out += ",\n  \"recent_files\": ";
  appendList(out, c.recentFiles);
  auto text = [&](std::string_view key, const std::string& v) {
    if (v.empty()) return;
    out += ",\n  \"";
    out += key;
    out += "\": ";
    appendJSONString(out, v);
  };
  text("document_root", c.documentRoot);
  text("pdf_watermark", c.pdfWatermark);
  if (c.pdfPreviewNoImages) out += ",\n  \"pdf_preview_no_images\": true";
  text("vantorix_url", c.legacyVantorixURL);
  out += "\n}";
  return out;
}

Result<AppConfig> decode(std::string_view text) {
  // A leading UTF-8 byte order mark is dropped before parsing.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Parses without exceptions; invalid JSON yields a discarded value, checked next.
  ordered_json doc = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return fail("json: invalid configuration file");
  AppConfig c;
  // A document that is just `null` gives the default configuration.
  if (doc.is_null()) return c;
  if (!doc.is_object()) return fail("json: the configuration is not an object");
  // Later keys win, as they would when reading the file top to bottom.
  for (const auto& [name, v] : doc.items()) {
    Status st;
    // The first value of the wrong type ends decoding with an error, and the partly filled config
    // is dropped.
    switch (keyOf(name)) {
      case Key::paths:
        st = readList(v, name, c.whitelistedPaths);
        break;
      case Key::urls:
        st = readList(v, name, c.whitelistedURLs);
        break;
      case Key::recent:
        st = readList(v, name, c.recentFiles);
        break;
      case Key::root:
        st = readText(v, name, c.documentRoot);
        break;
      case Key::watermark:
        st = readText(v, name, c.pdfWatermark);
        break;
      case Key::vantorix:
        st = readText(v, name, c.legacyVantorixURL);
        break;
      // Only true or false is accepted; null leaves the flag unchanged.
      case Key::noImages:
        if (v.is_boolean())
          c.pdfPreviewNoImages = v.get<bool>();
        else if (!v.is_null())
          st = fail("json: cannot read " + name + ": not true or false");
        break;
      case Key::none:
        break;
    }
    if (!st) return std::unexpected(st.error());
  }
  return c;
}

std::string hostOf(std::string_view text) {
  while (!text.empty() && isSpace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isSpace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return "";  // never a valid address
  std::string withSlashes;
  std::string_view rest = text;
  // For example "wiki.local:8080/a" becomes "//wiki.local:8080/a", so the same authority parsing
  // applies.
  if (rest.find("://") == std::string_view::npos) {
    // A bare host name, perhaps with a port or a path, reads as an authority.
    withSlashes = "//" + std::string(rest);
    rest = withSlashes;
  } else {
    size_t p = rest.find("://");
    // A scheme is a letter followed by letters, digits, '+', '-', '.'.
    std::string_view scheme = rest.substr(0, p);
    bool valid = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0]));
    for (unsigned char c : scheme)
      valid = valid && (std::isalnum(c) || c == '+' || c == '-' || c == '.');
    if (!valid) return "";
    rest.remove_prefix(p + 1);  // keep the "//"
  }
  if (!rest.starts_with("//")) return "";
  rest.remove_prefix(2);
  // The authority ends at the first '/', '?' or '#', or at the end of the text.
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  // A bracketed literal such as "[::1]:80" gives host "::1"; anything after ']' must be empty or a
  // port.
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return "";
    host = authority.substr(1, close - 1);
    port = authority.substr(close + 1);
  } else if (size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon);
  }
  if (!port.empty()) {
    if (port[0] != ':') return "";
    for (unsigned char c : port.substr(1))
      if (!std::isdigit(c)) return "";
  }
  std::string out;
  out.reserve(host.size());
  for (size_t i = 0; i < host.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(host[i]);
    // A %XX escape becomes the byte it names: "%41" gives 'A', lower-cased to 'a' below.
    if (c == '%') {
      if (i + 2 >= host.size() || !std::isxdigit(static_cast<unsigned char>(host[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(host[i + 2])))
        return "";
      c = static_cast<unsigned char>(std::stoi(std::string(host.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else if (c < 0x80 && !std::isalnum(c) &&
               std::string_view("-._~!$&'()*+,;=:").find(static_cast<char>(c)) ==
                   std::string_view::npos) {
      return "";  // not a character a host name may hold
    }
    out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return out;
}

ConfigManager::ConfigManager(std::string path) : path_(std::move(path)) {}

std::string ConfigManager::Dir() const { return paths::host::dir(path_); }

// The stored config is replaced only when both reading and decoding succeed; otherwise the
// previous one stays.
Status ConfigManager::Load() {
  std::unique_lock lock(mu_);
  auto text = fs::readFile(path_);
  if (!text) return std::unexpected(text.error());
  auto c = decode(*text);
  if (!c) return std::unexpected(c.error());
  config_ = std::move(*c);
  return {};
}

// The snapshot is encoded and numbered under the shared lock, then written under writeMu_ alone,
// so readers are not held up by the disk.
Status ConfigManager::Save() {
  std::string bytes;
  std::uint64_t seq;
  {
    std::shared_lock lock(mu_);
    bytes = encode(config_);
    seq = ++nextSeq_;
  }
  std::lock_guard write(writeMu_);
  if (seq < writtenSeq_) return {};  // a newer snapshot is on disk already
  auto st = fs::writeFile(path_, bytes);
  // Only a successful write advances writtenSeq_; after a failed write, a waiting snapshot with a
  // lower number may still be written.
  if (st) writtenSeq_ = seq;
  return st;
}

// The exclusive lock is released before Save, which takes a shared lock itself. The change stays
// in memory even when the save fails; only the save's status is returned.
template <class F>
Status ConfigManager::change(F&& f) {
  {
    std::unique_lock lock(mu_);
    f(config_);
  }
  return Save();
}

std::string ConfigManager::GetDocumentRoot() const {
  std::shared_lock lock(mu_);
  return config_.documentRoot;
}
std::string ConfigManager::GetPDFWatermark() const {
  std::shared_lock lock(mu_);
  return config_.pdfWatermark;
}
bool ConfigManager::GetPDFPreviewNoImages() const {
  std::shared_lock lock(mu_);
  return config_.pdfPreviewNoImages;
}
std::vector<std::string> ConfigManager::GetRecentFiles() const {
  std::shared_lock lock(mu_);
  return config_.recentFiles;
}
AppConfig ConfigManager::Snapshot() const {
  std::shared_lock lock(mu_);
  return config_;
}

Status ConfigManager::SetDocumentRoot(std::string path) {
  return change([&](AppConfig& c) { c.documentRoot = std::move(path); });
}
Status ConfigManager::SetPDFWatermark(std::string text) {
  return change([&](AppConfig& c) { c.pdfWatermark = std::move(text); });
}
Status ConfigManager::SetPDFPreviewNoImages(bool flag) {
  return change([&](AppConfig& c) { c.pdfPreviewNoImages = flag; });
}

// Puts `path` first, drops its other copies and keeps at most maxRecentFiles entries. Example:
// ["b","a","c"] plus "a" gives ["a","b","c"].
Status ConfigManager::AddRecentFile(const std::string& path) {
  return change([&](AppConfig& c) {
    std::vector<std::string> list{path};
    for (auto& e : c.recentFiles)
      if (e != path && list.size() < maxRecentFiles) list.push_back(std::move(e));
    c.recentFiles = std::move(list);
  });
}

// Duplicates are judged by exact text, so two spellings of one folder can both be added.
Status ConfigManager::AddPath(const std::string& path) {
  return change([&](AppConfig& c) {
    if (std::find(c.whitelistedPaths.begin(), c.whitelistedPaths.end(), path) ==
        c.whitelistedPaths.end())
      c.whitelistedPaths.push_back(path);
  });
}

Status ConfigManager::AddURL(const std::string& url) {
  return change([&](AppConfig& c) {
    if (std::find(c.whitelistedURLs.begin(), c.whitelistedURLs.end(), url) ==
        c.whitelistedURLs.end())
      c.whitelistedURLs.push_back(url);
  });
}

// Compares absolute paths without resolving links. Each entry is made absolute on every call, and
// entries that cannot be are skipped.
bool ConfigManager::IsPathAllowed(std::string_view path) const {
  std::shared_lock lock(mu_);
  auto abs = fs::makeAbsolute(path);
  if (!abs) return false;
  for (const auto& entry : config_.whitelistedPaths) {
    auto e = fs::makeAbsolute(entry);
    if (e && paths::host::isWithin(*abs, *e)) return true;
  }
  return false;
}

// Both sides are resolved with realPath, so a path that does not exist is refused, and a link is
// judged by its target.
bool ConfigManager::IsRealPathAllowed(std::string_view path) const {
  std::shared_lock lock(mu_);
  auto real = fs::realPath(path);
  if (!real) return false;
  for (const auto& entry : config_.whitelistedPaths) {
    auto e = fs::realPath(entry);
    if (e && paths::host::isWithin(*real, *e)) return true;
  }
  return false;
}

// Scheme and port are ignored. A host matches an entry's host exactly or as a subdomain at a dot:
// "wiki.local" allows "docs.wiki.local" but not "badwiki.local".
bool ConfigManager::IsURLAllowed(std::string_view url) const {
  std::shared_lock lock(mu_);
  std::string host = hostOf(url);
  if (host.empty()) return false;
  for (const auto& entry : config_.whitelistedURLs) {
    std::string h = hostOf(entry);
    if (h.empty()) continue;
    if (host == h ||
        (host.size() > h.size() && host.ends_with(h) && host[host.size() - h.size() - 1] == '.'))
      return true;
  }
  return false;
}

Result<std::unique_ptr<ConfigManager>> NewConfigManagerIn(const std::string& configRoot) {
  std::string dir = paths::host::join(configRoot, "tarnwick");
  if (auto st = fs::makeDirs(dir); !st) return std::unexpected(st.error());
  auto store = std::make_unique<ConfigManager>(paths::host::join(dir, "config.json"));
  if (auto st = store->Load(); !st) {
    // A load failure with the file present moves it to "<path>.damaged"; a missing file, as on
    // first start, is only written fresh.
    if (fs::exists(store->Path())) {
      // Keep the damaged file for the user before the defaults replace it.
      log::warning("Configuration file damaged, replaced by the defaults",
                   {{"path", store->Path()}, {"error", st.error().message}});
      std::rename(store->Path().c_str(), (store->Path() + ".damaged").c_str());
    }
    // The store is usable with defaults even when the first save fails.
    if (auto saved = store->Save(); !saved)
      log::warning("Configuration file not written",
                   {{"path", store->Path()}, {"error", saved.error().message}});
  }
  return store;
}

// The store lives at <user config dir>/tarnwick/config.json.
Result<std::unique_ptr<ConfigManager>> NewConfigManager() {
  auto root = fs::userConfigDir();
  if (!root) return std::unexpected(root.error());
  return NewConfigManagerIn(*root);
}

}  // namespace tarnwick::config
