import { describe, expect, it } from 'vitest';
import { ChangeSet, Text } from '@codemirror/state';
import { applyChanges, insertAlert, insertText, prefixSelection, replaceRange, wrapSelection } from './edits';
import { applyTo } from './testdoc';

describe('wrapSelection', () => {
  it.each([
    { before: 'a«bc»d', prefix: '**', suffix: '**', after: 'a**«bc»**d' },
    { before: 'a»bc«d', prefix: '**', suffix: '**', after: 'a**»bc«**d' },
    { before: 'a‸b', prefix: '*', suffix: '*', after: 'a*‸*b' },
    { before: '«😀»', prefix: '`', suffix: '`', after: '`«😀»`' },
    { before: 'x «one\ntwo» y', prefix: '\n```\n', suffix: '\n```\n', after: 'x \n```\n«one\ntwo»\n```\n y' },
    { before: '«site»', prefix: '[', suffix: '](https://)', after: '[«site»](https://)' },
  ])('$before with $prefix…$suffix keeps the text selected inside the markers', ({ before, prefix, suffix, after }) => {
    expect(applyTo(before, (s) => wrapSelection(s, prefix, suffix))).toBe(after);
  });
});

describe('prefixSelection', () => {
  it.each([
    { before: 'ab\ncd «ef» gh', prefix: '## ', after: 'ab\n## cd «ef» gh', why: 'prefixes the line, not the selection' },
    { before: 'a«b\ncd»', prefix: '> ', after: '> a«b\ncd»', why: 'only the line of the selection start' },
    { before: 'x\n‸y', prefix: '- ', after: 'x\n- ‸y', why: 'a cursor at the line start moves behind the prefix' },
    { before: 'x\n»y«', prefix: '- [ ] ', after: 'x\n- [ ] »y«', why: 'a backwards selection stays backwards' },
  ])('$why', ({ before, prefix, after }) => {
    expect(applyTo(before, (s) => prefixSelection(s, prefix))).toBe(after);
  });
});

describe('insertText and replaceRange', () => {
  it('insertText replaces the selection and puts the cursor behind the text', () => {
    expect(applyTo('a«bc»d', (s) => insertText(s, 'X😀'))).toBe('aX😀‸d');
    expect(applyTo('‸', (s) => insertText(s, '| a |\n'))).toBe('| a |\n‸');
  });

  const doc = '---\nzwei 😀 drei\n‸';
  it.each([
    { range: [2, 6, 2, 7], after: '---\nzwei X‸ drei\n', why: 'columns count the astral character once' },
    { range: [2, 7, 2, 6], after: '---\nzwei X‸ drei\n', why: 'a range given end first' },
    { range: [2, 8, 9, 1], after: '---\nzwei 😀 X‸', why: 'an end beyond the last line is the document end' },
    { range: [0, 1, 1, 4], after: 'X‸\nzwei 😀 drei\n', why: 'line 0 counts as line 1' },
  ])('replaceRange: $why', ({ range, after }) => {
    const [line, col, endLine, endCol] = range as [number, number, number, number];
    expect(applyTo(doc, (s) => replaceRange(s, line, col, endLine, endCol, 'X'))).toBe(after);
  });
});

describe('insertAlert', () => {
  it.each([
    { before: 'intro\nA ‸note\nout', kind: 'NOTE', after: 'intro\n> [!NOTE]\n> A note‸\nout', why: 'the cursor line' },
    { before: 'a\nb«c\nd»e\nf', kind: 'TIP', after: 'a\n> [!TIP]\n> bc\n> de‸\nf', why: 'every line the selection touches' },
    {
      before: '«> one\n>two\n>  three\n>> four\nfive»',
      kind: 'WARNING',
      after: '> [!WARNING]\n> one\n> two\n>  three\n> > four\n> five‸',
      why: 'one existing quote marker and one space are taken off',
    },
    { before: '‸', kind: 'CAUTION', after: '> [!CAUTION]\n> ‸', why: 'an empty document' },
  ])('$why', ({ before, kind, after }) => {
    expect(applyTo(before, (s) => insertAlert(s, kind))).toBe(after);
  });
});

describe('applyChanges', () => {
  it('gives the text the document has after random edits, composed or one at a time', () => {
    let seed = 11;
    const random = (n: number): number => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
    let doc = Text.of(['first line', 'second', '', 'fourth line here']);
    let text = doc.toString();
    let composed = ChangeSet.empty(doc.length);
    const start = text;
    for (let round = 0; round < 200; round++) {
      const specs = Array.from({ length: 1 + random(3) }, () => {
        const from = random(doc.length + 1);
        return { from, to: Math.min(doc.length, from + random(6)), insert: ['', 'x', '\n', 'ab\ncd', '😀'][random(5)]! };
      }).sort((a, b) => a.from - b.from);
      // Overlapping ranges are not one change set: keep them apart.
      const apart = specs.filter((spec, i) => i === 0 || spec.from >= specs[i - 1]!.to);
      const changes = ChangeSet.of(apart, doc.length);
      doc = changes.apply(doc);
      text = applyChanges(text, changes);
      expect(text).toBe(doc.toString());
      composed = composed.compose(changes);
    }
    expect(applyChanges(start, composed)).toBe(doc.toString());
  });

  it('refuses changes made on a text of another length', () => {
    expect(() => applyChanges('abc', ChangeSet.of({ from: 0, insert: 'x' }, 5))).toThrow(RangeError);
  });
});
