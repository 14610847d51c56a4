#pragma once
// The one application object. Its operations are the page's whole service
// surface (see services.h for the table every transport uses).
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/extension.h"
#include "app/page_texts.h"
#include "app/recovery.h"
#include "config/config.h"
#include "platform/json.h"
#include "platform/result.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "znx/form_record.h"
#include "znx/templates.h"

namespace tarnwick::pdf {
class Client;
struct Request;
struct Failure;
}  // namespace tarnwick::pdf

namespace tarnwick::app {

struct FileResult {
  std::string path;
  std::string content;
};
Json toJson(const FileResult& r);

struct FormatFieldResult {
  std::string text;
  std::string error;
};
Json toJson(const FormatFieldResult& r);

struct PDFResult {
  std::vector<std::string> pages;
  std::string path;
  std::vector<std::string> warnings;
  std::vector<std::string> ignored;
  std::string error;
  int errorLine = 0;
};
Json toJson(const PDFResult& r);

// The program's version, trimmed once from the embedded text.
const std::string& versionText();

using text::queryEscape;

class App {
 public:
  // `config` may be null: the program then runs without a store.
  explicit App(std::unique_ptr<config::ConfigManager> config);
  // Waits for background tasks that are still running.
  ~App();

  // Attaches the shell once it exists; null detaches.
  void setShell(platform::Shell* shell) { shell_.store(shell); }
  platform::Shell* shell() const { return shell_.load(); }
  config::ConfigManager* config() const { return config_.get(); }

  // Start-up and lifecycle.
  void SetInitialFile(std::string_view path);
  const std::string& initialFile() const { return initialFile_; }
  std::optional<FileResult> GetInitialContent();
  void SetUnsavedChanges(bool flag) { unsaved_.store(flag); }
  void CloseApp();
  bool shouldClose();
  void OpenBrowseWindow(const std::string& root, const std::string& path);
  std::string GetVersion() const { return versionText(); }

  // Files.
  Result<std::string> ReadFile(const std::string& path);
  Result<FileResult> OpenFile();
  Result<std::string> SaveFile(const std::string& path, const std::string& content);
  Result<std::string> SaveFileAs(const std::string& path, const std::string& content);
  // Whether another program changed `path` since this one last read or wrote
  // it: "same", "changed", "missing" or "unknown" (never read here).
  std::string FileChangedOnDisk(const std::string& path) { return std::string(name(disk_.check(path))); }
  // Reads `path` for a tab that takes the text now on disk (ReadFile and
  // OpenFile keep what an open tab was read from).
  Result<std::string> ReloadFile(const std::string& path);
  // No tab holds `path` any more.
  void ForgetFile(const std::string& path) { disk_.forget(path); }
  DiskWatch& diskWatch() { return disk_; }
  // The page's copies of its tabs' texts (page_texts.h).
  PageTexts& pageTexts() { return texts_; }

  // The recovery journal of unsaved tabs (recovery.h); made on first use.
  Status RecoveryWrite(const std::string& tab, const std::string& path, const std::string& title,
                       const std::string& content);
  // The same, with the text the page keeps here under `key` (pageTexts()).
  Status RecoveryWriteText(const std::string& tab, const std::string& path, const std::string& title,
                           const std::string& key);
  Status RecoveryDiscard(const std::string& tab);
  Result<Json> RecoveryList();
  Status RecoveryDrop(const std::string& id);
  // Where the journal lives; tests point it elsewhere before first use.
  void setRecoveryDir(std::string dir) { recoveryDir_ = std::move(dir); }
  std::string GetFileTitle(std::string_view path) const;
  std::string GetParentDir(std::string_view path) const;
  std::string ResolveRelativePath(std::string_view base, std::string_view path) const;
  void SetWindowTitle(std::string_view text);

  // The document root.
  std::string documentRoot() const;
  std::string GetDocumentRoot() const { return documentRoot(); }
  Result<std::string> ChooseDocumentRoot();
  void OpenDocumentRoot();

  // Settings and allow-lists.
  Status AddPathToWhitelist(const std::string& path);
  Status AddURLToWhitelist(const std::string& url);
  bool IsPathAllowed(std::string_view path) const;
  bool IsURLAllowed(std::string_view url) const;
  std::string GetPDFWatermark() const;
  Status SetPDFWatermark(std::string_view text);
  bool GetPDFPreviewNoImages() const;
  Status SetPDFPreviewNoImages(bool flag);

  // The native menu: built from the page's labels and set on the main window.
  void UpdateMenu(const Json& labels);
  // What choosing `item` does: emit its event, or run its command on a
  // background task so the menu's callback returns at once.
  void activateMenuItem(const platform::MenuItem& item);
  // The PDF renderer's version, "" while none is available (pdf_actions.cpp).
  std::string ZNXDocVersion() const;

