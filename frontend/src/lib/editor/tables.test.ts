import { Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { tableDelimiterRow } from './tables';

const doc = (text: string) => Text.of(text.split('\n'));

describe('the table under the cursor', () => {
  const table = ['Text davor', '', '| A | B |', '| :-- | --: |', '| 1 | 2 |', '| 3 | 4 |', '', 'danach'].join('\n');

  it.each([
    { line: 3, row: 4, why: 'the header row' },
    { line: 4, row: 4, why: 'the delimiter row itself' },
    { line: 6, row: 4, why: 'the last body row' },
    { line: 1, row: 0, why: 'a line without "|"' },
    { line: 7, row: 0, why: 'the blank line after the table' },
    { line: 99, row: 0, why: 'beyond the document' },
  ])('line $line: $why', ({ line, row }) => {
    expect(tableDelimiterRow(doc(table), line)).toBe(row);
  });

  it('rows without outer bars, a delimiter row on line 1 and lines with "|" but no table', () => {
    expect(tableDelimiterRow(doc('A | B\n--- | ---\n1 | 2'), 3)).toBe(2);
    expect(tableDelimiterRow(doc('|---|\n| a |'), 2)).toBe(0);
    expect(tableDelimiterRow(doc('x\na | b\nc | d\ne | f'), 4)).toBe(0);
  });

  it('a table of 200 columns', () => {
    const cells = (cell: string) => `| ${Array.from({ length: 200 }, () => cell).join(' | ')} |`;
    const wide = doc([cells('Kopf'), cells('---'), cells('x'), cells('y')].join('\n'));
    expect(tableDelimiterRow(wide, 4)).toBe(2);
  });
});
