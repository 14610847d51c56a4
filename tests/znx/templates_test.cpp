/*
 * Tests the template system: LoadTemplatesFrom reads the builtin set and description files from
 * folders into TemplateInfo records with problems and warnings. Render checks and normalises
 * answers per field type and yields content, a file name, field errors and diagnostics.
 * WithDocuments fills document-reference options on a copy, and SeedTemplates copies the defaults
 * into a folder once. parseFormValues turns a JSON object into field texts. Later folders override
 * the builtins and earlier folders by id.
 */
#include "znx/templates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/temp_dir.h"
#include "znx/analysis.h"
#include "znx/form_values.h"
#include "znx/refno.h"

namespace tarnwick::znx {
namespace {

// Linear search by id; the pointer is into list and is valid only while that vector lives.
const TemplateInfo* byId(const std::vector<TemplateInfo>& list, std::string_view id) {
  for (const auto& t : list)
    if (t.id == id) return &t;
  return nullptr;
}

// Builds a minimal description JSON with name T and body t.md. extra is spliced in before
// "fields", so it must end with a comma and a space.
std::string description(std::string_view fields, std::string_view extra = "") {
  return std::string(R"({"name": "T", "body": "t.md", )") + std::string(extra) + R"("fields": )" +
         std::string(fields) + "}";
}

// The builtins come in a fixed order, and each must load without problems or warnings. Each must
// also render suitable answers without field errors or error diagnostics. Rendered content of a
// znx template must be recognised by Detect.
TEST(BuiltinTemplates, AllNineLoadCleanAndRenderWithoutErrors) {
  auto list = LoadTemplatesFrom(true, {});
  std::vector<std::string> ids;
  for (const auto& t : list) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"form", "formbeispiel", "info", "sop", "va", "protokoll",
                                           "changelog", "leer", "readme"}));
  for (const auto& t : list) {
    SCOPED_TRACE(t.id);
    EXPECT_EQ(t.source, "builtin");
    EXPECT_TRUE(t.problems.empty()) << t.problems.front();
    EXPECT_TRUE(t.warnings.empty());
    EXPECT_FALSE(t.description.empty());
    if (t.category == "znx") {
      EXPECT_TRUE(t.bodyText.starts_with("# {{title}}\n"));
    }

    // Default answers, a title, an area and a suggested number.
    Json answers = Json::object();
    // Order matters: required fields are filled with a fallback only when neither a default, a
    // suggested number nor a date has already set them.
    for (const auto& in : t.fields) {
      if (!in.defaultValue.empty()) answers[in.field.id] = in.defaultValue;
      if (in.field.type == "refno") answers[in.field.id] = SuggestRefNo(in.field.prefix, "QM", {});
      if (in.field.type == "date") answers[in.field.id] = "1.2.2025";
      if (in.field.required && !answers.contains(in.field.id)) answers[in.field.id] = "Reinigung";
    }
    answers["bereich"] = "QM";
    RenderResult r = t.Render(answers);
    EXPECT_TRUE(r.fieldErrors.empty()) << r.toJson().dump();
    EXPECT_FALSE(r.content.empty());
    EXPECT_FALSE(r.fileName.empty());
    for (const auto& d : r.diagnostics) EXPECT_NE(d.severity, "error") << d.code << ": " << d.message;
    if (t.category == "znx") {
      EXPECT_TRUE(Detect(r.content));
    }
  }
}

TEST(BuiltinTemplates, TemplateFieldNamesAreTheListedSet) {
  const std::set<std::string> expected = {"anlass", "bereich", "datum",   "description", "doc_id",
                                          "event_kinds", "kennung", "kurz", "lizenz", "name", "ort",
                                          "teilnehmende", "thema", "titel", "title", "uhrzeit", "version"};
  // Seeded with names the templates use as fields without listing them, so together with every
  // builtin field id the union must equal the expected set. isTemplateFieldName is case-sensitive.
  std::set<std::string> derived = {"kennung", "titel", "anlass", "bereich"};
  for (const auto& t : LoadTemplatesFrom(true, {}))
    for (const auto& in : t.fields) derived.insert(in.field.id);
  EXPECT_EQ(derived, expected);
  for (const auto& name : expected) EXPECT_TRUE(isTemplateFieldName(name)) << name;
  EXPECT_FALSE(isTemplateFieldName("vorfall"));
  EXPECT_FALSE(isTemplateFieldName("Titel"));
}

