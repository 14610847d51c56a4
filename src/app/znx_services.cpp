// The shell's side of the ZNX templates and forms: where templates live and
// their one-time copy out of the program, rendering a template by its id,
// reference number suggestions from the document folder, saving a filled
// form (never over its blank form) and reading field values from a file.
#include <condition_variable>
#include <ctime>
#include <memory>
#include <mutex>

#include "app/app.h"
#include "browse/documents.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "znx/form_values.h"
#include "znx/refno.h"

namespace tarnwick::app {
namespace ph = paths::host;

namespace {

// SaveFilledForm returns this when the chosen file exists and is not a filled form, so a blank
// form or any other document is never overwritten.
constexpr std::string_view kNotAFilledForm =
    "Die Datei ist kein ausgefülltes Formblatt und wird nicht überschrieben (die Vorlage bleibt "
    "unverändert). Bitte einen anderen Namen wählen.";
// The limit handed to znx::RefNosInDir for the folder it scans when suggesting reference numbers.
constexpr size_t kRefNoFileLimit = 5000;

// One clock reading that supplies both the record's completion time and the date in the default
// file name, so the two always agree.
struct LocalTime {
  std::string timestamp;  // RFC 3339, whole seconds, local offset
  std::string date;       // year-month-day
};

// The offset comes from tm_gmtoff (seconds east of UTC): 7200 gives "+02:00", -16200 gives
// "-04:30" (16200/3600 = 4, (16200%3600)/60 = 30), and 0 gives "Z".
LocalTime localNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string ts = buf;
  long off = tm.tm_gmtoff;
  if (off == 0) {
    ts += "Z";
  } else {
    char sign = off < 0 ? '-' : '+';
    off = off < 0 ? -off : off;
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
    ts += buf;
  }
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return {ts, buf};
}

// True as soon as one field has the type "docref"; only such templates need the document listing.
bool asksForDocuments(const znx::TemplateInfo& t) {
  for (const auto& in : t.fields)
    if (in.field.type == "docref") return true;
  return false;
}

}  // namespace

// One listing of the document root, shared by every caller that waits for it
// while it runs.
struct App::RefsScan {
  // Guards done and refs; the background listing and every waiting caller take it.
  std::mutex mu;
  std::condition_variable cv;
  // Set once, by the background task, together with refs and just before notify_all.
  bool done = false;
  std::vector<znx::DocumentRef> refs;
};

// Empty when there is no config; loadTemplates then skips seeding and OpenTemplatesFolder fails.
std::string App::appTemplatesDir() const {
  if (!config_) return "";
  return ph::join(config_->Dir(), "vorlagen");
}

// The "_vorlagen" folder under the document root; describe in the browser skips this folder, so
// these templates never show up as documents.
std::string App::userTemplatesDir() const {
  std::string root = documentRoot();
  return root.empty() ? "" : ph::join(root, "_vorlagen");
}

// std::call_once runs the seeding at most once per App. If the callable returns early on failure,
// call_once still counts it as done, so a failed copy is not retried and templateSeedOk_ stays
// unset. Only after a successful seed are both folders loaded (flag false); otherwise only the
// user folder is loaded (flag true).
std::vector<znx::TemplateInfo> App::loadTemplates() {
  const std::string appDir = appTemplatesDir();
  if (!appDir.empty()) {
    std::call_once(templateSeedOnce_, [&] {
      znx::SeedResult seeded = znx::SeedTemplates(appDir);
      if (seeded.failure) {
        log::error("Seeding templates failed", {{"dir", appDir}, {"error", seeded.failure->message}});
        return;
      }
      if (!seeded.written.empty()) {
        std::string files;
        // Joins the written file names with commas for one log line.
        for (const auto& n : seeded.written) files += (files.empty() ? "" : ",") + n;
        log::info("Templates copied to the user folder", {{"dir", appDir}, {"files", files}});
      }
      templateSeedOk_ = true;
    });
  }
  const std::string userDir = userTemplatesDir();
  if (templateSeedOk_) return znx::LoadTemplatesFrom(false, {appDir, userDir});
  return znx::LoadTemplatesFrom(true, {userDir});
}

