/*
 * Finds every form field in a document's text in one pass from left to right, skipping fenced code
 * blocks, code spans and escaped characters. The Scanner tracks the current section slug and a
 * counter to name unnamed fields, turns each `[@…]` body into a Field through `classify`, records
 * tooltip and fill-hint comments as hints, and collects errors instead of stopping. Fields and
 * hints are pushed in text order, which `FieldAt` relies on. Its helper finders are built over the
 * whole text at construction and queried by offset afterwards.
 */
#include "znx/fields.h"

#include <array>
#include <deque>
#include <unordered_set>

#include "znx/blocks.h"
#include "znx/field_body.h"
#include "znx/lookahead.h"
#include "znx/text.h"

namespace tarnwick::znx {
namespace {

constexpr std::string_view kInHeading =
    "Formularfelder sind in Überschriften nicht erlaubt (das Inhaltsverzeichnis würde sie "
    "wiederholen).";
constexpr std::string_view kUnclosed = "`[@` ohne schließendes `]`.";
constexpr std::string_view kBlankLine =
    "Das Feld läuft über eine Leerzeile; erst mit `]` schließen.";
constexpr std::string_view kChoice =
    "Auswahllisten (`[@Ja|Nein]`) gibt es noch nicht; `\\|` schreibt ein `|` im Wert.";
constexpr std::string_view kBadName =
    "Feldname %q: nur Buchstaben, Ziffern, `-` und `_` (kein `.`, er trennt Ebenen in "
    "PDF-Feldnamen).";
constexpr std::string_view kDuplicate = "Feldname `%s` kommt zweimal vor.";

constexpr std::string_view kDefaultSection = "feld";

// Bytes the main loop must look at when it is not at the start of a line;
// everything else is passed over in bulk.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  // `[@` and `<!--` are only tested at `[` and `<`, so the bulk skip cannot jump over one.
  for (unsigned char c : {'\\', '`', '<', '[', '\n'}) t[c] = true;
  return t;
}();

// A line after the first that is empty or white space only, or two line
// feeds in a row: the field would swallow a paragraph break.
bool hasBlankLine(std::string_view inner) {
  // `a\n \nb` is caught further down, since its middle line holds only a space.
  if (inner.find("\n\n") != std::string_view::npos) return true;
  for (size_t nl = inner.find('\n'); nl != std::string_view::npos;) {
    size_t next = inner.find('\n', nl + 1);
    if (next == std::string_view::npos) {
      // The last line; a line feed before `]` adds no line.
      std::string_view last = inner.substr(nl + 1);
      return !last.empty() && trimSpace(last).empty();
    }
    if (trimSpace(inner.substr(nl + 1, next - nl - 1)).empty()) return true;
    nl = next;
  }
  return false;
}

bool validName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size();) {
    Rune r = decodeRune(name, i);
    // Letters and digits beyond ASCII pass here; an empty name, as in `[@# x]`, fails.
    if (r.cp != '-' && r.cp != '_' && !isLetter(r.cp) && !isNumber(r.cp)) return false;
    i += r.size;
  }
  return true;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text)
      : text_(text),
        positions_(text),
        backticks_(text),
        commentEnds_(text, "-->"),
        closers_(text) {}

  ScanResult run();

 private:
  std::string_view rest() const { return text_.substr(pos_); }
  void advance(size_t n) { pos_ = std::min(pos_ + n, text_.size()); }
  void lineStartTests();
  void skipFencedBlock(std::string_view fence);
  void skipCodeSpan();
  void comment();
  size_t field();
  void hint(size_t start, size_t end);
  void fail(Position at, std::string_view code, std::string message);

  std::string_view text_;
  size_t pos_ = 0;
  ScanResult out_;
  std::string section_{kDefaultSection};
  // Counts unnamed fields of the current section; reset at each heading.
  int64_t unnamed_ = 0;
  // Set for the whole line of an ATX heading and cleared at the next line's start.
  bool inHeading_ = false;
  // True until the first character of a line that is not white space.
  bool lineStart_ = true;
  // Names of accepted fields: written names are views into the text,
  // generated ones views into `generated_`, whose strings never move.
  std::unordered_set<std::string_view> names_;
  std::deque<std::string> generated_;
  PositionFinder positions_;
  BacktickRuns backticks_;
  NeedleFinder commentEnds_;
  FieldCloser closers_;
};

