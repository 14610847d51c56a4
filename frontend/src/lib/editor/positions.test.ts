import { Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { offsetAt } from './positions';

describe('offsetAt', () => {
  // Offsets:   a=0 b=1 \n=2 | 😀=3,4 x=5 \n=6 | \n=7 | l=8 a s t, end=12
  const doc = Text.of(['ab', '😀x', '', 'last']);

  it.each([
    { line: 1, col: 1, offset: 0, why: 'start of the document' },
    { line: 1, col: 3, offset: 2, why: 'end of a line' },
    { line: 1, col: 40, offset: 2, why: 'a column past the end stops at the line end' },
    { line: 2, col: 2, offset: 5, why: 'an astral character is one column and two offsets' },
    { line: 2, col: 3, offset: 6, why: 'behind the astral character' },
    { line: 2, col: 9, offset: 6, why: 'past the end of a line with an astral character' },
    { line: 3, col: 5, offset: 7, why: 'an empty line' },
    { line: 4, col: 5, offset: 12, why: 'end of the last line' },
    { line: 5, col: 1, offset: 12, why: 'a line beyond the last gives the document end' },
    { line: 99, col: 3, offset: 12, why: 'far beyond the last line' },
    { line: 0, col: 2, offset: 1, why: 'line 0 counts as line 1' },
    { line: -4, col: 1, offset: 0, why: 'a negative line counts as line 1' },
    { line: 2, col: 0, offset: 3, why: 'a column below 1 is the line start' },
  ])('line $line, column $col: $why', ({ line, col, offset }) => {
    expect(offsetAt(doc, line, col)).toBe(offset);
  });

  it('works on an empty document', () => {
    const empty = Text.of(['']);
    expect([offsetAt(empty, 1, 1), offsetAt(empty, 1, 5), offsetAt(empty, 2, 1)]).toEqual([0, 0, 0]);
  });
});