// listDocuments_, when set, replaces the browser listing entirely; a failing browse of the root
// yields an empty list rather than an error.
std::vector<znx::DocumentRef> App::documentRefs() const {
  std::string root = documentRoot();
  if (root.empty()) return {};
  if (listDocuments_) return listDocuments_(root);
  // The controlled documents the browser lists for the same folder.
  auto docs = browse::BrowseDocuments(root);
  if (!docs) return {};
  std::vector<znx::DocumentRef> refs;
  refs.reserve(docs->size());
  for (const auto& d : *docs) refs.push_back(znx::DocumentRef{d.refNo, d.title});
  return refs;
}

// Returns the documents or, once documentRefsBound_ has passed, an empty list. The listing runs on
// a background task that outlives a caller who gave up.
std::vector<znx::DocumentRef> App::boundedDocumentRefs() {
  if (documentRoot().empty()) return {};
  std::shared_ptr<RefsScan> scan;
  {
    std::lock_guard lock(refsScanMu_);
    // A listing still running (a slow root, the dialog opened twice) is
    // waited for again rather than started a second time.
    if (refsScan_) {
      // Lock order is refsScanMu_ then scan->mu; the background task takes only scan->mu, so this
      // nesting cannot deadlock. A finished scan is not reused: the next call starts a fresh
      // listing.
      std::lock_guard running(refsScan_->mu);
      if (!refsScan_->done) scan = refsScan_;
    }
    if (!scan) {
      scan = std::make_shared<RefsScan>();
      refsScan_ = scan;
      // The lambda holds its own shared_ptr to the scan, so the result slot stays valid even after
      // every waiting caller has returned.
      runInBackground([this, scan] {
        std::vector<znx::DocumentRef> refs = documentRefs();
        std::lock_guard lock(scan->mu);
        scan->refs = std::move(refs);
        scan->done = true;
        scan->cv.notify_all();
      });
    }
  }
  std::unique_lock lock(scan->mu);
  // wait_for with a predicate returns false only on timeout with done still false; the listing
  // keeps running and a later call waits on the same scan.
  if (!scan->cv.wait_for(lock, documentRefsBound_, [&] { return scan->done; })) {
    log::warning("Document list for templates took too long; no documents offered",
                 {{"root", documentRoot()}, {"limitMs", std::to_string(documentRefsBound_.count())}});
    return {};
  }
  // A copy is returned while scan->mu is held, so it cannot race the writer.
  return scan->refs;
}

std::vector<znx::TemplateInfo> App::ZNXTemplates() {
  std::vector<znx::TemplateInfo> templates = loadTemplates();
  // Listing the document root reads every document: only when a template
  // offers documents to choose from.
  bool wanted = false;
  for (const auto& t : templates) wanted = wanted || asksForDocuments(t);
  // The root is listed once and the same list is shared by every template.
  const std::vector<znx::DocumentRef> refs = wanted ? boundedDocumentRefs() : std::vector<znx::DocumentRef>{};
  // Every template gets the list, also those without a "docref" field; when no template asks, the
  // list is empty.
  for (auto& t : templates) t = t.WithDocuments(refs);
  return templates;
}

// Templates are reloaded on every call, so the first call also triggers seeding. An unknown id is
// reported as a field error under the empty key.
znx::RenderResult App::RenderZNXTemplate(const std::string& id, const Json& values) {
  for (const auto& t : loadTemplates())
    if (t.id == id)
      return t.WithDocuments(asksForDocuments(t) ? boundedDocumentRefs() : std::vector<znx::DocumentRef>{})
          .Render(values);
  znx::RenderResult r;
  r.fieldErrors[""] = "Vorlage nicht gefunden: " + id;
  return r;
}

