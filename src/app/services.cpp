/*
 * Builds the table of operations the page can call on the shell. Each entry pairs a name and a
 * typed argument list with a handler that unpacks the JSON argument array, calls App or a library
 * function, and turns the result into JSON or an error. build turns the entries into Operations
 * whose id is the 32-bit FNV-1a hash of "main.App." plus the name, and table keeps them in a
 * static built on first use. Callers find an operation by name or id and run checkArguments before
 * its handler, because the handlers read arguments with at and get and assume their types.
 */
#include "app/services.h"

#include <algorithm>

#include "browse/documents.h"
#include "browse/render.h"
#include "browse/search.h"
#include "platform/http.h"
#include "platform/log.h"
#include "render/renderer.h"
#include "render/standalone.h"
#include "znx/analysis.h"
#include "znx/field_edit.h"
#include "znx/form_record.h"
#include "znx/form_schema.h"
#include "znx/migrate.h"
#include "znx/refno.h"
#include "znx/signature.h"
#include "znx/tables.h"

namespace tarnwick::app {
namespace {

using A = ArgType;
using Handler = std::function<Result<Json>(App&, const Json&)>;

// Adapters from the App's typed results to the JSON the page receives.
Result<Json> none() { return Json(nullptr); }
// An error Status becomes the unexpected error; success carries no value, so the answer is null.
Result<Json> status(const Status& st) {
  if (!st) return std::unexpected(st.error());
  return Json(nullptr);
}
// Passes an error through; otherwise the value goes through Json's constructor, so T must convert
// to Json.
template <class T>
Result<Json> value(const Result<T>& r) {
  if (!r) return std::unexpected(r.error());
  return Json(*r);
}

// at throws on a missing index and get throws on a wrong type, so the handlers depend on
// checkArguments having matched count and types first.
std::string str(const Json& a, size_t i) { return a.at(i).get<std::string>(); }
bool flag(const Json& a, size_t i) { return a.at(i).get<bool>(); }

// The shell's one Markdown renderer, made on first use.
const render::Renderer& sharedRenderer() {
  // A function-local static is built once, thread-safely under C++11 rules, and shared by every
  // handler that renders.
  static const render::Renderer renderer = render::NewRenderer();
  return renderer;
}

// The message is built once and captured by value, so the handler does not keep the name's view.
Handler notYet(std::string_view name) {
  std::string message = "not implemented yet: " + std::string(name);
  return [message](App&, const Json&) -> Result<Json> { return fail(message); };
}

// One row of the table before ids are given; args order is the order of the JSON array the page
// sends.
struct Entry {
  std::string_view name;
  std::vector<Arg> args;
  Handler handler;  // empty: built by a later step of the program
};

// Returns a fresh vector; table calls it once through build. The order here is the order
// operations and describeOperations report.
std::vector<Entry> entries() {
  return {
      {"AddPathToWhitelist",
       {{"path", A::string}},
       [](App& app, const Json& a) { return status(app.AddPathToWhitelist(str(a, 0))); }},
      {"AddURLToWhitelist",
       {{"address", A::string}},
       [](App& app, const Json& a) { return status(app.AddURLToWhitelist(str(a, 0))); }},
      {"AnalyzeZNX",
       {{"content", A::string}},
       [](App&, const Json& a) -> Result<Json> { return znx::Analyze(str(a, 0)).toJson(); }},
      {"AnalyzeText",
       {{"key", A::string}},
       [](App& app, const Json& a) -> Result<Json> {
         // Analyzes a text held under a key (put there by TextPut and TextEdit) instead of one
         // sent in the call; an unknown key is an error.
         auto text = app.pageTexts().text(str(a, 0));
         if (!text) return fail("no text kept for " + str(a, 0));
         return znx::Analyze(*text).toJson();
       }},
      {"BrowseDocuments",
       {{"root", A::string}},
       [](App&, const Json& a) -> Result<Json> {
         auto docs = browse::BrowseDocuments(str(a, 0));
         if (!docs) return std::unexpected(docs.error());
         return browse::toJson(*docs);
       }},
      {"BrowseLinks",
       {{"root", A::string}, {"docPath", A::string}, {"links", A::array}},
       [](App&, const Json& a) -> Result<Json> {
         std::vector<std::string> links;
         // links may arrive as null, since fits accepts that, which leaves the list empty; one
         // non-string element fails the whole call.
         if (a.at(2).is_array())
           for (const auto& l : a.at(2)) {
             if (!l.is_string()) return fail("links: every link must be a string");
             links.push_back(l.get<std::string>());
           }
         auto targets = browse::BrowseLinks(str(a, 0), str(a, 1), links);
         if (!targets) return std::unexpected(targets.error());
         Json out = Json::object();
         // The answer is an object mapping each link to its target's JSON.
         for (const auto& [link, target] : *targets) out[link] = target.toJson();
         return out;
       }},
      {"BrowseRender",
       {{"root", A::string}, {"path", A::string}, {"theme", A::string}},
       [](App&, const Json& a) -> Result<Json> {
         // Goes through the same shared renderer as RenderMarkdown and GetStyleCSS.
         auto doc = browse::BrowseRender(sharedRenderer(), str(a, 0), str(a, 1), str(a, 2));
         if (!doc) return std::unexpected(doc.error());
         return doc->toJson();
       }},
      {"BrowseSearch",
       {{"root", A::string}, {"query", A::string}},
       [](App&, const Json& a) -> Result<Json> {
         auto results = browse::BrowseSearch(str(a, 0), str(a, 1));
         if (!results) return std::unexpected(results.error());
         return browse::toJson(*results);
       }},
      {"BrowseSource",
       {{"root", A::string}, {"path", A::string}},
       [](App&, const Json& a) -> Result<Json> {
         auto src = browse::BrowseSource(str(a, 0), str(a, 1));
         if (!src) return std::unexpected(src.error());
         // An optional sits inside the Result: an absent source answers null, not an error.
         return *src ? (*src)->toJson() : Json(nullptr);
       }},
      {"BrowseTree",
       {{"root", A::string}},
       [](App&, const Json& a) -> Result<Json> {
         log::debug("Request: BrowseTree", {{"root", str(a, 0)}});
         auto root = browse::NewRoot(str(a, 0));
         if (!root) return std::unexpected(root.error());
         // Scans the whole tree from the root's folder in one call.
         auto tree = root->scanDir(root->dir());
         if (!tree) return std::unexpected(tree.error());
         return browse::toJson(*tree);
       }},
      {"CheckExternalURL",
       {{"address", A::string}},
       [](App&, const Json& a) -> Result<Json> { return Json(http::checkReachable(str(a, 0))); }},
      {"ChooseDocumentRoot",
       {},
       [](App& app, const Json&) { return value(app.ChooseDocumentRoot()); }},
      {"CloseApp",
       {},
       [](App& app, const Json&) {
         app.CloseApp();
         return none();
       }},
      {"ExportHTML",
       {{"html", A::string}, {"css", A::string}, {"source", A::string}},
       [](App& app, const Json& a) {
         // The third argument is the source document, used here only to propose a file name ending
         // in .html.
         return value(render::ExportHTML(app.shell(), str(a, 0), str(a, 1),
                                         znx::SuggestFileName(str(a, 2), ".html", true)));
       }},
      {"ExportPDF",
       {{"content", A::string}, {"docPath", A::string}, {"watermark", A::string}},
       [](App& app, const Json& a) -> Result<Json> {
         return toJson(app.ExportPDF(str(a, 0), str(a, 1), str(a, 2)));
       }},
      {"GetDocumentRoot",
       {},
       [](App& app, const Json&) { return value(Result<std::string>(app.GetDocumentRoot())); }},
      // Files changed by other programs, and the journal of unsaved tabs.
      {"FileChangedOnDisk",
       {{"path", A::string}},
       [](App& app, const Json& a) -> Result<Json> { return Json(app.FileChangedOnDisk(str(a, 0))); }},
      {"ForgetFile",
       {{"path", A::string}},
       [](App& app, const Json& a) {
         app.ForgetFile(str(a, 0));
         return none();
       }},
      {"ReloadFile",
       {{"path", A::string}},
       [](App& app, const Json& a) { return value(app.ReloadFile(str(a, 0))); }},
      {"RecoveryDiscard",
       {{"tab", A::string}},
       [](App& app, const Json& a) { return status(app.RecoveryDiscard(str(a, 0))); }},
      {"RecoveryDrop",
       {{"id", A::string}},
       [](App& app, const Json& a) { return status(app.RecoveryDrop(str(a, 0))); }},
      {"RecoveryList", {}, [](App& app, const Json&) { return app.RecoveryList(); }},
      {"RecoveryWrite",
       {{"tab", A::string}, {"path", A::string}, {"title", A::string}, {"content", A::string}},
       [](App& app, const Json& a) {
         return status(app.RecoveryWrite(str(a, 0), str(a, 1), str(a, 2), str(a, 3)));
       }},
      {"RecoveryWriteText",
       {{"tab", A::string}, {"path", A::string}, {"title", A::string}, {"key", A::string}},
       [](App& app, const Json& a) {
         // Like RecoveryWrite, but the fourth argument is a key, as in AnalyzeText, rather than
         // the content itself.
         return status(app.RecoveryWriteText(str(a, 0), str(a, 1), str(a, 2), str(a, 3)));
       }},
      {"TextPut",
       {{"key", A::string}, {"revision", A::integer}, {"content", A::string}},
       [](App& app, const Json& a) {
         // Stores the whole text under the key with its revision; the answer is null.
         app.pageTexts().put(str(a, 0), a.at(1).get<std::int64_t>(), str(a, 2));
         return none();
       }},
      {"TextEdit",
       {{"key", A::string},
        {"base", A::integer},
        {"revision", A::integer},
        {"from", A::integer},
        {"to", A::integer},
        {"insert", A::string}},
       [](App& app, const Json& a) -> Result<Json> {
         // base, revision, from and to are read as 64-bit integers, and fits accepts only JSON
         // integers, so 1.0 from the page is refused before this point. Whatever edit returns is
         // converted to JSON as the answer.
         return Json(app.pageTexts().edit(str(a, 0), a.at(1).get<std::int64_t>(), a.at(2).get<std::int64_t>(),
                                          a.at(3).get<std::int64_t>(), a.at(4).get<std::int64_t>(), str(a, 5)));
       }},
      {"TextDrop",
       {{"key", A::string}},
       [](App& app, const Json& a) {
         app.pageTexts().drop(str(a, 0));
         return none();
       }},
      {"GetFileTitle",
       {{"path", A::string}},
       [](App& app, const Json& a) {
         // GetFileTitle gives a plain string, wrapped in a Result so value can convert it.
         return value(Result<std::string>(app.GetFileTitle(str(a, 0))));
       }},
      {"GetInitialContent",
       {},
       [](App& app, const Json&) -> Result<Json> {
         auto r = app.GetInitialContent();
         // No initial content answers null instead of an error.
         return r ? toJson(*r) : Json(nullptr);
       }},
      {"GetPDFPreviewNoImages",
       {},
       [](App& app, const Json&) -> Result<Json> { return Json(app.GetPDFPreviewNoImages()); }},
      {"GetPDFWatermark",
       {},
       [](App& app, const Json&) -> Result<Json> { return Json(app.GetPDFWatermark()); }},
      {"GetParentDir",
       {{"path", A::string}},
       [](App& app, const Json& a) -> Result<Json> { return Json(app.GetParentDir(str(a, 0))); }},
      // Everything the page shows from the start, in one answer: a call
      // less to wait for per item before the first tab is drawn.
      {"GetStartup",
       {},
       [](App& app, const Json&) -> Result<Json> {
         // initial starts as null so the key is always present; it is filled in only when there is
         // initial content.
         Json out{{"version", app.GetVersion()},
                  {"initial", nullptr},
                  {"pdfWatermark", app.GetPDFWatermark()},
                  {"pdfNoImages", app.GetPDFPreviewNoImages()}};
         if (auto initial = app.GetInitialContent()) {
           out["initial"] = toJson(*initial);
           // The title is added to the converted initial content, so no separate GetFileTitle call
           // is needed for it.
           out["initial"]["title"] = app.GetFileTitle(initial->path);
         }
         return out;
       }},
      {"GetStyleCSS",
       {{"style", A::string}},
       [](App&, const Json& a) -> Result<Json> {
         // A style whose CSS cannot be made is logged and answered with an empty string rather
         // than an error.
         Result<std::string> css = sharedRenderer().GetStyleCSS(str(a, 0));
         if (css) return Json(*css);
         log::error("Failed to get CSS for style", {{"style", str(a, 0)}, {"error", css.error().message}});
         return Json("");
       }},
      {"GetVersion",
       {},
       [](App& app, const Json&) -> Result<Json> { return Json(app.GetVersion()); }},
      {"IsPathAllowed",
       {{"path", A::string}},
       [](App& app, const Json& a) -> Result<Json> { return Json(app.IsPathAllowed(str(a, 0))); }},
      {"IsURLAllowed",
       {{"address", A::string}},
       [](App& app, const Json& a) -> Result<Json> { return Json(app.IsURLAllowed(str(a, 0))); }},
      {"LoadFormValues",
       {},
       [](App& app, const Json&) -> Result<Json> {
         auto r = app.LoadFormValues();
         if (!r) return std::unexpected(r.error());
         // A successful load with nothing stored answers null; otherwise the key-value pairs
         // become a JSON object.
         if (!*r) return Json(nullptr);
         Json out = Json::object();
         for (const auto& [k, v] : **r) out[k] = v;
         return out;
       }},
      {"MenuNewTab",
       {},
       [](App& app, const Json&) {
         app.MenuNewTab();
         return none();
       }},
      {"MenuOpenFile",
       {},
       [](App& app, const Json&) {
         app.MenuOpenFile();
         return none();
       }},
      {"MenuSaveAsFile",
       {},
       [](App& app, const Json&) {
         app.MenuSaveAsFile();
         return none();
       }},
      {"MenuSaveFile",
       {},
       [](App& app, const Json&) {
         app.MenuSaveFile();
         return none();
       }},
      {"OpenBrowseWindow",
       {{"root", A::string}, {"path", A::string}},
       [](App& app, const Json& a) {
         app.OpenBrowseWindow(str(a, 0), str(a, 1));
         return none();
       }},
      {"OpenDocumentRoot",
       {},
       [](App& app, const Json&) {
         app.OpenDocumentRoot();
         return none();
       }},
      {"OpenFile",
       {},
       [](App& app, const Json&) -> Result<Json> {
         auto r = app.OpenFile();
         if (!r) return std::unexpected(r.error());
         return toJson(*r);
       }},
      {"OpenTemplatesFolder",
       {},
       [](App& app, const Json&) { return status(app.OpenTemplatesFolder()); }},
      {"PreviewPDF",
       {{"content", A::string}, {"docPath", A::string}},
       [](App& app, const Json& a) -> Result<Json> { return toJson(app.PreviewPDF(str(a, 0), str(a, 1))); }},
      {"PrintPDF",
       {{"content", A::string}, {"docPath", A::string}, {"watermark", A::string}},
       [](App& app, const Json& a) -> Result<Json> {
         return toJson(app.PrintPDF(str(a, 0), str(a, 1), str(a, 2)));
       }},
      {"ReadFile",
       {{"path", A::string}},
       [](App& app, const Json& a) { return value(app.ReadFile(str(a, 0))); }},
      {"RenderMarkdown",
       {{"content", A::string}, {"theme", A::string}},
       [](App&, const Json& a) -> Result<Json> {
         log::debug("Request: RenderMarkdown", {{"theme", str(a, 1)}});
         Result<std::string> html = sharedRenderer().Render(str(a, 0), str(a, 1));
         if (html) return Json(*html);
         log::error("Failed to render markdown", {{"error", html.error().message}});
         // A rendering failure is logged and answered as an HTML paragraph carrying the message,
         // not as an error, so the preview shows it in place of the document.
         return Json("<p>Error rendering markdown: " + html.error().message + "</p>");
       }},
      {"RenderZNXTemplate",
       {{"templateId", A::string}, {"values", A::object}},
       [](App& app, const Json& a) -> Result<Json> {
         // values may be null, as fits allows for objects, and is passed on as it is.
         return app.RenderZNXTemplate(str(a, 0), a.at(1)).toJson();
       }},
      {"ResolveRelativePath",
       {{"base", A::string}, {"path", A::string}},
       [](App& app, const Json& a) -> Result<Json> {
         return Json(app.ResolveRelativePath(str(a, 0), str(a, 1)));
       }},
      {"SaveFile",
       {{"path", A::string}, {"content", A::string}},
       [](App& app, const Json& a) { return value(app.SaveFile(str(a, 0), str(a, 1))); }},
      {"SaveFileAs",
       {{"path", A::string}, {"content", A::string}},
       [](App& app, const Json& a) { return value(app.SaveFileAs(str(a, 0), str(a, 1))); }},
      {"SaveFilledForm",
       {{"content", A::string},
        {"formRef", A::object},
        {"filledBy", A::string},
        {"path", A::string}},
       [](App& app, const Json& a) -> Result<Json> {
         // formRef goes through FormRef::fromJson, which also receives null when the page leaves
         // it out.
         auto r = app.SaveFilledForm(str(a, 0), znx::FormRef::fromJson(a.at(1)), str(a, 2), str(a, 3));
         if (!r) return std::unexpected(r.error());
         // A save that yields nothing answers null.
         return *r ? toJson(**r) : Json(nullptr);
       }},
      {"SetInitialFile",
       {{"path", A::string}},
       [](App& app, const Json& a) {
         app.SetInitialFile(str(a, 0));
         return none();
       }},
      {"SetPDFPreviewNoImages",
       {{"flag", A::boolean}},
       [](App& app, const Json& a) { return status(app.SetPDFPreviewNoImages(flag(a, 0))); }},
      {"SetPDFWatermark",
       {{"text", A::string}},
       [](App& app, const Json& a) { return status(app.SetPDFWatermark(str(a, 0))); }},
      {"SetUnsavedChanges",
       {{"flag", A::boolean}},
       [](App& app, const Json& a) {
         app.SetUnsavedChanges(flag(a, 0));
         return none();
       }},
      {"SetWindowTitle",
       {{"text", A::string}},
       [](App& app, const Json& a) {
         app.SetWindowTitle(str(a, 0));
         return none();
       }},
      {"SuggestZNXRefNo",
       {{"prefix", A::string}, {"area", A::string}, {"docPath", A::string}},
       [](App& app, const Json& a) -> Result<Json> {
         return Json(app.SuggestZNXRefNo(str(a, 0), str(a, 1), str(a, 2)));
       }},
      {"TemplatesFolder",
       {},
       [](App& app, const Json&) -> Result<Json> { return Json(app.TemplatesFolder()); }},
      {"UpdateMenu",
       {{"labels", A::object}},
       [](App& app, const Json& a) {
         // The labels object is handed over unchanged, null included.
         app.UpdateMenu(a.at(0));
         return none();
       }},
      {"ZNXDocVersion",
       {},
       [](App& app, const Json&) -> Result<Json> { return Json(app.ZNXDocVersion()); }},
      {"ZNXFieldAt",
       {{"content", A::string}, {"line", A::integer}, {"column", A::integer}},
       [](App&, const Json& a) -> Result<Json> {
         return znx::FieldAt(str(a, 0), a.at(1).get<std::int64_t>(), a.at(2).get<std::int64_t>())
             .toJson();
       }},
      {"ZNXFillForm",
       {{"content", A::string}, {"values", A::object}},
       [](App&, const Json& a) -> Result<Json> {
         std::map<std::string, std::string> values;
         // Only string values are copied; values of other types are dropped, not refused.
         for (const auto& [k, v] : a.at(1).items())
           if (v.is_string()) values[k] = v.get<std::string>();
         return Json(znx::FillFields(str(a, 0), values).text);
       }},
      {"ZNXFitTable",
       {{"content", A::string}, {"line", A::integer}, {"mode", A::string}},
       [](App&, const Json& a) -> Result<Json> {
         auto r = znx::FitTableColumns(str(a, 0), a.at(1).get<std::int64_t>(), str(a, 2));
         // An empty string answers a table that was not fitted, so the page can tell nothing
         // changed.
         return Json(r.fitted ? r.text : std::string());
       }},
      {"ZNXFormRefOf",
       {{"content", A::string}},
       [](App&, const Json& a) -> Result<Json> { return znx::FormRefOf(str(a, 0)).toJson(); }},
      {"ZNXFormSchema",
       {{"content", A::string}},
       [](App&, const Json& a) -> Result<Json> { return znx::toJson(znx::FormSchema(str(a, 0))); }},
      {"ZNXFormatField",
       {{"spec", A::object}},
       [](App&, const Json& a) -> Result<Json> {
         auto r = znx::FormatField(znx::FieldSpec::fromJson(a.at(0)));
         // Success and failure both answer a FormatFieldResult: the formatted text with an empty
         // message, or an empty text with the error's message.
         return toJson(r ? FormatFieldResult{*r, ""} : FormatFieldResult{"", r.error().message});
       }},
      {"ZNXIsFormRecord",
       {{"content", A::string}},
       [](App&, const Json& a) -> Result<Json> { return Json(znx::IsFormRecord(str(a, 0))); }},
      {"ZNXMoveHeader",
       {{"content", A::string}},
       [](App&, const Json& a) -> Result<Json> {
         auto r = znx::MoveHeaderToFrontMatter(str(a, 0));
         // An empty string answers content whose header was not moved.
         return Json(r.changed ? r.text : std::string());
       }},
      {"ZNXRemoveSignature",
       {{"content", A::string}},
       [](App&, const Json& a) -> Result<Json> { return Json(znx::RemoveSignature(str(a, 0))); }},
      {"ZNXSignatureState",
       {{"content", A::string}},
       [](App&, const Json& a) -> Result<Json> { return znx::CheckSignature(str(a, 0)).toJson(); }},
      {"ZNXTemplates",
       {},
       [](App& app, const Json&) -> Result<Json> { return znx::toJson(app.ZNXTemplates()); }},
  };
}

std::vector<Operation> build() {
  std::vector<Operation> ops;
  for (auto& e : entries()) {
    // An entry without a handler still becomes an operation, one that always fails with a
    // not-implemented message, so it is still listed.
    Handler h = e.handler ? std::move(e.handler) : notYet(e.name);
    // The id hashes the qualified name, e.g. "main.App.GetVersion" for GetVersion, so lookup by id
    // matches the names the page uses.
    ops.push_back(Operation{e.name, fnv1a32("main.App." + std::string(e.name)), std::move(e.args),
                            std::move(h)});
  }
  return ops;
}

const std::vector<Operation>& table() {
  // Built once on first use and never changed afterwards, so the pointers findOperation returns
  // stay valid for the program's life.
  static const std::vector<Operation> ops = build();
  return ops;
}

// object and array also accept null; string, boolean and integer do not, and integer refuses
// floating-point numbers even without a fraction.
bool fits(const Json& v, ArgType t) {
  switch (t) {
    case A::string:
      return v.is_string();
    case A::boolean:
      return v.is_boolean();
    case A::integer:
      return v.is_number_integer();
    // Maps and lists travel as null when absent.
    case A::object:
      return v.is_object() || v.is_null();
    case A::array:
      return v.is_array() || v.is_null();
  }
  // Reached only for a value outside the enumerators.
  return false;
}

}  // namespace

// The type names shown in argument errors and in describeOperations.
std::string_view name(ArgType t) {
  switch (t) {
    case A::string:
      return "string";
    case A::boolean:
      return "boolean";
    case A::integer:
      return "integer";
    case A::object:
      return "object";
    case A::array:
      return "array";
  }
  return "?";
}

std::uint32_t fnv1a32(std::string_view bytes) {
  // Xors in each byte, then multiplies, with 32-bit unsigned wraparound; the empty string yields
  // the starting value.
  std::uint32_t h = 2166136261u;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// A view over the static table, valid for as long as the program runs.
std::span<const Operation> operations() { return table(); }

// Linear search in table order; the first match wins.
const Operation* findOperation(std::string_view name) {
  for (const auto& op : table())
    if (op.name == name) return &op;
  return nullptr;
}

// Also in table order; the first operation whose id matches wins.
const Operation* findOperation(std::uint32_t id) {
  for (const auto& op : table())
    if (op.id == id) return &op;
  return nullptr;
}

// Returns a message for the first problem found, or nullopt when the call may go ahead: the
// arguments must be an array of exactly the declared length, each fitting its type. E.g.
// GetParentDir called with [] gives "GetParentDir takes 1 argument, got 0".
std::optional<std::string> checkArguments(const Operation& op, const Json& args) {
  if (!args.is_array()) return "arguments of " + std::string(op.name) + " must be a JSON array";
  if (args.size() != op.args.size())
    return std::string(op.name) + " takes " + std::to_string(op.args.size()) + " argument" +
           (op.args.size() == 1 ? "" : "s") + ", got " + std::to_string(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    // Positions count from 1 and carry the declared name, e.g. "argument 2 (revision) of TextPut
    // must be integer, got string".
    if (!fits(args[i], op.args[i].type))
      return "argument " + std::to_string(i + 1) + " (" + std::string(op.args[i].name) + ") of " +
             std::string(op.name) + " must be " + std::string(name(op.args[i].type)) + ", got " +
             args[i].type_name();
  }
  return std::nullopt;
}

// Lists each operation as name, id and its ordered arguments with type names, in table order; the
// handlers are not included.
Json describeOperations() {
  Json out = Json::array();
  for (const auto& op : table()) {
    Json args = Json::array();
    for (const auto& a : op.args) args.push_back(Json{{"name", a.name}, {"type", name(a.type)}});
    out.push_back(Json{{"name", op.name}, {"id", op.id}, {"args", std::move(args)}});
  }
  return out;
}

}  // namespace tarnwick::app
