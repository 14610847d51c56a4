import { Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { BUILDING_BLOCKS, buildingBlocks, prefillBlock } from './blocks';
import { completionSpot, completionsFor, inFrontMatter } from './completions';
import type { ZnxAnalysis } from './types';

/** The spot at the "|" in `text`. */
function spotAt(text: string, explicit = false) {
  const pos = text.indexOf('|');
  const doc = Text.of(text.replace('|', '').split('\n'));
  const spot = completionSpot(doc, pos, explicit);
  return spot && { ...spot, typed: doc.sliceString(spot.from, pos) };
}

const FM = '---\ndoc_id: FB-1\n';

describe('completion spots', () => {
  it.each([
    { text: `${FM}event_kinds: [NO_|`, spot: { kind: 'eventKind', typed: 'NO_' } },
    { text: `${FM}event_kinds : [OUT_OF_RANGE, |`, spot: { kind: 'eventKind', typed: '' } },
    { text: `${FM}vers|\n---\n`, spot: { kind: 'frontMatterKey', typed: 'vers' } },
    { text: `${FM}|\n---\n`, spot: null, why: 'an empty line only on request' },
    { text: `${FM}title: x|\n---\n`, spot: null, why: 'a key with its value is no key being typed' },
    { text: `${FM}---\nvers|`, spot: null, why: 'after the closing line' },
    { text: `text\nevent_kinds: [NO|`, spot: null, why: 'outside a front matter' },
    { text: 'Kennung {{|', spot: { kind: 'variable', typed: '{{' } },
    { text: 'Kennung {{ doc|', spot: { kind: 'variable', typed: '{{ doc' } },
    { text: 'Feld [@|', spot: { kind: 'block', opener: '[@', typed: '[@' } },
    { text: 'Feld [@#na-me_1|', spot: { kind: 'block', opener: '[@', typed: '[@#na-me_1' } },
    { text: 'Hinweis <!-|', spot: { kind: 'block', opener: '<!--', typed: '<!-' } },
    { text: 'Hinweis <!--|', spot: { kind: 'block', opener: '<!--', typed: '<!--' } },
    { text: 'Hinweis <!--*|', spot: { kind: 'block', opener: '<!--', typed: '<!--*' } },
    { text: 'Hinweis <!--!|', spot: { kind: 'block', opener: '<!--', typed: '<!--!' } },
    { text: 'Feld [@#x ___|', spot: null, why: 'inside a field body' },
    { text: 'plain |', spot: null },
  ])('$text', ({ text, spot }) => {
    expect(spotAt(text)).toEqual(spot === null ? null : expect.objectContaining(spot));
  });

  it('an empty line of the front matter offers keys when asked for', () => {
    expect(spotAt(`${FM}|\n---\n`, true)).toEqual(expect.objectContaining({ kind: 'frontMatterKey', typed: '' }));
  });

  it('the front matter ends at "---" or "..." and needs "---" on the first line', () => {
    const doc = Text.of(['---', 'a: 1', '...', 'b']);
    expect([1, 2, 3, 4].map((n) => inFrontMatter(doc, n))).toEqual([false, true, false, false]);
    expect(inFrontMatter(Text.of(['# T', 'a: 1']), 2)).toBe(false);
  });
});

describe('completion lists', () => {
  const prefill = [{ name: 'ort', marker: '[@#ort ___]', label: 'Zone › Gerät › Probe' }];
  const analysis: ZnxAnalysis = {
    detected: true,
    diagnostics: [],
    fields: [],
    hints: [],
    lists: {
      eventKinds: ['OUT_OF_RANGE', 'NO_DATA'],
      prefill,
      frontMatterKeys: ['doc_id', 'event_kinds'],
      symbols: [],
    },
  };
  const labels = (spot: Parameters<typeof completionsFor>[0], value: ZnxAnalysis | null = analysis) =>
    completionsFor(spot, value)?.options.map((o) => o.label) ?? null;

  it('"[@" offers the seven field blocks and the prefill fields, "<!--" the tooltip and the fill tip', () => {
    expect(labels({ kind: 'block', from: 0, opener: '[@' })).toEqual([
      'Textfeld',
      'Ankreuzfeld',
      'Datum',
      'Uhrzeit',
      'Unterschrift',
      'Mehrzeiliges Feld',
      'Feld bis Seitenende',
      'Vorausgefüllt: ort',
    ]);
    expect(labels({ kind: 'block', from: 0, opener: '<!--' })).toEqual(['Tooltip am Feld', 'Ausfülltipp']);
    // Only while the text is a ZNX document.
    expect(labels({ kind: 'block', from: 0, opener: '[@' }, { ...analysis, detected: false })).toBeNull();
  });

  it('"{{" offers the three variables unfiltered, whatever the analysis', () => {
    const result = completionsFor({ kind: 'variable', from: 0 }, null);
    expect(result?.options.map((o) => [o.label, o.detail])).toEqual([
      ['{{doc_id}}', 'Kennung aus dem Front Matter'],
      ['{{version}}', 'Version aus dem Front Matter'],
      ['{{title}}', 'Titel aus dem Front Matter'],
    ]);
    expect(result?.filter).toBe(false);
  });

  it('front matter keys insert their colon, event_kinds opens a list; event kinds are the analysis ones', () => {
    const keys = completionsFor({ kind: 'frontMatterKey', from: 0 }, analysis);
    expect(keys?.options.map((o) => [o.label, o.apply, o.type])).toEqual([
      ['doc_id', 'doc_id: ', 'property'],
      ['event_kinds', 'event_kinds: [', 'property'],
    ]);
    const kinds = completionsFor({ kind: 'eventKind', from: 0 }, analysis);
    expect(kinds?.options.map((o) => [o.label, o.detail, o.type])).toEqual([
      ['OUT_OF_RANGE', 'Ereignisart', 'enum'],
      ['NO_DATA', 'Ereignisart', 'enum'],
    ]);
    expect(kinds?.validFor).toEqual(/^[A-Z_]*$/);
    expect(labels({ kind: 'eventKind', from: 0 }, null)).toBeNull();
  });
});

describe('building blocks', () => {
  it('are the ten of the catalogue, with their field widths', () => {
    expect(BUILDING_BLOCKS).toHaveLength(10);
    const template = (label: string) => BUILDING_BLOCKS.find((b) => b.label === label)?.template;
    expect(template('Textfeld')).toBe(`[@#\${name} ${'_'.repeat(30)}]`);
    expect(template('Mehrzeiliges Feld')?.split('\n').map((l) => (l.match(/_/g) ?? []).length)).toEqual([70, 70, 70]);
    expect(template('Dokumentkopf')).toBe('# ${Titel}\n\n**Dokumenten-ID:** ${SOP-XX-001} | **Version:** ${1.0}\n\n---\n\n${}');
  });

  it('a prefill field keeps its braces as text', () => {
    expect(prefillBlock({ name: 'x', marker: '[@#x {a}]', label: 'L' })).toEqual({
      label: 'Vorausgefüllt: x',
      detail: 'L',
      template: '[@#x \\{a\\}]',
    });
    expect(buildingBlocks(null)).toEqual([]);
  });
});