TEST(RenderTemplate, SopFromTheAnswers) {
  auto list = LoadTemplatesFrom(true, {});
  const TemplateInfo* sop = byId(list, "sop");
  ASSERT_NE(sop, nullptr);
  // doc_id is upper-cased, version is double-quoted, and event_kinds defaults to an empty list.
  // The body's {{title}} placeholder stays literal for the document itself. The file name is
  // doc_id plus ".md".
  RenderResult r = sop->Render(
      {{"title", "Lagerung"}, {"bereich", "QM"}, {"doc_id", "sop-qm-001"}, {"version", "1.0"}});
  ASSERT_TRUE(r.fieldErrors.empty()) << r.toJson().dump();
  EXPECT_TRUE(r.content.starts_with(
      "---\ndoc_id: SOP-QM-001\nversion: \"1.0\"\ntitle: Lagerung\nevent_kinds: []\n---\n# {{title}}\n"))
      << r.content;
  EXPECT_EQ(r.fileName, "SOP-QM-001.md");

  // A blank title counts as missing and a wrong prefix is rejected. With any field error there is
  // no content and the diagnostics array is empty.
  RenderResult missing = sop->Render({{"title", "  "}, {"doc_id", "FB-QM-001"}});
  EXPECT_EQ(missing.fieldErrors.at("title"), "Pflichtfeld");
  EXPECT_EQ(missing.fieldErrors.at("doc_id"), "Kennung als SOP-BEREICH-NUMMER, z. B. SOP-QM-001");
  EXPECT_EQ(missing.content, "");
  EXPECT_EQ(missing.toJson()["diagnostics"], Json::array());

  // A comma-separated string fills a multiselect as a YAML flow list. An unknown option is
  // rejected with its value quoted, and an array for a single-value field is refused.
  RenderResult kinds = sop->Render({{"title", "T"},
                                    {"doc_id", "SOP-QM-002"},
                                    {"version", "1"},
                                    {"event_kinds", "OUT_OF_RANGE, NO_DATA"}});
  EXPECT_NE(kinds.content.find("event_kinds: [OUT_OF_RANGE, NO_DATA]\n"), std::string::npos);
  RenderResult foo = sop->Render({{"title", "T"}, {"doc_id", "SOP-QM-002"}, {"version", "1"}, {"event_kinds", "FOO"}});
  EXPECT_EQ(foo.fieldErrors.at("event_kinds"), "\"FOO\" ist kein Wert aus der Liste");
  RenderResult list2 = sop->Render({{"title", Json::array({"a", "b"})}, {"doc_id", "SOP-QM-002"}, {"version", "1"}});
  EXPECT_EQ(list2.fieldErrors.at("title"), "nur ein Wert erlaubt");
}

