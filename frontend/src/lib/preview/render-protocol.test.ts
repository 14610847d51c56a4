import { describe, expect, it } from 'vitest';
import { piecesOf, receiveBlocks, sendBlocks } from './render-protocol';

describe('blocks between the worker and the page', () => {
  it.each([
    ['nothing before', [], ['a', 'b']],
    ['an edit in the middle', ['a', 'b', 'c'], ['a', 'B', 'c']],
    ['blocks moved and repeated', ['a', 'b'], ['b', 'a', 'b', 'new']],
    ['everything gone', ['a'], []],
  ])('arrive as sent: %s', (_, before, after) => {
    const blocks = (htmls: string[]) => htmls.map((html, i) => ({ html, line: i + 1 }));
    const first = sendBlocks(blocks(before), new Map());
    const shown = receiveBlocks(first.wire, []);
    const second = sendBlocks(blocks(after), first.index);
    expect(receiveBlocks(second.wire, shown)).toEqual(blocks(after));
    // Blocks seen before travel as references only.
    const repeated = after.filter((html) => before.includes(html)).length;
    expect([...second.wire.same].filter((same) => same >= 0)).toHaveLength(repeated);
    expect(second.wire.fresh).toHaveLength(after.length - repeated);
  });

  it.each([
    ['nothing', [], [[]]],
    ['small blocks, filled up to the size', ['aaa', 'bb', 'cc', 'd', 'eeee'], [['aaa', 'bb'], ['cc', 'd'], ['eeee']]],
    ['a block over the size on its own', ['a', 'bbbbbbb', 'c'], [['a'], ['bbbbbbb'], ['c']]],
  ])('cut fresh HTML into pieces of a few characters: %s', (_, fresh, pieces) => {
    expect(piecesOf(fresh, 5)).toEqual(pieces);
  });
});
