import type { Text } from '@codemirror/state';

/**
 * Document offset of a (line, column) position as the shell reports it: both
 * 1-based, the column counting Unicode code points from the line start.
 *
 * The shell's positions may be stale by the time they are used (the user kept
 * typing), so every position lands somewhere sensible instead of failing: a
 * line past the last one means the end of the document, a line below 1 means
 * line 1, and a column past the line's end stops at that end.
 */
export function offsetAt(doc: Text, line: number, col: number): number {
  const lineNo = Math.floor(line);
  if (lineNo > doc.lines) return doc.length;
  const target = doc.line(lineNo >= 1 ? lineNo : 1);
  let pos = target.from;
  // NaN and anything below 1 walk no code points at all.
  for (let steps = Math.floor(col) - 1; steps > 0 && pos < target.to; steps--) {
    const code = target.text.codePointAt(pos - target.from) ?? 0;
    pos += code > 0xffff ? 2 : 1;
  }
  return pos;
}
