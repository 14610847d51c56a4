#pragma once
// The configuration store: the settings that outlive the process, in one JSON
// file, and the two allow-lists that decide which local paths the page may
// show and which web hosts the program may fetch from.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tarnwick::config {

struct AppConfig {
  std::vector<std::string> whitelistedPaths;
  std::vector<std::string> whitelistedURLs;
  std::vector<std::string> recentFiles;  // most recent first, at most 10
  std::string documentRoot;
  std::string pdfWatermark;
  bool pdfPreviewNoImages = false;
  std::string legacyVantorixURL;  // kept for older versions, written back unchanged

  bool operator==(const AppConfig&) const = default;
};

inline constexpr size_t maxRecentFiles = 10;

// The file format: keys in a fixed order, two-space indent, '<' '>' '&'
// escaped, no line feed at the end; empty optional keys left out.
std::string encode(const AppConfig& c);
// Reads the file format. Unknown keys are ignored; a key that matches a known
// one only without letter case counts as it; null lists become empty lists.
// A value of the wrong type or invalid JSON fails. A leading UTF-8 byte-order
// mark is skipped.
Result<AppConfig> decode(std::string_view text);

// The lower-case host of an address or a bare host name, or "".
std::string hostOf(std::string_view text);

class ConfigManager {
 public:
  // A store on the file `path`, not yet loaded.
  explicit ConfigManager(std::string path);

  Status Load();
  Status Save();
  std::string Dir() const;
  const std::string& Path() const { return path_; }

  std::string GetDocumentRoot() const;
  std::string GetPDFWatermark() const;
  bool GetPDFPreviewNoImages() const;
  std::vector<std::string> GetRecentFiles() const;
  AppConfig Snapshot() const;

  Status SetDocumentRoot(std::string path);
  Status SetPDFWatermark(std::string text);
  Status SetPDFPreviewNoImages(bool flag);
  Status AddRecentFile(const std::string& path);
  Status AddPath(const std::string& path);
  Status AddURL(const std::string& url);

  bool IsPathAllowed(std::string_view path) const;
  bool IsURLAllowed(std::string_view url) const;
  // Like IsPathAllowed, but on the real location of `path` and of every
  // entry, symbolic links resolved: a link inside an allowed folder that
  // points elsewhere is judged by where it points.
  bool IsRealPathAllowed(std::string_view path) const;

 private:
  template <class F>
  Status change(F&& f);

  std::string path_;
  mutable std::shared_mutex mu_;
  AppConfig config_;

  // Saves encode under the reader lock and write outside it; the sequence
  // numbers make sure the file ends with the newest snapshot whatever order
  // the writes finish in.
  std::atomic<std::uint64_t> nextSeq_{0};
  std::mutex writeMu_;
  std::uint64_t writtenSeq_ = 0;
};

// The store in `tarnwick/config.json` below `configRoot` (the user's
// configuration folder): the folder is created, the file loaded, and a
// missing or damaged file replaced by the defaults (a damaged one is kept
// beside it as config.json.damaged). Fails only when the folder cannot be
// created.
Result<std::unique_ptr<ConfigManager>> NewConfigManagerIn(const std::string& configRoot);
// The same in the user's configuration folder.
Result<std::unique_ptr<ConfigManager>> NewConfigManager();

}  // namespace tarnwick::config