ScanResult Scanner::run() {
  while (pos_ < text_.size()) {
    // At a space the tests would strip it and see what follows, so they run
    // once, at the first character of the line's indent that is no space.
    if (lineStart_ && text_[pos_] != ' ') {
      std::string_view fence = codeFence(rest());
      if (!fence.empty()) {
        skipFencedBlock(fence);
        lineStart_ = true;
        continue;
      }
      lineStartTests();
    }
    char c = text_[pos_];
    if (c == '\\') {
      advance(1);
      // A backslash hides the whole next character, so `\[@` starts no field.
      if (pos_ < text_.size()) advance(decodeRune(text_, pos_).size);
      lineStart_ = false;
    } else if (c == '`') {
      skipCodeSpan();
      lineStart_ = false;
    } else if (c == '<' && rest().starts_with("<!--")) {
      comment();
      lineStart_ = false;
    } else if (c == '[' && rest().starts_with("[@")) {
      advance(field());
      lineStart_ = false;
    } else if (c == '\n') {
      advance(1);
      lineStart_ = true;
    } else if (lineStart_) {
      Rune r = decodeRune(text_, pos_);
      // Leading white space keeps the line start open, so the line-start tests still get their
      // turn after an indent.
      lineStart_ = isSpace(r.cp);
      advance(r.size);
    } else {
      // Plain text is passed over up to the next byte marked in kSpecial.
      advance(1);
      while (pos_ < text_.size() && !kSpecial[static_cast<unsigned char>(text_[pos_])]) ++pos_;
    }
  }
  return std::move(out_);
}

void Scanner::lineStartTests() {
  inHeading_ = false;
  if (auto heading = atxHeading(rest())) {
    inHeading_ = true;
    section_ = HeadingSlug(*heading);
    // A heading whose slug is empty falls back to `feld`; each heading restarts the unnamed count
    // at 1.
    if (section_.empty()) section_ = kDefaultSection;
    unnamed_ = 0;
  }
}

void Scanner::skipFencedBlock(std::string_view fence) {
  size_t nl = text_.find('\n', pos_);
  // The opening fence line is skipped first, so it cannot close its own block.
  pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
  while (pos_ < text_.size()) {
    nl = text_.find('\n', pos_);
    size_t end = nl == std::string_view::npos ? text_.size() : nl;
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = nl == std::string_view::npos ? text_.size() : nl + 1;
    // Any line whose indent is followed by the fence text closes the block, so a longer run of the
    // same marker closes it too; without such a line the block runs to the end.
    if (trimSpaceLeft(line).starts_with(fence)) break;
  }
}

void Scanner::skipCodeSpan() {
  size_t runEnd = text_.find_first_not_of('`', pos_);
  if (runEnd == std::string_view::npos) runEnd = text_.size();
  size_t n = runEnd - pos_;
  size_t closer = backticks_.closer(runEnd, n);
  // A run of n backticks closes only at the run `backticks_` finds for n; with none, just the
  // opening run is skipped and what follows is scanned as text.
  pos_ = closer == std::string_view::npos ? runEnd : closer + n;
}

void Scanner::comment() {
  size_t close = commentEnds_.find(pos_ + 4);
  // An unclosed comment runs to the end of the text.
  size_t end = close == std::string_view::npos ? text_.size() : close + 3;
  hint(pos_, end);
  pos_ = end;
}

void Scanner::hint(size_t start, size_t end) {
  std::string_view comment = text_.substr(start);
  std::string kind;
  // Only `<!--*` (tooltip) and `<!--!` (fill hint) comments are recorded; other comments are
  // skipped without a trace.
  if (comment.starts_with("<!--*")) {
    kind = "tooltip";
  } else if (comment.starts_with("<!--!")) {
    kind = "fill-hint";
  } else {
    return;
  }
  Position from = positions_.at(start);
  Position to = positions_.at(end);
  out_.hints.push_back(Hint{std::move(kind), from.line, from.col, to.line, to.col,
                            static_cast<int64_t>(start), static_cast<int64_t>(end)});
}

void Scanner::fail(Position at, std::string_view code, std::string message) {
  out_.errors.push_back(FieldError{at.line, at.col, std::string(code), std::move(message)});
}

