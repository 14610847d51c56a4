import { EditorState, Text } from '@codemirror/state';
import type { Decoration } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import {
  analysisField,
  fieldAt,
  lintMessages,
  positionOf,
  readAnalysis,
  setAnalysis,
} from './analysis';
import { offsetAt } from './positions';
import type { ZnxAnalysis } from './types';

const LISTS = { eventKinds: [], prefill: [], frontMatterKeys: [], symbols: [] };

function analysis(partial: Partial<ZnxAnalysis>): ZnxAnalysis {
  return { detected: true, diagnostics: [], fields: [], hints: [], lists: LISTS, ...partial };
}

const field = (line: number, col: number, endLine: number, endCol: number, extra: object = {}) => ({
  line,
  col,
  endLine,
  endCol,
  name: 'ort',
  named: true,
  kind: 'text',
  pattern: '',
  prefill: false,
  ...extra,
});

/** The marks of a state as [text, class, title]. */
function marks(state: EditorState): [string, string, string][] {
  const out: [string, string, string][] = [];
  const { fields, hints } = state.field(analysisField);
  for (const set of [fields, hints]) {
    set.between(0, state.doc.length, (from, to, value: Decoration) => {
      const spec = value.spec as { class: string; attributes: { title: string } };
      out.push([state.sliceDoc(from, to), spec.class, spec.attributes.title]);
    });
  }
  return out;
}

function analysed(doc: string, value: ZnxAnalysis): EditorState {
  const state = EditorState.create({ doc, extensions: analysisField });
  return state.update({ effects: setAnalysis.of(value) }).state;
}

describe('reading the analysis', () => {
  it('fills what is missing or of the wrong type, and refuses what is no record', () => {
    expect(readAnalysis(null)).toBeNull();
    expect(readAnalysis([1])).toBeNull();
    const read = readAnalysis({
      detected: true,
      diagnostics: null,
      fields: [{ line: '2', col: 1, kind: 'text' }, 7],
      lists: { eventKinds: ['NO_DATA', 3], symbols: [{ name: 'Status', symbols: ['✅', ''] }] },
    });
    expect(read).toEqual({
      detected: true,
      diagnostics: [],
      fields: [{ line: 0, col: 1, endLine: 0, endCol: 0, name: '', named: false, kind: 'text', pattern: '', prefill: false }],
      hints: [],
      lists: { eventKinds: ['NO_DATA'], prefill: [], frontMatterKeys: [], symbols: [{ name: 'Status', symbols: ['✅'] }] },
    });
  });
});

describe('field and hint marks', () => {
  const doc = 'Ort: [@#ort ____] <!--* Hinweis -->\n[@#datum TT.MM.JJJJ]\n[@#ereignis ___]';

  it('mark fields with their kind, pattern and prefill, and hints with their kind', () => {
    const state = analysed(
      doc,
      analysis({
        fields: [
          field(1, 6, 1, 18),
          field(2, 1, 2, 21, { name: 'datum', pattern: 'TT.MM.JJJJ' }),
          // At the very end of the text, without a line feed.
          field(3, 1, 3, 17, { name: 'ereignis', prefill: true }),
        ],
        hints: [{ line: 1, col: 19, endLine: 1, endCol: 36, kind: 'tooltip' }],
      }),
    );
    expect(marks(state)).toEqual([
      ['[@#ort ____]', 'cm-znx-field cm-znx-field-text', 'ZNX-Erweiterung: Textfeld „ort“'],
      ['[@#datum TT.MM.JJJJ]', 'cm-znx-field cm-znx-field-text', 'ZNX-Erweiterung: Textfeld „datum“ (TT.MM.JJJJ)'],
      [
        '[@#ereignis ___]',
        'cm-znx-field cm-znx-field-text cm-znx-field-prefill',
        'ZNX-Erweiterung: Textfeld „ereignis“ – wird aus einem Ereignis vorausgefüllt',
      ],
      [
        '<!--* Hinweis -->',
        'cm-znx-hint cm-znx-tooltip',
        'ZNX-Erweiterung: Tooltip am Feld (am Bildschirm sichtbar, nicht gedruckt)',
      ],
    ]);
  });

  it('skip empty and reversed spans and make none for a text that is no ZNX document', () => {
    const spans = [field(1, 6, 1, 6), field(2, 5, 1, 3), field(1, 6, 1, 18, { kind: 'weird kind!' })];
    expect(marks(analysed(doc, analysis({ fields: spans })))).toEqual([
      ['[@#ort ____]', 'cm-znx-field cm-znx-field-weirdkind', 'ZNX-Erweiterung: weird kind! „ort“'],
    ]);
    expect(marks(analysed(doc, analysis({ detected: false, fields: spans })))).toEqual([]);
  });

  it('move with edits until the next analysis, and find the field under a position (ends included)', () => {
    let state = analysed(doc, analysis({ fields: [field(2, 1, 2, 21, { name: 'datum' })] }));
    state = state.update({ changes: { from: 0, insert: 'Neu\n' } }).state;
    expect(marks(state).map(([text]) => text)).toEqual(['[@#datum TT.MM.JJJJ]']);
    const start = state.doc.line(3).from;
    expect(fieldAt(state, start)).toEqual({ from: start, to: start + 20 });
    expect(fieldAt(state, start + 20)).toEqual({ from: start, to: start + 20 });
    expect(fieldAt(state, start + 21)).toBeNull();
    expect(positionOf(state.doc, start)).toEqual({ line: 3, col: 1 });
  });
});

