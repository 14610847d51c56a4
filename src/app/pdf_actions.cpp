// The PDF actions of the shell: preview (page images), export to a file and
// printing through the desktop's PDF viewer, all through the external
// renderer; and the download of remote images from allowed hosts.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/pdf_tool.h"
#include "platform/fs.h"
#include "platform/http.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "znx/layout.h"
#include "znx/refno.h"

namespace tarnwick::app {
namespace ph = paths::host;
using namespace std::chrono_literals;

namespace {

// The most downloads remoteImages runs at once, with the calling thread counted as one of them.
constexpr size_t kParallelDownloads = 6;

// A render failure keeps the renderer's message and line; any other failure keeps only its
// message.
PDFResult pdfError(const pdf::Failure& f) {
  PDFResult r;
  if (f.render) {
    r.error = f.render->Message;
    r.errorLine = f.render->Line;
  } else {
    r.error = f.message;
  }
  return r;
}

// A general Error becomes an "other" failure with no render details.
PDFResult pdfError(const Error& e) { return pdfError(pdf::Failure{pdf::Failure::Kind::other, e.message, {}}); }

std::string dataURL(std::string_view png) {
  std::string out = "data:image/png;base64,";
  size_t at = out.size();
  // Base64 takes 4 characters for each 3 bytes, padding included: 10 bytes need 16. The final
  // resize keeps the count EVP_EncodeBlock reports.
  out.resize(at + 4 * ((png.size() + 2) / 3));
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at),
                          reinterpret_cast<const unsigned char*>(png.data()), static_cast<int>(png.size()));
  out.resize(at + static_cast<size_t>(n));
  return out;
}

std::string withoutExt(const std::string& name) {
  std::string ext = ph::ext(name);
  return name.substr(0, name.size() - ext.size());
}

bool hasPdfExt(const std::string& path) {
  // Only the base name's extension is compared, without regard to case, so "Report.PDF" counts as
  // PDF.
  std::string ext = ph::ext(ph::base(path));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".pdf";
}

// The print folder in the temporary folder: ours alone. A name in a shared
// temporary folder could have been made by someone else first (or be a link
// elsewhere), so it is used only when it is our own folder, owner-only.
Result<std::string> printFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // TMPDIR is used when set and not empty, otherwise /tmp.
  std::string base = tmp && *tmp ? tmp : "/tmp";
  if (auto st = fs::makeDirs(base); !st) return std::unexpected(st.error());
  std::string dir = ph::join(base, "tarnwick-print");
  // An existing folder is accepted here and then checked: lstat does not follow links, so a link
  // of that name fails the folder test.
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail("mkdir " + dir + ": " + fs::errnoText(errno));
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return fail("lstat " + dir + ": " + fs::errnoText(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
    return fail("mkdir " + dir + ": the folder belongs to someone else or is not a folder");
  // Group and other permission bits are cleared when any are set.
  if ((st.st_mode & 0077) != 0 && chmod(dir.c_str(), 0700) != 0)
    return fail("chmod " + dir + ": " + fs::errnoText(errno));
  return dir;
}

// Writes `bytes` to `path` (owner-only) through a temporary file beside it,
// replacing an earlier file of that name.
Status writePrivateFile(const std::string& path, std::string_view bytes) {
  // The temporary file sits beside the target so that the rename stays in the same folder; mkstemp
  // creates it owner-only.
  std::string tmp = path + ".tmp-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) return fail("open " + path + ": " + fs::errnoText(errno));
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried, and a partial write continues from done.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      unlink(tmp.c_str());
      return fail("write " + path + ": " + fs::errnoText(e));
    }
    done += static_cast<size_t>(n);
  }
  // A failed close counts as a failed write, and the temporary file is removed.
  if (close(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    unlink(tmp.c_str());
    return fail("write " + path + ": " + fs::errnoText(e));
  }
  return {};
}

}  // namespace

// call_once creates the client a single time; a failure is remembered and returned on every later
// call without another attempt.
std::expected<std::shared_ptr<pdf::Client>, pdf::Failure> App::PdfTool::get() {
  std::call_once(once, [this] {
    auto c = pdf::New("", {}, 0);
    if (c)
      client = *c;
    else
      err = c.error();
  });
  if (client) return client;
  return std::unexpected(*err);
}