// Parses the field at pos_ ("[@") and answers how many bytes to skip.
size_t Scanner::field() {
  const size_t start = pos_;
  const Position at = positions_.at(start);
  if (inHeading_) {
    fail(at, "field-in-heading", std::string(kInHeading));
    // Only the two bytes of `[@` are skipped, so the scan goes on inside the brackets.
    return 2;
  }
  size_t close = closers_.find(start + 2);
  if (close == std::string_view::npos) {
    fail(at, "field-unclosed", std::string(kUnclosed));
    return 2;
  }
  // `[@…](…)` is link text: no field and no error.
  if (close + 1 < text_.size() && text_[close + 1] == '(') return 2;  // a link text
  const std::string_view inner = text_.substr(start + 2, close - start - 2);
  const size_t whole = close + 1 - start;
  if (hasBlankLine(inner)) {
    fail(at, "field-blank-line", std::string(kBlankLine));
    // Rejected fields are skipped whole, up to their `]`.
    return whole;
  }
  if (findUnescaped(inner, '|') != std::string_view::npos) {
    fail(at, "field-choice", std::string(kChoice));
    return whole;
  }

  bool named = inner.starts_with('#');
  std::string_view name, body = inner;
  if (named) {
    size_t nameEnd = 1;
    while (nameEnd < inner.size()) {
      Rune r = decodeRune(inner, nameEnd);
      if (isSpace(r.cp)) break;
      nameEnd += r.size;
    }
    name = inner.substr(1, nameEnd - 1);
    if (!validName(name)) {
      fail(at, "field-name", formatMessage(kBadName, {name}));
      return whole;
    }
    body = inner.substr(nameEnd);
    body.remove_prefix(std::min(body.find_first_not_of(" \t"), body.size()));
    // After the name, spaces and tabs and then one line feed are dropped, so a name may stand
    // alone on the field's first line.
    if (body.starts_with('\n')) body.remove_prefix(1);
  }

  // A tooltip comment right after the field belongs to it.
  size_t covered = whole;
  std::string tooltip;
  size_t t = text_.find_first_not_of(" \t", close + 1);
  // Only spaces and tabs may stand between `]` and `<!--*`; a tooltip comment without `-->` is not
  // attached.
  if (t != std::string_view::npos && text_.substr(t).starts_with("<!--*")) {
    size_t arrow = commentEnds_.find(t + 5);
    if (arrow != std::string_view::npos) {
      tooltip = collapseSpace(text_.substr(t + 5, arrow - t - 5));
      // The hint is recorded here, before the body is checked, so it stays even when the field is
      // rejected; covering it keeps `run` from recording it twice.
      hint(t, arrow + 3);
      covered = arrow + 3 - start;
    }
  }

  auto shape = classify(body);
  if (!shape) {
    fail(at, shape.error().code, std::move(shape.error().message));
    return covered;
  }
  Field f = std::move(*shape);
  if (named) {
    f.name = std::string(name);
    f.named = true;
  } else {
    // The counter rises before the duplicate test, so the first unnamed field before any heading
    // is `feld_1` and a rejected one still uses up its number.
    f.name = section_ + "_" + std::to_string(++unnamed_);
    name = generated_.emplace_back(f.name);
  }
  if (!tooltip.empty()) f.tooltip = std::move(tooltip);
  // Written and generated names share one set, so a written `feld_1` and the first generated name
  // before any heading clash.
  if (!names_.insert(name).second) {
    fail(at, "field-duplicate", formatMessage(kDuplicate, {f.name}));
    return covered;
  }
  f.line = at.line;
  f.col = at.col;
  f.offset = static_cast<int64_t>(start);
  // The stored end stops after `]`; the tooltip counts only toward the bytes skipped.
  f.end = static_cast<int64_t>(close + 1);
  out_.fields.push_back(std::move(f));
  return covered;
}

}  // namespace

std::string_view kindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::check:
      return "check";
    case FieldKind::text:
      return "text";
    case FieldKind::multiline:
      return "multiline";
    case FieldKind::signature:
      return "signature";
  }
  // Values outside the listed enumerators give `text`.
  return "text";
}

// Each call builds a fresh Scanner, so nothing carries over between texts.
ScanResult ExtractFields(std::string_view text) { return Scanner(text).run(); }

}  // namespace tarnwick::znx
