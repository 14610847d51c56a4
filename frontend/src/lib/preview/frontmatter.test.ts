import { describe, expect, it } from 'vitest';
import { anchorList, frontMatterEntries, lineAtOffset, offsetForLine, type Anchor, type Anchors } from './frontmatter';

// Blocks at lines 1, 5, 20 and 21, at offsets 0, 100, 400 and 420.
const blocks: Anchor[] = [
  { line: 1, top: 0 },
  { line: 5, top: 100 },
  { line: 20, top: 400 },
  { line: 21, top: 420 },
];

describe('scroll positions between source lines and preview blocks', () => {
  it.each([
    [1, 0],
    [3, 50],
    [5, 100],
    [10, 200],
    [21, 420],
    [500, 420],
    [0, 0],
  ])('line %i is shown at offset %i', (line, offset) => {
    expect(offsetForLine(anchorList(blocks), line)).toBe(offset);
  });

  it.each([
    [0, 1],
    [50, 3],
    [250, 13],
    [410, 21],
    [10_000, 21],
    [-5, 1],
  ])('offset %i shows line %i', (offset, line) => {
    expect(lineAtOffset(anchorList(blocks), offset)).toBe(line);
  });

  it('has nothing to say without blocks', () => {
    expect(offsetForLine(anchorList([]), 3)).toBeUndefined();
    expect(lineAtOffset(anchorList([]), 3)).toBeUndefined();
  });

  it('measures only a few of many blocks', () => {
    let measured = 0;
    const many: Anchors = {
      count: 20_000,
      line: (i) => 1 + i * 5,
      top: (i) => {
        measured++;
        return i * 40;
      },
    };
    expect(offsetForLine(many, 50_003)).toBe(10_000 * 40 + 0.4 * 40);
    expect(lineAtOffset(many, 123_456)).toBe(Math.round(1 + (123_456 / 40) * 5));
    expect(measured).toBeLessThan(40);
  });
});

describe('the front-matter box', () => {
  it('shows aliases as written, never expanded', () => {
    // Seven levels of nine aliases would stand for 43 million scalars.
    const levels = 'abcdefgh'.split('');
    const yaml = levels
      .map((name, i) => `${name}: &${name} [${Array(9).fill(i === 0 ? 'x' : `*${levels[i - 1]}`).join(',')}]`)
      .join('\n');
    const entries = frontMatterEntries(yaml);
    expect(entries).toHaveLength(8);
    expect(entries[7]).toEqual(['h', '&h [*g,*g,*g,*g,*g,*g,*g,*g,*g]']);
  });
});
