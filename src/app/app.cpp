/*
 * Implements the App operations the page calls: start-up with an initial file, closing, the native
 * menu, opening and saving files through shell dialogs, the recovery journal, the document root
 * and settings. Calls that need a window go through shell() and fail or do nothing while no shell
 * is attached. `config_` may be null, and then setters fail with "no configuration store" while
 * queries answer "" or false. Each successful read or write is recorded in `disk_` so
 * FileChangedOnDisk can compare later. The journal is made on first use under `journalMu_`, and
 * background tasks are futures in `tasks_` that the destructor waits for.
 */
#include "app/app.h"

#include "platform/embedded.h"
#include "app/menu.h"
#include "app/pdf_tool.h"
#include "platform/fs.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "znx/refno.h"

namespace tarnwick::app {
namespace ph = paths::host;

Json toJson(const FileResult& r) { return Json{{"path", r.path}, {"content", r.content}}; }

Json toJson(const FormatFieldResult& r) { return Json{{"text", r.text}, {"error", r.error}}; }

// The field names become the JSON keys the page reads.
Json toJson(const PDFResult& r) {
  return Json{{"pages", r.pages},     {"path", r.path},   {"warnings", r.warnings},
              {"ignored", r.ignored}, {"error", r.error}, {"errorLine", r.errorLine}};
}

const std::string& versionText() {
  // A function-local static is initialised once, thread-safely, on first call. Without a "VERSION"
  // entry the text is "".
  static const std::string v = [] {
    auto raw = embedded::find(embedded::version_text(), "VERSION");
    return std::string(text::trimSpace(raw.value_or("")));
  }();
  return v;
}

App::App(std::unique_ptr<config::ConfigManager> config)
    : config_(std::move(config)), pdf_(std::make_unique<PdfTool>()) {}

App::~App() {
  // The lock stays held while waiting, so runInBackground cannot add a task during shutdown.
  std::lock_guard lock(tasksMu_);
  for (auto& t : tasks_) t.wait();
}

void App::runInBackground(std::function<void()> task) {
  std::lock_guard lock(tasksMu_);
  // Finished futures are pruned first. wait_for with zero seconds tests readiness without
  // blocking.
  tasks_.remove_if([](const std::future<void>& f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  // std::launch::async forces a new thread, so the task never runs deferred at wait time.
  tasks_.push_back(std::async(std::launch::async, std::move(task)));
}

std::unique_ptr<App> NewApp() {
  auto store = config::NewConfigManager();
  if (!store) {
    log::warning("Configuration store unavailable", {{"error", store.error().message}});
    // On failure the App still starts, with a null store.
    return std::make_unique<App>(nullptr);
  }
  return std::make_unique<App>(std::move(*store));
}

void App::emit(std::string_view event, const std::optional<Json>& data) {
  // Without a shell the event is dropped.
  if (auto* s = shell()) s->emit(event, data);
}

// ---- start-up and lifecycle ----

void App::SetInitialFile(std::string_view path) {
  auto abs = fs::makeAbsolute(path);
  // If the path cannot be made absolute, it is kept as given.
  initialFile_ = abs ? *abs : std::string(path);
}

std::optional<FileResult> App::GetInitialContent() {
  if (initialFile_.empty()) return std::nullopt;
  auto content = fs::readFile(initialFile_);
  if (content) {
    // Recorded without the extra flag that ReadFile and OpenFile pass.
    disk_.remember(initialFile_, *content);
    addRecentFile(initialFile_);
    return FileResult{initialFile_, std::move(*content)};
  }
  // A file that does not exist yet opens empty, bound to its path, so that
  // saving creates it.
  if (fs::missing(initialFile_)) return FileResult{initialFile_, ""};
  // Any other read failure gives no content and no error detail.
  return std::nullopt;
}

void App::CloseApp() {
  // Set first so that shouldClose, asked again during the quit, lets the window close instead of
  // re-asking the page.
  allowed_.store(true);
  // The user has decided about every unsaved tab: nothing is left to recover.
  {
    std::lock_guard lock(journalMu_);
    // Closing under `journalMu_` keeps a concurrent journal() call from seeing it half closed.
    if (journal_) journal_->close();
  }
  if (auto* s = shell()) s->quit();
}

bool App::shouldClose() {
  // Closing goes ahead only once CloseApp allowed it or nothing is unsaved. Otherwise the page is
  // asked and is expected to answer with CloseApp.
  if (allowed_.load() || !unsaved_.load()) return true;
  emit("app-close-requested");
  return false;
}

void App::OpenBrowseWindow(const std::string& root, const std::string& path) {
  log::debug("Request: OpenBrowseWindow", {{"root", root}, {"path", path}});
  auto* s = shell();
  if (!s) return;
  // Both values are query-escaped so '&', '=' or spaces in them cannot split the query.
  s->openBrowseWindow("/?browse=" + queryEscape(root) + "&path=" + queryEscape(path),
                      "Tarnwick Browse — " + root);
}

// ---- the native menu ----

void App::loadExtensions() {
  // Each registry factory gets the version. Null results are skipped and the registry order is
  // kept.
  for (const auto& make : extensionRegistry())
    if (auto e = make(versionText())) extensions_.push_back(std::move(e));
}

void App::UpdateMenu(const Json& labels) {
  auto* s = shell();
  if (!s) return;
  MenuInputs in;
  // Non-object labels are ignored, leaving MenuInputs' labels unset.
  if (labels.is_object()) in.labels = labels;
  if (config_) in.recentFiles = config_->GetRecentFiles();
  in.pdfAvailable = !ZNXDocVersion().empty();
  // Raw pointers only. `extensions_` keeps ownership.
  for (const auto& e : extensions_) in.extensions.push_back(e.get());
  s->setMenu(buildMenu(in));
}

void App::activateMenuItem(const platform::MenuItem& item) {
  using C = platform::MenuItem::Command;
  // Commands that open dialogs run on background tasks, so the menu callback returns at once.
  switch (item.command) {
    case C::openDocumentRoot:
      runInBackground([this] { OpenDocumentRoot(); });
      return;
    case C::chooseDocumentRoot:
      // A failure or a cancelled dialog is ignored here.
      runInBackground([this] { (void)ChooseDocumentRoot(); });
      return;
    case C::none:
      break;
  }
  // C::none falls through to the item's event; an item with an empty event does nothing.
  if (!item.event.empty()) emit(item.event, item.data);
}

// ---- files ----

void App::addRecentFile(const std::string& path) {
  if (!config_) return;
  // A failure is only logged and never fails the open or save that called it.
  if (auto st = config_->AddRecentFile(path); !st)
    log::warning("Recent file not recorded", {{"path", path}, {"error", st.error().message}});
}

Result<std::string> App::ReadFile(const std::string& path) {
  log::info("ReadFile: Reading file", {{"path", path}});
  auto content = fs::readFile(path);
  // Passes the flag that ReloadFile and GetInitialContent omit.
  if (content) disk_.remember(path, *content, true);
  return content;
}

Result<std::string> App::ReloadFile(const std::string& path) {
  auto content = fs::readFile(path);
  if (content) disk_.remember(path, *content);
  return content;
}

Result<FileResult> App::OpenFile() {
  auto* s = shell();
  if (!s) return fail("no dialog available");
  platform::DialogRequest req;
  req.kind = platform::DialogRequest::Kind::open;
  req.title = "Open Markdown File";
  req.filters = {{"Markdown Files (*.md)", "*.md"},
                 {"Text Files (*.txt)", "*.txt"},
                 {"All Files (*.*)", "*.*"}};
  auto chosen = s->dialog(req);
  // Dialog errors pass through unchanged.
  if (!chosen) return std::unexpected(chosen.error());
  // Unlike SaveFileAs, a cancel is reported as a failure here.
  if (chosen->empty()) return fail("user cancelled selection");
  // Falls back to the chosen text if it cannot be made absolute.
  std::string path = fs::makeAbsolute(*chosen).value_or(*chosen);
  auto content = fs::readFile(path);
  if (!content) return std::unexpected(content.error());
  disk_.remember(path, *content, true);
  addRecentFile(path);
  return FileResult{path, std::move(*content)};
}

Result<std::string> App::writeAndRemember(const std::string& chosen, const std::string& content) {
  auto path = fs::makeAbsolute(chosen);
  // The write fails before touching disk if no absolute path can be formed.
  if (!path) return fail("cannot make " + chosen + " absolute: the working folder is unknown");
  if (auto st = fs::writeFile(*path, content); !st) return std::unexpected(st.error());
  // Recorded only after the write succeeded, so a failed save leaves the last known disk text in
  // place.
  disk_.remember(*path, content);
  addRecentFile(*path);
  return *path;
}

Result<std::string> App::SaveFile(const std::string& path, const std::string& content) {
  // An empty path means the tab was never saved, so it goes through the Save As dialog.
  if (path.empty()) return SaveFileAs("document.md", content);
  return writeAndRemember(path, content);
}

Result<std::string> App::SaveFileAs(const std::string& path, const std::string& content) {
  auto* s = shell();
  if (!s) return fail("no dialog available");
  platform::DialogRequest req;
  req.kind = platform::DialogRequest::Kind::save;
  req.title = "Save Markdown File";
  req.canCreateFolders = true;
  req.filters = {{"Markdown Files (*.md)", "*.md"}, {"All Files (*.*)", "*.*"}};
  req.defaultExtension = ".md";
  // Examples: "notes" is a bare name, so the dialog starts in the document root (possibly "") and
  // proposes "notes.md". "/a/b/report.txt" gets no start folder and proposes "report.txt". ""
  // proposes "document.md".
  const bool bareName = !path.empty() && ph::base(path) == path;
  if (bareName) req.startDir = documentRoot();
  std::string name = path.empty() ? "document.md" : ph::base(path);
  if (name.find('.') == std::string::npos) name += ".md";
  // A controlled document is proposed under its reference number.
  if (std::string suggested = znx::SuggestFileName(content, ".md", false); !suggested.empty())
    name = suggested;
  req.defaultName = name;
  auto chosen = s->dialog(req);
  if (!chosen) return std::unexpected(chosen.error());
  // A cancel yields an empty path rather than a failure.
  if (chosen->empty()) return std::string();
  return writeAndRemember(*chosen, content);
}

std::string App::GetFileTitle(std::string_view path) const { return ph::base(path); }

// ---- the recovery journal ----

Result<RecoveryJournal*> App::journal() {
  std::lock_guard lock(journalMu_);
  // The journal is created lazily. A `recoveryDir_` set beforehand wins over the default folder.
  if (!journal_) {
    std::string dir = recoveryDir_;
    if (dir.empty()) {
      auto d = RecoveryJournal::defaultDir();
      // A failure is not cached, so the next call tries again.
      if (!d) return std::unexpected(d.error());
      dir = *d;
    }
    journal_ = std::make_unique<RecoveryJournal>(std::move(dir));
  }
  return journal_.get();
}

Status App::RecoveryWrite(const std::string& tab, const std::string& path, const std::string& title,
                          const std::string& content) {
  auto j = journal();
  if (!j) return std::unexpected(j.error());
  return (*j)->write(tab, path, title, content);
}

Status App::RecoveryWriteText(const std::string& tab, const std::string& path, const std::string& title,
                              const std::string& key) {
  // The text comes from the page's kept copy under `key`; an unknown key fails without touching
  // the journal.
  auto text = texts_.text(key);
  if (!text) return fail("no text kept for " + key);
  return RecoveryWrite(tab, path, title, *text);
}

Status App::RecoveryDiscard(const std::string& tab) {
  auto j = journal();
  if (!j) return std::unexpected(j.error());
  return (*j)->discard(tab);
}

Result<Json> App::RecoveryList() {
  auto j = journal();
  if (!j) return std::unexpected(j.error());
  return (*j)->list();
}

Status App::RecoveryDrop(const std::string& id) {
  auto j = journal();
  if (!j) return std::unexpected(j.error());
  return (*j)->drop(id);
}

std::string App::GetParentDir(std::string_view path) const {
  auto abs = fs::makeAbsolute(path);
  // If the path cannot be made absolute, the directory part of the given path is used.
  return ph::dir(abs ? *abs : path);
}

// Absolute paths are returned as given. Without a base the path is only cleaned. Example: base
// "/docs" and "img/a.png" give "/docs/img/a.png".
std::string App::ResolveRelativePath(std::string_view base, std::string_view path) const {
  if (ph::isAbs(path)) return std::string(path);
  if (base.empty()) return ph::clean(path);
  return ph::join(base, path);
}

void App::SetWindowTitle(std::string_view text) {
  if (auto* s = shell()) s->setWindowTitle(text);
}

// ---- the document root ----

std::string App::documentRoot() const {
  if (!config_) return "";
  std::string root = config_->GetDocumentRoot();
  // A root counts only while it is set, passes the path allow-list and still exists as a folder;
  // otherwise the answer is "".
  if (root.empty() || !config_->IsPathAllowed(root) || !fs::isDir(root)) return "";
  return root;
}

Result<std::string> App::ChooseDocumentRoot() {
  auto* s = shell();
  if (!s) return fail("no dialog available");
  platform::DialogRequest req;
  req.kind = platform::DialogRequest::Kind::folder;
  req.title = "Dokumentenordner wählen";
  req.canCreateFolders = true;
  req.startDir = documentRoot();
  auto chosen = s->dialog(req);
  if (!chosen) return std::unexpected(chosen.error());
  if (chosen->empty()) return std::string();
  // Checked after the dialog, so without a store a chosen folder still fails.
  if (!config_) return fail("no configuration store");
  std::string folder = fs::makeAbsolute(*chosen).value_or(*chosen);
  // The folder joins the allow-list before becoming the root, so documentRoot()'s allow-list check
  // accepts it. If SetDocumentRoot then fails, the folder stays allowed.
  if (auto st = config_->AddPath(folder); !st) return std::unexpected(st.error());
  if (auto st = config_->SetDocumentRoot(folder); !st) return std::unexpected(st.error());
  return folder;
}

void App::OpenDocumentRoot() {
  std::string root = documentRoot();
  // With no usable root the user picks one. A cancel or failure ends silently.
  if (root.empty()) {
    auto chosen = ChooseDocumentRoot();
    if (!chosen || chosen->empty()) return;
    root = *chosen;
  }
  OpenBrowseWindow(root, "");
}

// ---- settings and allow-lists ----

Status App::AddPathToWhitelist(const std::string& path) {
  if (!config_) return fail("no configuration store");
  return config_->AddPath(path);
}

Status App::AddURLToWhitelist(const std::string& url) {
  if (!config_) return fail("no configuration store");
  return config_->AddURL(url);
}

bool App::IsPathAllowed(std::string_view path) const {
  return config_ && config_->IsPathAllowed(path);
}

bool App::IsURLAllowed(std::string_view url) const { return config_ && config_->IsURLAllowed(url); }

std::string App::GetPDFWatermark() const { return config_ ? config_->GetPDFWatermark() : ""; }

Status App::SetPDFWatermark(std::string_view t) {
  if (!config_) return fail("no configuration store");
  // Surrounding white space is trimmed before storing.
  return config_->SetPDFWatermark(std::string(text::trimSpace(t)));
}

bool App::GetPDFPreviewNoImages() const { return config_ && config_->GetPDFPreviewNoImages(); }

Status App::SetPDFPreviewNoImages(bool flag) {
  if (!config_) return fail("no configuration store");
  return config_->SetPDFPreviewNoImages(flag);
}

}  // namespace tarnwick::app
