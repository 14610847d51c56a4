/*
 * Lists every diagnostic code with its severity and German message templates, so callers can show
 * a code without checking a document. The table is a function-local static, so it is built once
 * and the spans and pointers handed out stay valid for the rest of the program. Lookup by code is
 * a linear search over it. Some codes have several templates, one for each situation in which they
 * are reported.
 */
#include "znx/catalogue.h"

#include <algorithm>

#include "znx/diagnostic.h"

namespace tarnwick::znx {

// The checks in analysis.cpp pass their own literal messages to the report rather than reading
// these templates. A message changed there needs the same change here, and a new code reported
// there needs a new entry here. The severities are listed separately too and must match what each
// check reports.
std::span<const DiagnosticRule> DiagnosticRules() {
  static const std::vector<DiagnosticRule> rules = {
      {"header-id-missing", kSeverityWarning,
       {"Kennung fehlt: `doc_id` ins Front Matter schreiben (z. B. `doc_id: SOP-QM-001`); sie "
        "muss sonst beim Hochladen eingegeben werden."}},
      {"header-id-prefix", kSeverityWarning,
       {"Kennung %q: unbekanntes Präfix; erwartet SOP-, VA-, FB- oder INFO-."}},
      {"header-version-missing", kSeverityWarning,
       {"Version fehlt: `version` ins Front Matter schreiben (z. B. `version: \"1.0\"`); sie "
        "muss sonst beim Hochladen eingegeben werden."}},
      {"header-valid-from", kSeverityError,
       {"„Gültig ab“ gehört nicht ins Dokument: Die Freigabe im Vantorix setzt es."}},
      {"header-in-body", kSeverityWarning,
       {"Kennung und Version gehören ins Front Matter (`doc_id`, `version`); die Kopfzeile im "
        "Text ist die alte Form."}},
      {"header-conflict", kSeverityError,
       {"Kennung widerspricht sich: Front Matter `%s`, Kopfzeile `%s`.",
        "Version widerspricht sich: Front Matter `%s`, Kopfzeile `%s`."}},
      {"frontmatter-unclosed", kSeverityWarning,
       {"Front Matter ohne abschließendes `---`: Der Block wird als Text gelesen."}},
      {"frontmatter-yaml", kSeverityError,
       {"Front Matter ist kein gültiges YAML: %s",
        "Front Matter muss aus `schlüssel: wert`-Zeilen bestehen.",
        "`%s` muss ein einzelner Wert sein."}},
      {"frontmatter-server-owned", kSeverityError,
       {"`watermark` gehört nicht ins Dokument: Das Wasserzeichen setzt der Vantorix beim "
        "Drucken nach dem Stand der Fassung, Tarnwick nach seiner Einstellung.",
        "`%s` gehört nicht ins Dokument: Gültigkeit, Prüftermin und Status setzt die Freigabe "
        "im Vantorix."}},
      {"frontmatter-unknown-key", kSeverityError, {"Unbekannter Schlüssel `%s`; erlaubt sind %s."}},
      {"frontmatter-event-kind", kSeverityError,
       {"Unbekannte Ereignisart `%s`; bekannt sind %s."}},
      {"frontmatter-event-kinds", kSeverityError,
       {"`event_kinds` muss eine Liste sein, z. B. `[OUT_OF_RANGE, NO_DATA]`."}},
      {"frontmatter-meta", kSeverityError,
       {"`meta` muss ein Block aus `schlüssel: wert`-Zeilen sein."}},
      {"frontmatter-meta-schema", kSeverityWarning,
       {"Unbekanntes `meta.schema` `%s`; bekannt ist %s."}},
      {"variable-empty", kSeverityWarning,
       {"`{{%s}}` hat keinen Wert: `%s` fehlt im Front Matter."}},
      {"template-placeholder-left", kSeverityError,
       {"Platzhalter `{{%s}}` der Vorlage wurde beim Anlegen nicht ersetzt."}},
      {"unknown-variable", kSeverityError,
       {"Unbekannte Variable `{{%s}}`; erlaubt sind {{doc_id}}, {{version}} und {{title}}."}},
      {"signed", kSeverityInfo,
       {"Dokument ist signiert%s; wer es ändert, macht die Signatur ungültig (neue Fassung)."}},
      {"field-in-heading", kSeverityError,
       {"Formularfelder sind in Überschriften nicht erlaubt (das Inhaltsverzeichnis würde sie "
        "wiederholen)."}},
      {"field-unclosed", kSeverityError, {"`[@` ohne schließendes `]`."}},
      {"field-blank-line", kSeverityError,
       {"Das Feld läuft über eine Leerzeile; erst mit `]` schließen."}},
      {"field-choice", kSeverityError,
       {"Auswahllisten (`[@Ja|Nein]`) gibt es noch nicht; `\\|` schreibt ein `|` im Wert."}},
      {"field-name", kSeverityError,
       {"Feldname %q: nur Buchstaben, Ziffern, `-` und `_` (kein `.`, er trennt Ebenen in "
        "PDF-Feldnamen)."}},
      {"field-preset-too-long", kSeverityError,
       {"Vorgabewert %q ist länger als sein Muster `%s` (%d Zeichen)."}},
      {"field-not-a-field", kSeverityError,
       {"`[@%s]` ist weder eine Linie aus `_` noch ein kurzes Muster wie `[@HH:MM]`."}},
      {"field-duplicate", kSeverityError, {"Feldname `%s` kommt zweimal vor."}},
      {"field-prefill", kSeverityInfo, {"Feld `%s` wird aus einem Ereignis vorausgefüllt."}},
      {"hint-unclosed", kSeverityError,
       {"Hinweis `%s` ohne schließendes `-->`: der Rest des Dokuments verschwindet."}},
      {"pdf-glyph-missing", kSeverityWarning,
       {"„%c“ (U+%04X) fehlt in der Schrift des PDFs und erscheint dort als leeres Kästchen."}},
      {"table-column-narrow", kSeverityWarning,
       {"Spalte %d („%s“) ist im PDF etwa %d Zeichen breit; „%s“ passt nicht hinein.%s",
        "Spalte %d („%s“) ist im PDF etwa %d Zeichen breit; ihr Text bricht auf %d Zeilen "
        "um.%s"}},
  };
  return rules;
}

// Searches the table in order by `code`, so if a code appeared twice the first entry would win.
// The returned pointer points into the static table and never needs freeing.
const DiagnosticRule* FindDiagnosticRule(std::string_view code) {
  auto rules = DiagnosticRules();
  auto it = std::ranges::find(rules, code, &DiagnosticRule::code);
  return it == rules.end() ? nullptr : &*it;
}

}  // namespace tarnwick::znx