// The folder is chosen in order: the document root; else the folder of path, if it can be made
// absolute and IsPathAllowed accepts it; else none, and the suggestion is made from no existing
// numbers.
std::string App::SuggestZNXRefNo(std::string_view prefix, std::string_view area, std::string_view path) {
  std::string folder = documentRoot();
  if (folder.empty() && !path.empty()) {
    if (auto abs = fs::makeAbsolute(path)) {
      std::string dir = ph::dir(*abs);
      if (IsPathAllowed(dir)) folder = dir;
    }
  }
  if (folder.empty()) return znx::SuggestRefNo(prefix, area, {});
  return znx::SuggestRefNo(prefix, area, znx::RefNosInDir(folder, kRefNoFileLimit));
}

// Stamps the record before asking for a path, so a content error fails before any dialog opens. A
// cancelled dialog returns an empty optional as a success. With docId "AB-7" the suggested name is
// "AB-7_" followed by the local date and ".md".
Result<std::optional<FileResult>> App::SaveFilledForm(std::string_view content, const znx::FormRef& ref,
                                                      std::string_view filledBy, const std::string& path) {
  const LocalTime now = localNow();
  znx::FormRecord record;
  record.form = ref;
  record.filledBy = std::string(filledBy);
  record.completedAt = now.timestamp;
  auto text = znx::SetFormRecord(content, record);
  if (!text) return std::unexpected(text.error());

  std::string chosen = path;
  if (chosen.empty()) {
    auto* s = shell();
    if (!s) return fail("no dialog available");
    platform::DialogRequest req;
    req.kind = platform::DialogRequest::Kind::save;
    req.title = "Ausgefülltes Formblatt speichern";
    req.canCreateFolders = true;
    req.defaultName = (ref.docId.empty() ? std::string("Formblatt") : ref.docId) + "_" + now.date + ".md";
    req.filters = {{"Markdown Files (*.md)", "*.md"}};
    req.defaultExtension = ".md";
    req.startDir = documentRoot();
    auto picked = s->dialog(req);
    if (!picked) return std::unexpected(picked.error());
    // The dialog returns an empty path when the user cancels.
    if (picked->empty()) return std::optional<FileResult>();
    chosen = *picked;
  }
  auto abs = fs::makeAbsolute(chosen);
  if (!abs) return fail("cannot make " + chosen + " absolute: the working folder is unknown");
  // A file that can be read but is not a form record is refused. A file that cannot be read,
  // including one that does not exist, is written.
  if (auto existing = fs::readFile(*abs); existing && !znx::IsFormRecord(*existing))
    return fail(std::string(kNotAFilledForm));
  if (auto st = fs::writeFile(*abs, *text); !st) return std::unexpected(st.error());
  // The recent list is updated only after the write has succeeded.
  addRecentFile(*abs);
  return std::optional<FileResult>(FileResult{*abs, std::move(*text)});
}

// A cancelled dialog gives an empty optional; read and parse failures are passed through
// unchanged.
Result<std::optional<std::map<std::string, std::string>>> App::LoadFormValues() {
  auto* s = shell();
  if (!s) return fail("no dialog available");
  platform::DialogRequest req;
  req.kind = platform::DialogRequest::Kind::open;
  req.title = "Werte für das Formblatt laden";
  req.filters = {{"JSON (*.json)", "*.json"}};
  auto picked = s->dialog(req);
  if (!picked) return std::unexpected(picked.error());
  if (picked->empty()) return std::optional<std::map<std::string, std::string>>();
  auto bytes = fs::readFile(*picked);
  if (!bytes) return std::unexpected(bytes.error());
  auto values = znx::parseFormValues(*bytes);
  if (!values) return std::unexpected(values.error());
  return std::optional<std::map<std::string, std::string>>(std::move(*values));
}

Status App::OpenTemplatesFolder() {
  (void)loadTemplates();
  const std::string dir = appTemplatesDir();
  if (dir.empty()) return fail("no template folder");
  auto* s = shell();
  if (!s) return fail("no shell available");
  return s->showInFileManager(dir);
}

}  // namespace tarnwick::app
