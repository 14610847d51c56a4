// The shell's analysis in the editor: the latest answer kept in the editor
// state, the field and hint marks built from it (and moved along with every
// edit until the next answer), and its diagnostics as lint messages with the
// quick fixes the workspace offers.
import { StateEffect, StateField, type EditorState, type Extension, type Range, type Text } from '@codemirror/state';
import { Decoration, EditorView, type DecorationSet } from '@codemirror/view';
import type { Action, Diagnostic as LintDiagnostic } from '@codemirror/lint';
import { changeBetween } from '../text/affixes';
import { offsetAt } from './positions';
import type { Diagnostic, FieldSpan, HintSpan, ZnxAnalysis, ZnxLists } from './types';

// ---------------------------------------------------------------------------
// Reading the shell's answer

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);
const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);
const str = (value: unknown): string => (typeof value === 'string' ? value : '');
const list = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);
const records = (value: unknown): Record<string, unknown>[] => list(value).filter(isRecord);

function readLists(raw: unknown): ZnxLists {
  const lists = isRecord(raw) ? raw : {};
  return {
    eventKinds: list(lists.eventKinds).filter((k): k is string => typeof k === 'string'),
    prefill: records(lists.prefill).map((p) => ({ name: str(p.name), marker: str(p.marker), label: str(p.label) })),
    frontMatterKeys: list(lists.frontMatterKeys).filter((k): k is string => typeof k === 'string'),
    symbols: records(lists.symbols).map((g) => ({
      name: str(g.name),
      symbols: list(g.symbols).filter((s): s is string => typeof s === 'string' && s !== ''),
    })),
  };
}

/** Whether the text is a ZNX document, and the vocabularies: what menus need, without the fields. */
export function readVocabulary(raw: unknown): Pick<ZnxAnalysis, 'detected' | 'lists'> | null {
  if (!isRecord(raw)) return null;
  return { detected: raw.detected === true, lists: readLists(raw.lists) };
}

/**
 * The analysis as the editor uses it, or null when the answer is none. A
 * member of the wrong type reads as empty, so a malformed answer can make
 * fewer marks but never break the editor.
 */
export function readAnalysis(raw: unknown): ZnxAnalysis | null {
  if (!isRecord(raw)) return null;
  return {
    detected: raw.detected === true,
    diagnostics: records(raw.diagnostics).map((d) => ({
      line: num(d.line),
      col: num(d.col),
      severity: str(d.severity),
      code: str(d.code),
      message: str(d.message),
    })),
    fields: records(raw.fields).map((f) => ({
      line: num(f.line),
      col: num(f.col),
      endLine: num(f.endLine),
      endCol: num(f.endCol),
      name: str(f.name),
      named: f.named === true,
      kind: str(f.kind),
      pattern: str(f.pattern),
      prefill: f.prefill === true,
    })),
    hints: records(raw.hints).map((h) => ({
      line: num(h.line),
      col: num(h.col),
      endLine: num(h.endLine),
      endCol: num(h.endCol),
      kind: str(h.kind),
    })),
    lists: readLists(raw.lists),
  };
}

// ---------------------------------------------------------------------------
// Marks

const KIND_LABELS: Record<string, string> = {
  check: 'Ankreuzfeld',
  text: 'Textfeld',
  multiline: 'mehrzeiliges Textfeld',
  signature: 'Unterschriftsfeld',
};

export function fieldTitle(field: Pick<FieldSpan, 'kind' | 'name' | 'pattern' | 'prefill'>): string {
  let title = `ZNX-Erweiterung: ${KIND_LABELS[field.kind] ?? field.kind} „${field.name}“`;
  if (field.pattern) title += ` (${field.pattern})`;
  if (field.prefill) title += ' – wird aus einem Ereignis vorausgefüllt';
  return title;
}

export function hintTitle(kind: string): string {
  return kind === 'tooltip'
    ? 'ZNX-Erweiterung: Tooltip am Feld (am Bildschirm sichtbar, nicht gedruckt)'
    : 'ZNX-Erweiterung: Ausfülltipp (nur in der App, nicht im PDF)';
}

/** A kind as part of a class name: what the shell sends, without anything a class cannot hold. */
const classPart = (kind: string): string => kind.replace(/[^A-Za-z0-9_-]/g, '');

/** The document range of a span, or null when it is empty or reversed. */
export function spanRange(
  doc: Text,
  span: { line: number; col: number; endLine: number; endCol: number },
): { from: number; to: number } | null {
  const from = offsetAt(doc, span.line, span.col);
  const to = offsetAt(doc, span.endLine, span.endCol);
  return to > from ? { from, to } : null;
}

function fieldMarks(doc: Text, fields: readonly FieldSpan[]): DecorationSet {
  const ranges: Range<Decoration>[] = [];
  for (const field of fields) {
    const range = spanRange(doc, field);
    if (!range) continue;
    const kind = classPart(field.kind);
    const classes = `cm-znx-field cm-znx-field-${kind}${field.prefill ? ' cm-znx-field-prefill' : ''}`;
    ranges.push(
      Decoration.mark({ class: classes, attributes: { title: fieldTitle(field) }, znxField: true }).range(
        range.from,
        range.to,
      ),
    );
  }
  return Decoration.set(ranges, true);
}