describe('lint messages', () => {
  const doc = 'Ort: [@#ort ____] Rest\nzweite Zeile\n';
  const diagnostic = (line: number, col: number, code = 'field-name', severity = 'error') => ({
    line,
    col,
    code,
    severity,
    message: `${code} at ${line}:${col}`,
  });

  it('end at the end of the field starting there, else at the end of the line', () => {
    const messages = lintMessages(
      Text.of(doc.split('\n')),
      analysis({
        fields: [field(1, 6, 1, 18)],
        diagnostics: [diagnostic(1, 6), diagnostic(1, 2, 'x', 'warning'), diagnostic(2, 3, 'y', 'info'), diagnostic(9, 1, 'z', 'hint')],
      }),
      () => null,
    );
    const text = (m: { from: number; to: number }) => doc.slice(m.from, m.to);
    expect(messages.map((m) => [text(m), m.severity, m.source])).toEqual([
      ['[@#ort ____]', 'error', 'ZNX-Erweiterung'],
      ['rt: [@#ort ____] Rest', 'warning', 'ZNX-Erweiterung'],
      ['eite Zeile', 'info', 'ZNX-Erweiterung'],
      // Beyond the last line: at the end of the document, empty.
      ['', 'info', 'ZNX-Erweiterung'],
    ]);
  });

  it('offer the fix the workspace has for a code, and nothing for a text that is no ZNX document', () => {
    const value = analysis({ diagnostics: [diagnostic(1, 1, 'header-in-body'), diagnostic(2, 1, 'other')] });
    const withFix = (d: { code: string }) => (d.code === 'header-in-body' ? { name: 'Move', apply: () => {} } : null);
    const messages = lintMessages(Text.of(doc.split('\n')), value, withFix);
    expect(messages.map((m) => m.actions?.map((a) => a.name))).toEqual([['Move'], undefined]);
    expect(lintMessages(Text.of(['x']), { ...value, detected: false }, withFix)).toEqual([]);
  });

  it('take 5,000 diagnostics in one go', () => {
    const many = Array.from({ length: 5000 }, (_, i) => diagnostic(i + 1, 1));
    const big = Text.of(Array.from({ length: 5000 }, (_, i) => `Zeile ${i}`));
    expect(lintMessages(big, analysis({ diagnostics: many }), () => null)).toHaveLength(5000);
  });
});

describe('positions both ways', () => {
  it('positionOf is the inverse of offsetAt, astral characters counting one column', () => {
    const doc = Text.of(['a😀b', '', 'xyz']);
    for (let offset = 0; offset <= doc.length; offset++) {
      if (offset === 2) continue; // inside the astral character
      const { line, col } = positionOf(doc, offset);
      expect(offsetAt(doc, line, col)).toBe(offset);
    }
    expect(positionOf(doc, 3)).toEqual({ line: 1, col: 3 });
  });
});