TEST(RenderTemplate, AnswersAreCheckedAndNormalised) {
  test::TempDir dir;
  // The body prints the value raw, through the yaml filter and through the list filter, so each
  // case pins all three renderings on one line.
  dir.write("t.md", "{{v}}|{{v|yaml}}|{{v|list}}\n");
  struct Case {
    const char* field;
    Json answer;
    const char* content;  // the first line of the content, or nullptr
    const char* error;    // the field's message, or nullptr
  };
  // Dates get two-digit day and month, or ISO order with the JJJJ-MM-TT format, and impossible
  // dates are rejected. hour acts as time and 24:00 is rejected. Numbers accept a decimal comma
  // and check step, min and max, with a missing bound shown as an ellipsis. A number answer prints
  // in full. Text collapses whitespace runs and newlines to one space. Values YAML would read as
  // another type get quoted.
  const Case cases[] = {
      {R"({"id":"v","label":"V","type":"date"})", "1.2.2025", "01.02.2025|01.02.2025|[01.02.2025]", nullptr},
      {R"({"id":"v","label":"V","type":"date","format":"JJJJ-MM-TT"})", "1.2.2025",
       "2025-02-01|\"2025-02-01\"|[\"2025-02-01\"]", nullptr},
      {R"({"id":"v","label":"V","type":"date"})", "2025-02-30", nullptr, "Datum als TT.MM.JJJJ"},
      {R"({"id":"v","label":"V","type":"time"})", "7:05", "07:05|\"07:05\"|[\"07:05\"]", nullptr},
      {R"({"id":"v","label":"V","type":"hour"})", "24:00", nullptr, "Uhrzeit als HH:MM"},
      {R"({"id":"v","label":"V","type":"number","min":0,"max":10,"step":0.5})", "2,5", "2,5|'2,5'|['2,5']", nullptr},
      {R"({"id":"v","label":"V","type":"number","min":0,"max":10,"step":0.5})", "2,3", nullptr, "nur in Schritten von 0.5"},
      {R"({"id":"v","label":"V","type":"number","min":0,"max":10,"step":0.5})", "11", nullptr, "außerhalb von 0 bis 10"},
      {R"({"id":"v","label":"V","type":"number","max":10})", "11", nullptr, "außerhalb von … bis 10"},
      {R"({"id":"v","label":"V","type":"number"})", "zwei", nullptr, "keine Zahl"},
      {R"({"id":"v","label":"V","type":"number"})", 1000000, "1000000|\"1000000\"|[\"1000000\"]", nullptr},
      {R"({"id":"v","label":"V","type":"refno","prefix":"FB"})", "SOP-QM-001", nullptr,
       "Kennung als FB-BEREICH-NUMMER, z. B. FB-QM-001"},
      {R"({"id":"v","label":"V","type":"select","options":["a","b"]})", "c", nullptr, "kein Wert aus der Liste"},
      {R"({"id":"v","label":"V","type":"text","required":true})", " \t ", nullptr, "Pflichtfeld"},
      {R"({"id":"v","label":"V","type":"text"})", "true", "true|\"true\"|[\"true\"]", nullptr},
      {R"({"id":"v","label":"V","type":"text"})", "a  b\nc", "a b c|a b c|[a b c]", nullptr},
      {R"({"id":"v","label":"V","type":"multiselect","options":"event_kinds"})", Json::array(), "|\"\"|[]", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " <- " + c.answer.dump());
    // Each case overwrites t.json in the same folder, so exactly one template loads per case.
    dir.write("t.json", description(std::string("[") + c.field + "]"));
    auto list = LoadTemplatesFrom(false, {dir.path()});
    ASSERT_EQ(list.size(), 1u);
    ASSERT_TRUE(list[0].problems.empty()) << list[0].problems.front();
    RenderResult r = list[0].Render({{"v", c.answer}});
    if (c.error) {
      EXPECT_EQ(r.fieldErrors["v"], c.error);
      EXPECT_EQ(r.content, "");
    } else {
      EXPECT_TRUE(r.fieldErrors.empty()) << r.toJson().dump();
      EXPECT_EQ(r.content, std::string(c.content) + "\n");
    }
  }
}

TEST(RenderTemplate, FileNamesFrontMatterAndRefusals) {
  auto builtin = LoadTemplatesFrom(true, {});
  // The minutes file name is the ISO date plus the topic, with the slash replaced by an
  // underscore.
  RenderResult minutes = byId(builtin, "protokoll")->Render({{"thema", "a/b"}, {"datum", "1.2.2025"}});
  EXPECT_EQ(minutes.fileName, "2025-02-01 a_b.md");

  test::TempDir dir;
  dir.write("t.md", "---\nkeep: 1\n---\nBody\n");
  dir.write("t.json", description(R"([{"id":"name","label":"N","type":"text","target":"frontmatter"}])",
                                  R"("file": "{{name}}", )"));
  dir.write("u.md", "x");
  dir.write("u.json", R"({"name": "U", "body": "u.md", "file": "x.MD", "category": "other", "fields": []})");
  auto list = LoadTemplatesFrom(false, {dir.path()});
  const TemplateInfo* t = byId(list, "t");
  RenderResult r = t->Render({{"name", "notes"}});
  // A front-matter field is inserted at the top of the body's existing block. The file pattern
  // {{name}} gets ".md" appended.
  EXPECT_EQ(r.content, "---\nname: notes\nkeep: 1\n---\nBody\n");
  EXPECT_EQ(r.fileName, "notes.md");
  // An invalid category makes Render refuse with a message under the empty key and no content.
  RenderResult broken = byId(list, "u")->Render(Json::object());
  EXPECT_EQ(broken.fieldErrors.at(""), "Vorlage fehlerhaft: „category“ ist „znx“ oder „general“");
  EXPECT_EQ(broken.content, "");
}