  // PDF actions through the external renderer (pdf_actions.cpp).
  PDFResult PreviewPDF(const std::string& content, const std::string& path);
  PDFResult ExportPDF(const std::string& content, const std::string& path, const std::string& watermark);
  PDFResult PrintPDF(const std::string& content, const std::string& path, const std::string& watermark);
  // The folder whose relative images the renderer gets: the document's, when
  // the path allow-list allows it; "" otherwise.
  std::string baseDirOf(std::string_view path) const;
  pdf::Request pdfRequest(const std::string& content, const std::string& path, std::string_view watermark);
  // Remote images of `content` from allowed hosts, downloaded or cached.
  std::map<std::string, std::string> remoteImages(const std::string& content);
  // Components loaded at start-up from the extension registry, in order.
  void loadExtensions();
  const std::vector<std::unique_ptr<Extension>>& extensions() const { return extensions_; }

  // The menu's four commands, callable by scripts.
  void MenuNewTab() { emit("menu-new-tab"); }
  void MenuOpenFile() { emit("menu-open-file"); }
  void MenuSaveAsFile() { emit("menu-save-file-as"); }
  void MenuSaveFile() { emit("menu-save-file"); }

  void emit(std::string_view event, const std::optional<Json>& data = std::nullopt);

  // ZNX services that need folders, dialogs or settings (znx_services.cpp).
  std::vector<znx::TemplateInfo> ZNXTemplates();
  znx::RenderResult RenderZNXTemplate(const std::string& id, const Json& values);
  std::string SuggestZNXRefNo(std::string_view prefix, std::string_view area, std::string_view path);
  // The saved form; nullopt when the user cancelled the dialog.
  Result<std::optional<FileResult>> SaveFilledForm(std::string_view content, const znx::FormRef& ref,
                                                   std::string_view filledBy, const std::string& path);
  Result<std::optional<std::map<std::string, std::string>>> LoadFormValues();
  std::string TemplatesFolder() const { return appTemplatesDir(); }
  Status OpenTemplatesFolder();
  // "vorlagen" beside the configuration file; "" without a store.
  std::string appTemplatesDir() const;
  // "_vorlagen" in the document root; "" without a usable root.
  std::string userTemplatesDir() const;
  // Every template of the two folders, after the one-time seeding.
  std::vector<znx::TemplateInfo> loadTemplates();
  // The controlled documents of the document root, offered to templates as
  // references: the document browser's register of that folder, unless a
  // lister is attached instead.
  using DocumentLister = std::function<std::vector<znx::DocumentRef>(const std::string& root)>;
  void setDocumentLister(DocumentLister f) { listDocuments_ = std::move(f); }
  std::vector<znx::DocumentRef> documentRefs() const;
  // documentRefs(), given up after the bound (a warning is logged and no
  // documents are offered); the listing goes on in the background.
  std::vector<znx::DocumentRef> boundedDocumentRefs();
  void setDocumentRefsBound(std::chrono::milliseconds bound) { documentRefsBound_ = bound; }

 private:
  Result<std::string> writeAndRemember(const std::string& chosen, const std::string& content);
  void addRecentFile(const std::string& path);
  void runInBackground(std::function<void()> task);

  std::unique_ptr<config::ConfigManager> config_;
  std::atomic<platform::Shell*> shell_{nullptr};
  struct PdfTool;
  // The renderer client (made once, a failure kept) and the image cache.
  std::unique_ptr<PdfTool> pdf_;
  std::vector<std::unique_ptr<Extension>> extensions_;
  std::string initialFile_;
  std::atomic<bool> unsaved_{false};
  std::atomic<bool> allowed_{false};
  std::mutex tasksMu_;
  std::list<std::future<void>> tasks_;
  // Copying the built-in templates out happens once per process.
  std::once_flag templateSeedOnce_;
  bool templateSeedOk_ = false;
  DocumentLister listDocuments_;
  struct RefsScan;
  std::mutex refsScanMu_;
  std::shared_ptr<RefsScan> refsScan_;
  std::chrono::milliseconds documentRefsBound_{2000};
  DiskWatch disk_;
  PageTexts texts_;
  std::mutex journalMu_;
  std::string recoveryDir_;
  std::unique_ptr<RecoveryJournal> journal_;
  Result<RecoveryJournal*> journal();
};

// Creates the store (a failure is logged and the app runs without one).
std::unique_ptr<App> NewApp();

}  // namespace tarnwick::app
