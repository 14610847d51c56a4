#pragma once
// The client of the external PDF renderer `znxdoc`: finding it, checking its
// version, and running one job (a small script of steps) in a private
// temporary folder with a time-out and a limit on jobs running at once. Also
// the preparation of a document for the renderer (prepare.cpp).
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace tarnwick::pdf {

inline constexpr std::string_view kNotFound = "znxdoc nicht gefunden";
inline constexpr std::string_view kTooOld = "znxdoc ist zu alt";
inline constexpr std::string_view kMinimumVersion = "0.16.0";
// The destination every image gets in the no-images mode.
inline constexpr std::string_view kPlaceholder = "znx-ohne-bild";

// A failure the renderer reported against the document.
struct RenderError {
  int Line = 0;  // 0 or less: the renderer named no line
  std::string Message;
  // "Zeile N: message", or the message alone without a line.
  std::string text() const;
};

// Why a job or the client failed. `message` is the whole text; `render` is
// set when the renderer itself reported the failure.
struct Failure {
  enum class Kind { other, notFound, tooOld, timeout };
  Kind kind = Kind::other;
  std::string message;
  std::optional<RenderError> render;
};

template <class T>
using Outcome = std::expected<T, Failure>;

struct Request {
  std::string Markdown;
  std::string BaseDir;                         // "" for none
  std::map<std::string, std::string> Images;   // address -> downloaded bytes
  bool NoImages = false;
  std::string Layout;                          // layout YAML, "" for none
};

struct Document {
  std::string PDF;
  int Pages = 0;
  std::string Title;
  std::string Renderer;
  std::vector<std::string> Warnings;
  std::vector<std::string> Ignored;
};

struct Pages {
  std::vector<std::string> Images;  // PNG bytes in page order
  std::vector<std::string> Warnings;
  std::vector<std::string> Ignored;
};

// The renderer's summary line.
struct StepInfo {
  int pages = 0;
  std::string title;
  std::string renderer;
  std::vector<std::string> warnings;
};

// One step of a job's script.
struct Step {
  std::string tool;
  nlohmann::json args;  // an object (keys kept sorted)
};

// Counting semaphore with a size chosen at run time.
class Slots {
 public:
  explicit Slots(int n) : free_(n) {}
  void acquire();
  void release();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int free_;
};

class Client {
 public:
  Client(std::string bin, std::string version, std::chrono::milliseconds timeout, int concurrency)
      : bin_(std::move(bin)),
        version_(std::move(version)),
        timeout_(timeout),
        sem_(std::make_unique<Slots>(concurrency)) {}

  const std::string& Path() const { return bin_; }
  const std::string& Version() const { return version_; }
  std::chrono::milliseconds timeout() const { return timeout_; }

  Outcome<Document> RenderPDF(const Request& request) const;
  // `dpi` 0 or less means 110.
  Outcome<Pages> RenderPages(const Request& request, int dpi) const;

  using OnDone = std::function<Outcome<bool>(const std::string& folder, const StepInfo& info)>;
  // Runs one job: writes the document, layout, files and script into a fresh
  // owner-only folder, runs the renderer there and hands the folder to
  // `onDone`; the folder is gone when this returns.
  Outcome<bool> run(const std::string& content, const std::string& baseDir, const std::string& layout,
                    const std::map<std::string, std::string>& files, const std::vector<Step>& steps,
                    const OnDone& onDone) const;

 private:
  std::string bin_;
  std::string version_;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<Slots> sem_;
};

// The renderer's executable, or "" when none is found.
std::string Binary(std::string_view path);
// `timeout` 0 or less: 60 s; `concurrency` 0 or less: 2.
Outcome<std::shared_ptr<Client>> New(std::string_view path, std::chrono::milliseconds timeout = {},
                                     int concurrency = 0);

// Internals, exposed for the tests.
Failure parseError(std::string_view stderrText, std::string_view runFailure);
// The three numbers of "znxdoc X.Y.Z" found anywhere in `text`.
std::optional<std::array<long long, 3>> semver(std::string_view text);
int pageNo(std::string_view name);
bool isFile(const std::string& path);
std::vector<std::string> defaultLocations();
StepInfo parseStepInfo(std::string_view stdoutText);
// The script as the renderer reads it: compact JSON, keys sorted.
std::string scriptJSON(const std::vector<Step>& steps);
// 60 s -> "1m0s", 90 s -> "1m30s", 0.5 s -> "500ms".
std::string durationText(std::chrono::milliseconds d);

// ---- preparation of the document (prepare.cpp) ----

struct Prepared {
  std::string text;
  std::vector<std::string> ignored;
};

Prepared Prepare(std::string_view markdown);
Prepared prepareContent(std::string_view text);
std::string frontSignatureBlock(const std::map<std::string, std::string>& fields);
std::vector<std::string> RemoteImages(std::string_view markdown);

struct ImageFiles {
  std::string text;
  std::map<std::string, std::string> files;  // relative name -> bytes
};
ImageFiles imageFiles(std::string_view text, const Request& request);
// "remote/" + 16 hex digits of the address's SHA-256 + imageExt(bytes).
std::string downloadedName(std::string_view address, std::string_view bytes);
std::string imageExt(std::string_view bytes);
// The WHATWG image sniffing: "image/png", "image/jpeg", … or "" for none.
std::string sniffImage(std::string_view bytes);
void copyImages(std::string_view text, const std::string& baseDir, const std::string& folder);
std::vector<std::string> withoutPlaceholderWarnings(const std::vector<std::string>& warnings);

}  // namespace tarnwick::pdf