TEST(LoadTemplates, WhichFilesCountAndWhatIsWrongWithThem) {
  test::TempDir dir;
  const std::string ok = description("[]");
  // Only lower-case ".json" files directly in the folder count. A schema file, a hidden file,
  // upper case, other extensions and a directory named like a description are all skipped. The id
  // is the file stem, source is the folder and the category defaults to general.
  dir.write("t.md", "x");
  for (const char* name : {"a.json", "a.schema.json", ".hidden.json", "A.JSON", "notes.txt"})
    dir.write(name, ok);
  std::filesystem::create_directory(dir / "x.json");
  auto list = LoadTemplatesFrom(false, {dir.path()});
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, "a");
  EXPECT_EQ(list[0].source, dir.path());
  EXPECT_EQ(list[0].category, "general");

  struct Case {
    std::string json;
    std::vector<std::string> problems;
  };
  // Schema errors are prefixed with the file name. Other problems come in field order, with
  // several per field possible. A category of general accepts any field name, while znx limits
  // front-matter targets to a fixed key list. Unknown placeholders and filters in the file pattern
  // are reported too.
  const Case cases[] = {
      {R"({"name": "T", "body": "t.md", "titel": "x"})",
       {"p.json: kein gültiges Vorlagen-Schema: unbekannter Schlüssel \"titel\""}},
      {R"({"name": 3, "body": "t.md"})", {"p.json: kein gültiges Vorlagen-Schema: \"name\" ist kein Text"}},
      {"[1]", {"p.json: kein gültiges Vorlagen-Schema: die Datei enthält kein JSON-Objekt"}},
      {R"({"name": " ", "body": ""})",
       {"„name“ fehlt", "„body“ fehlt (Markdown-Datei mit dem Dokumenttext)"}},
      {R"({"name": "T", "body": "missing.md"})", {"Text \"missing.md\" nicht gefunden"}},
      {description(R"([{"id":"Titel","label":"T","type":"text"}])"),
       {"Feld 1 (Titel): „id“ nur Kleinbuchstaben, Ziffern und _ , beginnend mit einem Buchstaben"}},
      {description(R"([{"id":"a","label":"A","type":"text"},{"id":"a","label":"","type":"color"}])"),
       {"Feld 2 (a): „id“ kommt zweimal vor",
        "Feld 2 (a): unbekannter Typ \"color\"; bekannt: text, multiline, number, date, time, select, "
        "multiselect, refno, docref",
        "Feld 2 (a): „label“ fehlt"}},
      {description(R"([{"id":"a","label":"A","type":"select","options":"colours"}])"),
       {"Feld 1 (a): „options“ fehlt (Liste oder Name einer gemeinsamen Liste wie „event_kinds“)"}},
      {description(R"([{"id":"doc_id","label":"A","type":"refno","area":"zone","target":"x"}])"),
       {"Feld 1 (doc_id): „prefix“ fehlt (z. B. „FB“)", "Feld 1 (doc_id): „target“ ist „frontmatter“ oder fehlt",
        "Feld doc_id: braucht „target“: „frontmatter“, denn {{doc_id}} ist eine Variable des Dokuments",
        "Feld doc_id: „area“ verweist auf unbekanntes Feld \"zone\""}},
      {description(R"([{"id":"version","label":"V","type":"text"}])", R"("category": "general", )"), {}},
      {description(R"([{"id":"d","label":"D","type":"date","format":"MM/TT"},{"id":"x","label":"X","type":"text","target":"frontmatter"}])",
                   R"("category": "znx", )"),
       {"Feld 1 (d): „format“ ist TT.MM.JJJJ oder JJJJ-MM-TT",
        "Feld x: kein erlaubter Front-Matter-Schlüssel (erlaubt: doc_id, version, title, description, "
        "event_kinds, meta)"}},
      {description(R"([{"id":"a","label":"A","type":"text"}])", R"("file": "{{b|up}}", )"),
       {"Platzhalter {{b}} hat kein Feld", "Platzhalter {{b|up}}: Filter ist yaml, list oder ref"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    test::TempDir one;
    one.write("t.md", "x\n");
    one.write("p.json", c.json);
    auto loaded = LoadTemplatesFrom(false, {one.path()});
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].problems, c.problems);
    // When the schema itself fails, the name falls back to the file stem and the category stays
    // empty.
    if (!c.problems.empty() && c.problems[0].find("Schema") != std::string::npos) {
      EXPECT_EQ(loaded[0].name, "p");
      EXPECT_EQ(loaded[0].category, "");
    }
  }
}