function hintMarks(doc: Text, hints: readonly HintSpan[]): DecorationSet {
  const ranges: Range<Decoration>[] = [];
  for (const hint of hints) {
    const range = spanRange(doc, hint);
    if (!range) continue;
    ranges.push(
      Decoration.mark({
        class: `cm-znx-hint cm-znx-${classPart(hint.kind)}`,
        attributes: { title: hintTitle(hint.kind) },
      }).range(range.from, range.to),
    );
  }
  return Decoration.set(ranges, true);
}

// ---------------------------------------------------------------------------
// The analysis in the editor state

export interface AnalysisState {
  /** The latest analysis whose text matched the document when it arrived. */
  analysis: ZnxAnalysis | null;
  fields: DecorationSet;
  hints: DecorationSet;
}

export const setAnalysis = StateEffect.define<ZnxAnalysis>();

export const analysisField = StateField.define<AnalysisState>({
  create: () => ({ analysis: null, fields: Decoration.none, hints: Decoration.none }),
  update(value, tr) {
    let next = value;
    if (tr.docChanged && (value.fields.size > 0 || value.hints.size > 0)) {
      next = { analysis: value.analysis, fields: value.fields.map(tr.changes), hints: value.hints.map(tr.changes) };
    }
    for (const effect of tr.effects) {
      if (!effect.is(setAnalysis)) continue;
      const analysis = effect.value;
      next = analysis.detected
        ? { analysis, fields: fieldMarks(tr.state.doc, analysis.fields), hints: hintMarks(tr.state.doc, analysis.hints) }
        : { analysis, fields: Decoration.none, hints: Decoration.none };
    }
    return next;
  },
  provide: (field) => [
    EditorView.decorations.from(field, (value) => value.fields),
    EditorView.decorations.from(field, (value) => value.hints),
  ],
});

/** The latest analysis of the editor, or null before the first. */
export function currentAnalysis(state: EditorState): ZnxAnalysis | null {
  return state.field(analysisField, false)?.analysis ?? null;
}

/** The field mark at `pos` (its ends included), with its current range. */
export function fieldAt(state: EditorState, pos: number): { from: number; to: number } | null {
  const value = state.field(analysisField, false);
  if (!value?.analysis?.detected) return null;
  let found: { from: number; to: number } | null = null;
  value.fields.between(pos, pos, (from, to) => {
    found = { from, to };
    return false;
  });
  return found;
}

/** The shell's position (1-based line, column in code points) of a document offset. */
export function positionOf(doc: Text, offset: number): { line: number; col: number } {
  const line = doc.lineAt(offset);
  let col = 1;
  for (let at = line.from; at < offset; col++) {
    const code = line.text.codePointAt(at - line.from) ?? 0;
    at += code > 0xffff ? 2 : 1;
  }
  return { line: line.number, col };
}

// ---------------------------------------------------------------------------
// Lint

export const LINT_SOURCE = 'ZNX-Erweiterung';

const severityOf = (severity: string): LintDiagnostic['severity'] =>
  severity === 'error' || severity === 'warning' ? severity : 'info';

/**
 * The lint messages of an analysis. A message starts at its position and
 * ends at the end of the field that starts exactly there, else at the end of
 * its line. `actionFor` gives the quick fix of a code, if any.
 */
export function lintMessages(
  doc: Text,
  analysis: ZnxAnalysis,
  actionFor: (diagnostic: Diagnostic) => Action | null,
): LintDiagnostic[] {
  if (!analysis.detected) return [];
  const fieldEnds = new Map<string, FieldSpan>();
  for (const field of analysis.fields) fieldEnds.set(`${field.line}:${field.col}`, field);
  const messages: LintDiagnostic[] = [];
  for (const diagnostic of analysis.diagnostics) {
    const from = offsetAt(doc, diagnostic.line, diagnostic.col);
    const field = fieldEnds.get(`${diagnostic.line}:${diagnostic.col}`);
    const end = field ? offsetAt(doc, field.endLine, field.endCol) : doc.lineAt(from).to;
    const action = actionFor(diagnostic);
    messages.push({
      from,
      to: Math.max(from, end),
      severity: severityOf(diagnostic.severity),
      source: LINT_SOURCE,
      message: diagnostic.message,
      ...(action ? { actions: [action] } : {}),
    });
  }
  return messages;
}

/**
 * Puts `next` in place of the document, which holds `previous`: only the part
 * that differs is replaced, so the cursor, folds and marks elsewhere stay.
 */
export function replaceDocument(view: EditorView, previous: string, next: string): void {
  const change = changeBetween(previous, next);
  view.dispatch({
    changes: { from: change.prefix, to: previous.length - change.suffix, insert: change.middle },
    userEvent: 'input.replace',
  });
}

/** The editor's own look of the marks, for both themes. */
export function markTheme(): Extension {
  return EditorView.baseTheme({
    '.cm-znx-field': {
      backgroundColor: 'rgba(201, 76, 53, 0.10)',
      borderBottom: '1px solid rgba(201, 76, 53, 0.55)',
      borderRadius: '2px',
    },
    '&dark .cm-znx-field': {
      backgroundColor: 'rgba(240, 128, 104, 0.14)',
      borderBottomColor: 'rgba(240, 128, 104, 0.6)',
    },
    '.cm-znx-field-prefill': { borderBottomStyle: 'dashed' },
    '.cm-znx-hint': { color: '#8a6d00', fontStyle: 'italic' },
    '&dark .cm-znx-hint': { color: '#d6b656' },
  });
}
