// Keyboard behaviour shared by the page's toolbars and dialogs, as Svelte
// attachments (`{@attach …}`): the toolbar's arrow keys with a single Tab
// stop, and a dialog's focus kept inside it and given back when it closes.

import { afterFrame } from '../frame';

const FOCUSABLE =
  'a[href], button, input, select, textarea, summary, [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

/** Elements the Tab key reaches inside `root`, in document order. */
export function tabbables(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) =>
      !(element as HTMLButtonElement).disabled &&
      element.tabIndex >= 0 &&
      !element.closest('[inert], [hidden]') &&
      element.getClientRects().length > 0,
  );
}

/** Items of a toolbar: its controls, not those of a menu opened from it. */
function toolbarItems(root: HTMLElement, drawnOnly = true): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>('button, input, select')].filter(
    (element) =>
      element.closest('[role="toolbar"]') === root &&
      !element.closest('[role="menu"]') &&
      !(element as HTMLButtonElement).disabled &&
      (!drawnOnly || element.getClientRects().length > 0),
  );
}

const KEYS: Record<string, (index: number, count: number) => number> = {
  ArrowRight: (index, count) => (index + 1) % count,
  ArrowLeft: (index, count) => (index - 1 + count) % count,
  Home: () => 0,
  End: (_index, count) => count - 1,
};

/**
 * A `role="toolbar"`: one Tab stop (the item last used, the first at the
 * start), Left/Right move between the items and wrap, Home/End go to the
 * ends. Text fields keep their arrow keys.
 */
export function rovingToolbar(root: HTMLElement): () => void {
  let current: HTMLElement | undefined;
  let stopped = false;
  const sync = (drawnOnly = true): void => {
    const items = toolbarItems(root, drawnOnly);
    if (!current || !items.includes(current)) current = items[0];
    for (const item of items) item.tabIndex = item === current ? 0 : -1;
  };
  // Which items are drawn is a question of layout: asked while the page is
  // being built, it lays the whole page out once more each time. So the Tab
  // stop is set from the markup at once and checked against the drawn items
  // after the next frame.
  let checking = false;
  const syncSoon = (): void => {
    if (checking) return;
    checking = true;
    afterFrame(() => {
      checking = false;
      if (!stopped) sync();
    });
  };
  const focusin = (event: FocusEvent): void => {
    const target = event.target as HTMLElement;
    if (toolbarItems(root).includes(target)) {
      current = target;
      sync();
    }
  };
  const keydown = (event: KeyboardEvent): void => {
    const move = KEYS[event.key];
    const target = event.target as HTMLElement;
    if (!move || event.altKey || event.ctrlKey || event.metaKey) return;
    if (target instanceof HTMLInputElement && target.type !== 'checkbox') return;
    const items = toolbarItems(root);
    const index = items.indexOf(target);
    if (index < 0) return;
    event.preventDefault();
    items[move(index, items.length)]?.focus();
  };
  sync(false);
  syncSoon();
  const observer = new MutationObserver(syncSoon);
  observer.observe(root, { childList: true, subtree: true, attributes: true, attributeFilter: ['disabled'] });
  root.addEventListener('focusin', focusin);
  root.addEventListener('keydown', keydown);
  return () => {
    stopped = true;
    observer.disconnect();
    root.removeEventListener('focusin', focusin);
    root.removeEventListener('keydown', keydown);
  };
}

/** Open dialogs, the topmost last: only that one holds the focus. */
const traps: HTMLElement[] = [];

/**
 * A modal dialog: Tab and Shift+Tab cycle through its controls only, the
 * focus moves in when it opens (to `initial`, else the dialog itself) and
 * goes back to where it was when the dialog closes, if that is still there.
 */
export function trapFocus(initial?: () => HTMLElement | null | undefined): (root: HTMLElement) => () => void {
  return (root) => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    traps.push(root);
    const topmost = (): boolean => traps[traps.length - 1] === root;
    const keydown = (event: KeyboardEvent): void => {
      if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey || !topmost()) return;
      const items = tabbables(root);
      if (items.length === 0) {
        event.preventDefault();
        return;
      }
      const first = items[0]!;
      const last = items[items.length - 1]!;
      const inside = root.contains(document.activeElement);
      if (event.shiftKey && (document.activeElement === first || !inside)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (document.activeElement === last || !inside)) {
        event.preventDefault();
        first.focus();
      }
    };
    // A stray focus elsewhere comes back in, unless the dialog is closing
    // meanwhile (its caller may move the focus on purpose as it closes it).
    const focusin = (event: FocusEvent): void => {
      if (!topmost() || root.contains(event.target as Node)) return;
      queueMicrotask(() => {
        if (root.isConnected && topmost() && !root.contains(document.activeElement)) (tabbables(root)[0] ?? root).focus();
      });
    };
    document.addEventListener('keydown', keydown, true);
    document.addEventListener('focusin', focusin, true);
    queueMicrotask(() => {
      if (root.contains(document.activeElement)) return;
      const target = initial?.() ?? root;
      if (target === root && root.tabIndex < 0 && !root.hasAttribute('tabindex')) root.tabIndex = -1;
      target.focus();
    });
    return () => {
      traps.splice(traps.indexOf(root), 1);
      document.removeEventListener('keydown', keydown, true);
      document.removeEventListener('focusin', focusin, true);
      // After the dialog's own DOM is gone, and only where the focus went nowhere
      // (the caller may have put it somewhere on purpose).
      queueMicrotask(() => {
        const now = document.activeElement;
        const lost = !now || now === document.body || !now.isConnected;
        if (lost && before?.isConnected && (traps.length === 0 || traps[traps.length - 1]!.contains(before)))
          before.focus({ preventScroll: true });
      });
    };
  };
}