TEST(LoadTemplates, FieldsAsThePageSeesThem) {
  test::TempDir dir;
  dir.write("t.md", "{{title|yaml}}");
  dir.write("t.json",
            description(R"([{"id":"a","label":"A","type":"hour","default":[1, 2]},)"
                        R"({"id":"b","label":"B","type":"select","options":"event_kinds","default":2.50},)"
                        R"({"id":"c","label":"C","type":"number","default":1000000,"min":0},)"
                        R"({"id":"r","label":"R","type":"docref","prefix":"fb"},)"
                        R"({"id":"title","label":"T","type":"text","target":"frontmatter"}])",
                        R"("category": "znx", )"));
  auto list = LoadTemplatesFrom(false, {dir.path()});
  ASSERT_EQ(list.size(), 1u);
  const TemplateInfo& t = list[0];
  EXPECT_TRUE(t.problems.empty()) << t.problems.front();
  // hour is normalised to time. A list default is joined with commas, 2.50 becomes "2.5", and a
  // shared option list name expands into its entries.
  EXPECT_EQ(t.fields[0].field.type, "time");
  EXPECT_EQ(t.fields[0].defaultValue, "1,2");
  EXPECT_EQ(t.fields[1].defaultValue, "2.5");
  EXPECT_EQ(t.fields[1].optionList.size(), 6u);
  EXPECT_EQ(t.fields[2].defaultValue, "1000000");
  EXPECT_EQ(t.fields[0].toJson().dump(),
            R"({"id":"a","label":"A","type":"time","default":[1,2],"optionList":[],"optionLabels":[],"defaultValue":"1,2"})");

  // WithDocuments works on a copy. The lower-case prefix still selects FB- ids, entries with an
  // empty id are ignored, and labels read "id · title". titles keeps every given document,
  // including those of other prefixes.
  TemplateInfo with = t.WithDocuments({{"SOP-QM-001", "Reinigung"}, {"FB-QM-002", "Prüfliste"}, {"", "x"}});
  EXPECT_EQ(with.fields[3].optionList, std::vector<std::string>{"FB-QM-002"});
  EXPECT_EQ(with.fields[3].optionLabels, std::vector<std::string>{"FB-QM-002 · Prüfliste"});
  EXPECT_TRUE(t.fields[3].optionList.empty()) << "the original stays as it was";
  EXPECT_EQ(with.titles.at("SOP-QM-001"), "Reinigung");

  // plainTextOf uses short exponent forms for large and tiny numbers, unlike the field default
  // above, which printed 1000000 in full.
  EXPECT_EQ(plainTextOf(Json(1000000)), "1e+06");
  EXPECT_EQ(plainTextOf(Json(0.00001)), "1e-05");
  EXPECT_EQ(plainTextOf(Json(123456.5)), "123456.5");
  EXPECT_EQ(plainTextOf(Json(false)), "false");
}

TEST(LoadTemplates, LaterFoldersWinAndBadFoldersGiveNothing) {
  test::TempDir a, b;
  for (auto* d : {&a, &b}) d->write("t.md", "x");
  a.write("sop.json", description("[]", R"("description": "from a", )"));
  b.write("sop.json", description("[]", R"("description": "from b", )"));
  const std::string file = a.write("plain-file", "x");
  // The empty path, the plain file and the missing folder contribute nothing. The second folder's
  // sop replaces the first and the builtin, so the count stays nine.
  auto list = LoadTemplatesFrom(true, {a.path(), "", b.path(), file, a / "missing"});
  int sops = 0;
  for (const auto& t : list) sops += t.id == "sop";
  EXPECT_EQ(sops, 1);
  EXPECT_EQ(byId(list, "sop")->description, "from b");
  EXPECT_EQ(list.size(), 9u);
}

