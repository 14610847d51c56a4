import { describe, expect, it } from 'vitest';
import { clampLine, scrollRatio, scrollTopAt } from './scroll';

describe('scroll arithmetic', () => {
  it('scrollRatio is 0..1 of the scroll range, 0 when nothing scrolls', () => {
    expect(scrollRatio(50, 300, 100)).toBe(0.25);
    expect(scrollRatio(200, 300, 100)).toBe(1);
    expect(scrollRatio(250, 300, 100)).toBe(1);
    expect(scrollRatio(0, 100, 100)).toBe(0);
    expect(scrollRatio(0, 80, 100)).toBe(0);
  });

  it('scrollTopAt limits the ratio to 0..1', () => {
    expect([0.5, -1, 2, Number.NaN].map((p) => scrollTopAt(p, 300, 100))).toEqual([100, 0, 200, 0]);
    expect(scrollTopAt(0.5, 80, 100)).toBe(0);
  });

  it('clampLine rounds and keeps the line within the document', () => {
    expect([2.4, 2.5, 0, -3, 99, Number.NaN, Infinity].map((n) => clampLine(n, 10))).toEqual([2, 3, 1, 1, 10, 1, 10]);
    expect(clampLine(5, 0)).toBe(1);
  });
});