std::optional<std::string> App::PdfTool::fetch(const std::string& address) {
  {
    std::lock_guard l(mu);
    if (images) {
      // The lookup holds the lock, but the download below does not, so other fetches are not
      // blocked while one waits.
      if (auto it = images->find(address); it != images->end()) return it->second;
    }
  }
  std::optional<std::string> bytes = downloadImage(address);
  size_t n = bytes ? bytes->size() : 0;
  std::lock_guard l(mu);
  // When this entry would pass kImageCacheLimit, the whole cache is dropped and started anew.
  // Failed downloads are stored as nullopt too, so they are not tried again while that cache
  // lives.
  if (!images || size + n > kImageCacheLimit) {
    images.emplace();
    size = 0;
  }
  (*images)[address] = bytes;
  size += n;
  return bytes;
}

std::optional<std::string> downloadImage(const std::string& address) {
  // The download stops after 15 seconds and is capped at kImageMaxBytes.
  http::Download d = http::get(address, 15s, kImageMaxBytes);
  if (!d.error.empty()) {
    log::warning("Image not loaded", {{"url", address}, {"error", d.error}});
    return std::nullopt;
  }
  if (d.status != 200) {
    log::warning("Image not loaded", {{"url", address}, {"status", static_cast<long long>(d.status)}});
    return std::nullopt;
  }
  if (d.tooLarge) return std::nullopt;
  // The body is kept only when sniffImage recognises it or "<svg" appears in its first 512 bytes.
  if (pdf::sniffImage(d.body).empty() &&
      std::string_view(d.body).substr(0, 512).find("<svg") == std::string_view::npos)
    return std::nullopt;
  return std::move(d.body);
}

std::string App::ZNXDocVersion() const {
  auto c = pdf_->get();
  if (!c) {
    log::warning("znxdoc unavailable", {{"error", c.error().message}});
    // "" when the renderer cannot be started; the reason goes to the log.
    return "";
  }
  return (*c)->Version();
}

// The folder of the document's absolute path, or "" when the path is empty, cannot be made
// absolute, or lies outside the allowed folders.
std::string App::baseDirOf(std::string_view path) const {
  if (path.empty()) return "";
  auto abs = fs::makeAbsolute(path);
  if (!abs) return "";
  std::string dir = ph::dir(*abs);
  return IsPathAllowed(dir) ? dir : "";
}

// Only allowed addresses are fetched, and those that fail are missing from the map.
std::map<std::string, std::string> App::remoteImages(const std::string& content) {
  std::vector<std::string> allowed;
  for (auto& address : pdf::RemoteImages(content))
    if (IsURLAllowed(address)) allowed.push_back(std::move(address));
  // A document with many images on slow hosts would otherwise wait for each
  // download in turn (up to 15 s apiece): a few run side by side.
  std::map<std::string, std::string> out;
  std::mutex outMu;
  std::atomic<size_t> next{0};
  auto work = [&] {
    // Each worker takes the next index from the atomic counter, so every address is fetched once.
    // The loop ends when the counter passes the list.
    for (size_t i; (i = next.fetch_add(1)) < allowed.size();) {
      auto bytes = pdf_->fetch(allowed[i]);
      if (!bytes) continue;
      std::lock_guard l(outMu);
      out[allowed[i]] = std::move(*bytes);
    }
  };
  std::vector<std::thread> workers;
  // The calling thread works too, so only count - 1 threads are started: 3 images give 2 threads.
  // With no images nothing starts and work returns at once.
  size_t count = std::min<size_t>(kParallelDownloads, allowed.size());
  for (size_t i = 1; i < count; ++i) workers.emplace_back(work);
  work();
  for (auto& w : workers) w.join();
  return out;
}

pdf::Request App::pdfRequest(const std::string& content, const std::string& path, std::string_view override) {
  std::string watermark = GetPDFWatermark();
  // A non-blank override replaces the configured watermark; an empty or blank one keeps the
  // setting.
  if (std::string_view o = text::trimSpace(override); !o.empty()) watermark = std::string(o);
  pdf::Request r;
  r.Markdown = content;
  r.BaseDir = baseDirOf(path);
  r.Layout = znx::LayoutYAML(content, watermark, "", "", "");
  return r;
}