TEST(LoadTemplates, AThousandInOneFolder) {
  test::TempDir dir;
  dir.write("t.md", "# {{title}}\n");
  for (int i = 0; i < 1000; ++i)
    dir.write("v" + std::to_string(1000 + i) + ".json", description("[]", R"("category": "znx", )"));
  auto list = LoadTemplatesFrom(true, {dir.path()});
  ASSERT_EQ(list.size(), 1009u);
  std::set<std::string> ids;
  for (const auto& t : list) ids.insert(t.id);
  EXPECT_EQ(ids.size(), 1009u);
  EXPECT_TRUE(ids.contains("v1000") && ids.contains("v1999") && ids.contains("sop"));
  for (const auto& t : list) EXPECT_TRUE(t.problems.empty()) << t.id << ": " << (t.problems.empty() ? "" : t.problems[0]);
}

TEST(SeedTemplates, CopiesOnceAndNeverBringsBackWhatTheUserDeleted) {
  test::TempDir dir;
  const std::string folder = dir / "conf/vorlagen";
  // The first run writes 19 files, ending with LIESMICH.md, and records them as a JSON array
  // ending in a newline. Nine templates then load from the folder alone.
  SeedResult first = SeedTemplates(folder);
  ASSERT_FALSE(first.failure) << first.failure->message;
  EXPECT_EQ(first.written.size(), 19u);
  EXPECT_EQ(first.written.back(), "LIESMICH.md");
  Json record = Json::parse(test::slurp(folder + "/.znx-vorlagen.json"));
  EXPECT_EQ(record.size(), 19u);
  EXPECT_TRUE(test::slurp(folder + "/.znx-vorlagen.json").ends_with("\"\n]\n"));
  EXPECT_EQ(LoadTemplatesFrom(false, {folder}).size(), 9u);

  SeedResult again = SeedTemplates(folder);
  EXPECT_FALSE(again.failure);
  EXPECT_TRUE(again.written.empty());

  // Recorded files the user deleted are not brought back, and edited ones are not overwritten.
  std::filesystem::remove(folder + "/leer.json");
  dir.write("conf/vorlagen/sop.md", "# mine\n");
  EXPECT_TRUE(SeedTemplates(folder).written.empty());
  EXPECT_FALSE(std::filesystem::exists(folder + "/leer.json"));
  EXPECT_EQ(test::slurp(folder + "/sop.md"), "# mine\n");

  // A damaged record: files that exist are still left alone.
  dir.write("conf/vorlagen/.znx-vorlagen.json", "{}");
  // With an unreadable record, only files that are missing are written again, so the deleted one
  // returns but the edited body stays.
  SeedResult damaged = SeedTemplates(folder);
  EXPECT_EQ(damaged.written, std::vector<std::string>{"leer.json"});
  EXPECT_EQ(test::slurp(folder + "/sop.md"), "# mine\n");

  const std::string blocked = dir.write("file", "x");
  // A folder beneath a regular file cannot be created, so seeding reports a failure.
  SeedResult fails = SeedTemplates(blocked + "/vorlagen");
  EXPECT_TRUE(fails.failure);
}

TEST(ParseFormValues, TextsFromAnObject) {
  // Numbers become their text, with 1e21 spelled out in full. true becomes "x", and false and null
  // become empty.
  auto values = parseFormValues(R"({"a": 7, "b": true, "c": false, "d": null, "e": "Text", "f": 0.25, "g": 1e21})");
  ASSERT_TRUE(values) << values.error().message;
  EXPECT_EQ(*values, (std::map<std::string, std::string>{{"a", "7"}, {"b", "x"}, {"c", ""}, {"d", ""},
                                                        {"e", "Text"}, {"f", "0.25"},
                                                        {"g", "1" + std::string(21, '0')}}));
  auto list = parseFormValues("[1]");
  ASSERT_FALSE(list);
  EXPECT_TRUE(list.error().message.starts_with("keine gültige JSON-Datei (erwartet: {\"feldname\": \"Wert\"}): "));
  auto broken = parseFormValues("{");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("keine gültige JSON-Datei"));
  // A nested object is refused, and the message names the field with its quote escaped.
  auto nested = parseFormValues(R"({"ok": 1, "bad\"name": {"x": 1}})");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message, "Feld \"bad\\\"name\": nur Text, Zahl oder true/false");
  // A repeated key yields a single entry rather than an error.
  auto twice = parseFormValues(R"({"a": "1", "a": "2"})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->size(), 1u);
}

}  // namespace
}  // namespace tarnwick::znx
