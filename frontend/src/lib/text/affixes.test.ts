import { describe, expect, it } from 'vitest';
import { applyChange, changeBetween, commonAffixes } from './affixes';

/** The same by the obvious character loop. */
function slowAffixes(a: string, b: string): { prefix: number; suffix: number } {
  const shorter = Math.min(a.length, b.length);
  let prefix = 0;
  while (prefix < shorter && a[prefix] === b[prefix]) prefix++;
  let suffix = 0;
  while (suffix < shorter - prefix && a[a.length - 1 - suffix] === b[b.length - 1 - suffix]) suffix++;
  return { prefix, suffix };
}

describe('common start and end of two texts', () => {
  const big = 'lorem ipsum dolor sit amet\n'.repeat(40_000);
  it.each([
    ['both empty', '', ''],
    ['the same', 'abc', 'abc'],
    ['one empty', '', 'abc'],
    ['insert in the middle', 'abcdef', 'abcXdef'],
    ['delete at the start', 'xabc', 'abc'],
    ['a repeated character grown', 'aaaa', 'aaaaa'],
    ['overlap kept within the shorter text', 'abab', 'ab'],
    ['different throughout', 'abc', 'xyz'],
    ['one character typed into a megabyte', big, `${big.slice(0, 500_001)}x${big.slice(500_001)}`],
    ['a line removed near the end', big, big.slice(0, big.length - 60) + big.slice(big.length - 33)],
    ['first and last characters changed', big, `X${big.slice(1, -1)}Y`],
    ['a block pasted at the start', big, `${'new text '.repeat(1000)}${big}`],
    ['a surrogate pair replaced', 'a😀b', 'a😃b'],
  ])('%s', (_name, a, b) => {
    const affixes = commonAffixes(a, b);
    expect(affixes).toEqual(slowAffixes(a, b));
    const change = changeBetween(a, b);
    expect(applyChange(a, change)).toBe(b);
  });

  it('refuses a change made on another text', () => {
    expect(() => applyChange('ab', { prefix: 2, suffix: 1, middle: '' })).toThrow(RangeError);
  });

  it('agrees with the character loop on random edits', () => {
    let seed = 7;
    const random = (n: number): number => ((seed = (seed * 1103515245 + 12345) % 2147483648) % n);
    let text = 'ab'.repeat(3000);
    for (let round = 0; round < 300; round++) {
      const from = random(text.length + 1);
      const to = Math.min(text.length, from + random(20));
      const next = text.slice(0, from) + 'ab'.slice(0, random(3)) + 'xyz'.repeat(random(3)) + text.slice(to);
      expect(commonAffixes(text, next)).toEqual(slowAffixes(text, next));
      expect(applyChange(text, changeBetween(text, next))).toBe(next);
      text = next;
    }
  });
});
