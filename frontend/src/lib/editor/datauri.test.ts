import { EditorState } from '@codemirror/state';
import type { Decoration } from '@codemirror/view';
import { describe, expect, it } from 'vitest';
import { dataUriTracking, expand, folds, formatSize, payloadBytes } from './datauri';

const config = { imageLabel: 'Bild', expandTitle: 'Zeigen', locale: 'de' };
const payload = (length: number, end = '') => 'A'.repeat(length - end.length) + end;
const uri = (p: string, type = 'image/png') => `data:${type};base64,${p}`;

/** The folded pieces of a state as [from, to, label]. */
function folded(state: EditorState): [number, number, string][] {
  const out: [number, number, string][] = [];
  folds(state, config, 0, state.doc.length).between(0, state.doc.length, (from, to, value: Decoration) => {
    const widget = value.spec.widget as { text: string };
    out.push([from, to, widget.text]);
  });
  return out;
}

const stateOf = (doc: string) => EditorState.create({ doc, extensions: dataUriTracking() });

describe('data-URI sizes', () => {
  it.each([
    { p: payload(160, '=='), bytes: 118 },
    { p: payload(160, '='), bytes: 119 },
    { p: payload(160), bytes: 120 },
  ])('$bytes bytes', ({ p, bytes }) => expect(payloadBytes(p)).toBe(bytes));

  it.each([
    { bytes: 118, locale: 'de', text: '118 B' },
    { bytes: 1024, locale: 'en', text: '1 KB' },
    { bytes: 1536, locale: 'de', text: '1,5 KB' },
    { bytes: 12_345, locale: 'en', text: '12.1 KB' },
    { bytes: 5 * 1_048_576 + 100_000, locale: 'fr', text: '5,1 MB' },
  ])('$bytes in $locale: $text', ({ bytes, locale, text }) => expect(formatSize(bytes, locale)).toBe(text));
});

describe('data-URI folding', () => {
  it('folds a payload of 120 characters or more, not one of 119', () => {
    const short = uri(payload(119));
    const long = uri(payload(160, '=='), 'image/svg+xml');
    const doc = `![a](${short})\n![b](${long})\n![c](data:;base64,${payload(200)})`;
    const state = stateOf(doc);
    const start = doc.indexOf(payload(160, '=='));
    expect(folded(state)).toEqual([
      [start, start + 160, '‹Bild SVG+XML, 118 B›'],
      [doc.lastIndexOf('A'.repeat(200)), doc.lastIndexOf('A'.repeat(200)) + 200, '‹Bild, 150 B›'],
    ]);
  });

  it('follows edits: a payload growing past the limit folds, one cut short unfolds', () => {
    const doc = `x ${uri(payload(119))}) y`;
    let state = stateOf(doc);
    expect(folded(state)).toEqual([]);
    const end = doc.indexOf(')');
    state = state.update({ changes: { from: end, insert: 'B' } }).state;
    expect(folded(state).map(([, , text]) => text)).toEqual(['‹Bild PNG, 90 B›']);
    state = state.update({ changes: { from: 0, insert: 'Text davor\n' } }).state;
    const [[from, to]] = folded(state) as [[number, number, string]];
    expect(state.sliceDoc(from, to)).toBe(`${payload(119)}B`);
    state = state.update({ changes: { from: from + 10, to: from + 20 } }).state;
    expect(folded(state)).toEqual([]);
  });

  it('an expanded payload stays open while the text around it changes', () => {
    const doc = `![a](${uri(payload(300))})`;
    let state = stateOf(doc);
    const [[from]] = folded(state) as [[number, number, string]];
    state = state.update({ effects: expand.of(from) }).state;
    state = state.update({ changes: { from: 0, insert: '# Titel\n' } }).state;
    expect(folded(state)).toEqual([]);
  });

  it('a payload of 50 MB on one line is folded and stays folded while the title is edited', () => {
    const big = payload(50 * 1024 * 1024);
    let state = stateOf(`Titel\n\n![x](${uri(big)})\n`);
    expect(folded(state).map(([, , text]) => text)).toEqual(['‹Bild PNG, 37,5 MB›']);
    for (let i = 0; i < 5; i++) state = state.update({ changes: { from: 5, insert: 'x' } }).state;
    expect(folded(state).map(([from, to]) => to - from)).toEqual([big.length]);
  });
});
