#pragma once
// The shell's PDF state: one renderer client per process (a failure to make
// it is kept too) and the cache of downloaded remote images.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/app.h"
#include "pdf/pdf.h"

namespace tarnwick::app {

struct App::PdfTool {
  std::once_flag once;
  std::shared_ptr<pdf::Client> client;
  std::optional<pdf::Failure> err;

  std::mutex mu;
  // Address -> bytes; nullopt records a failed download.
  std::optional<std::map<std::string, std::optional<std::string>>> images;
  size_t size = 0;

  // The client, made on first use.
  std::expected<std::shared_ptr<pdf::Client>, pdf::Failure> get();
  // The bytes of an image, from the cache or downloaded once.
  std::optional<std::string> fetch(const std::string& address);
};

// The cache starts over when it would pass this many bytes.
inline constexpr size_t kImageCacheLimit = 104857600;
inline constexpr size_t kImageMaxBytes = 20971520;

// One download: nullopt for a transport failure, a status other than 200, a
// body over 20 MiB or bytes that are not an image.
std::optional<std::string> downloadImage(const std::string& address);

}  // namespace tarnwick::app
