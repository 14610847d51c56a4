/**
 * Runs `fn` once the next frame has been drawn. Work that reads the layout
 * (sizes, computed styles) costs little then, where before the frame it would
 * make the engine lay the page out an extra time.
 */
export function afterFrame(fn: () => void): void {
  requestAnimationFrame(() => setTimeout(fn, 0));
}