PDFResult App::PreviewPDF(const std::string& content, const std::string& path) {
  auto client = pdf_->get();
  if (!client) return pdfError(client.error());
  pdf::Request req = pdfRequest(content, path, "");
  // Without images the preview needs no downloads at all.
  if (GetPDFPreviewNoImages())
    req.NoImages = true;
  else
    req.Images = remoteImages(content);
  auto pages = (*client)->RenderPages(req, 110);
  if (!pages) return pdfError(pages.error());
  PDFResult r;
  // Each page image comes back as a PNG and is sent to the page as a data URL.
  for (const auto& png : pages->Images) r.pages.push_back(dataURL(png));
  r.warnings = pages->Warnings;
  r.ignored = pages->Ignored;
  return r;
}

PDFResult App::ExportPDF(const std::string& content, const std::string& path, const std::string& watermark) {
  auto client = pdf_->get();
  if (!client) return pdfError(client.error());
  pdf::Request req = pdfRequest(content, path, watermark);
  req.Images = remoteImages(content);
  // The PDF is rendered before the save dialog opens, so render errors show up without a dialog.
  auto doc = (*client)->RenderPDF(req);
  if (!doc) return pdfError(doc.error());

  std::string name = path.empty() ? "document.pdf" : withoutExt(ph::base(path)) + ".pdf";
  // A name suggested from the content wins over one derived from the file name.
  if (std::string suggested = znx::SuggestFileName(content, ".pdf", true); !suggested.empty()) name = suggested;
  platform::DialogRequest dialog;
  dialog.kind = platform::DialogRequest::Kind::save;
  dialog.title = "Als PDF exportieren";
  dialog.canCreateFolders = true;
  dialog.defaultName = name;
  dialog.filters = {{"PDF (*.pdf)", "*.pdf"}};
  dialog.defaultExtension = ".pdf";
  dialog.startDir = baseDirOf(path);
  // The dialog starts in the document's folder, or in the document root when that folder is
  // unknown or not allowed.
  if (dialog.startDir.empty()) dialog.startDir = documentRoot();
  auto* s = shell();
  if (!s) return pdfError(Error{"no dialog available"});
  auto chosen = s->dialog(dialog);
  if (!chosen) return pdfError(chosen.error());
  PDFResult r;
  r.warnings = doc->Warnings;
  r.ignored = doc->Ignored;
  // An empty choice means the dialog was cancelled: the warnings come back, with no path.
  if (chosen->empty()) return r;
  std::string target = *chosen;
  // ".pdf" is added when the chosen name lacks it in any case.
  if (!hasPdfExt(target)) target += ".pdf";
  if (auto st = fs::writeFile(target, doc->PDF); !st) return pdfError(st.error());
  log::info("ExportPDF: PDF written", {{"path", target}});
  r.path = target;
  return r;
}

PDFResult App::PrintPDF(const std::string& content, const std::string& path, const std::string& watermark) {
  auto client = pdf_->get();
  if (!client) return pdfError(client.error());
  pdf::Request req = pdfRequest(content, path, watermark);
  req.Images = remoteImages(content);
  auto doc = (*client)->RenderPDF(req);
  if (!doc) return pdfError(doc.error());
  auto folder = printFolder();
  if (!folder) return pdfError(folder.error());
  std::string name = znx::SuggestFileName(content, ".pdf", true);
  // A suggestion from the content comes first, then the document's name; printing the same
  // document again replaces the earlier file in the print folder.
  if (name.empty()) name = path.empty() ? "Dokument.pdf" : withoutExt(ph::base(path)) + ".pdf";
  std::string file = ph::join(*folder, name);
  if (auto st = writePrivateFile(file, doc->PDF); !st) return pdfError(st.error());
  auto* s = shell();
  if (!s) return pdfError(Error{"no PDF viewer available"});
  // The file is written before the viewer opens it, and the viewer is found by the shell's
  // default-application lookup.
  if (auto st = s->openWithDefaultApp(file); !st) return pdfError(st.error());
  PDFResult r;
  r.path = file;
  r.warnings = doc->Warnings;
  r.ignored = doc->Ignored;
  return r;
}

}  // namespace tarnwick::app
