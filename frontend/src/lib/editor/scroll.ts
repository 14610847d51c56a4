// Scroll arithmetic of the editor, apart from the DOM it is read from.

/** How far down a scroller is, 0 at the top to 1 at the bottom; 0 when nothing scrolls. */
export function scrollRatio(scrollTop: number, scrollHeight: number, clientHeight: number): number {
  const range = scrollHeight - clientHeight;
  if (!(range > 0)) return 0;
  return clamp(scrollTop / range, 0, 1);
}

/** The scroll offset that puts a scroller at `ratio` (limited to 0..1) of its range. */
export function scrollTopAt(ratio: number, scrollHeight: number, clientHeight: number): number {
  const range = Math.max(0, scrollHeight - clientHeight);
  return clamp(Number.isNaN(ratio) ? 0 : ratio, 0, 1) * range;
}

/** A requested line number made whole and kept within 1..lines. */
export function clampLine(line: number, lines: number): number {
  return clamp(Number.isNaN(line) ? 1 : Math.round(line), 1, Math.max(1, lines));
}

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}
