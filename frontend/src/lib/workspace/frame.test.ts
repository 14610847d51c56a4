import { describe, expect, it } from 'vitest';
import { Layout } from './layout.svelte';
import { KEYS, Preferences, type KeyValueStore } from './prefs';
import { Theme, type SystemScheme } from './theme.svelte';

function memory(initial: Record<string, string> = {}) {
  const values = new Map(Object.entries(initial));
  const writes: string[] = [];
  const store: KeyValueStore = {
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => {
      writes.push(`${key}=${value}`);
      values.set(key, value);
    },
  };
  return { prefs: new Preferences(() => store), writes };
}

/** A system colour preference the test can switch. */
function system(dark: boolean) {
  let listener: (() => void) | undefined;
  const scheme: SystemScheme = {
    prefersDark: () => dark,
    watch: (changed) => {
      listener = changed;
      return () => (listener = undefined);
    },
  };
  return {
    scheme,
    switchTo(next: boolean) {
      dark = next;
      listener?.();
    },
  };
}

describe('theme', () => {
  it('cycles dark → light → auto → dark and stores every step', () => {
    const { prefs, writes } = memory({ [KEYS.theme]: 'dark' });
    const theme = new Theme(prefs, system(true).scheme);
    const seen: string[] = [];
    for (let i = 0; i < 3; i++) {
      theme.cycle();
      seen.push(theme.appTheme);
    }
    expect(seen).toEqual(['light', 'auto', 'dark']);
    expect(writes).toEqual(['tarnwick_theme=light', 'tarnwick_theme=auto', 'tarnwick_theme=dark']);
  });

  it.each([
    // [choice, system dark at start, system dark later, effective at start, effective later]
    ['auto', false, true, 'light', 'dark'],
    ['auto', true, false, 'dark', 'light'],
    ['light', false, true, 'light', 'light'],
    ['dark', false, false, 'dark', 'dark'],
  ] as const)('%s with the system going from dark=%s to dark=%s', (choice, before, after, first, then) => {
    const { prefs } = memory({ [KEYS.theme]: choice });
    const sys = system(before);
    const theme = new Theme(prefs, sys.scheme);
    theme.start();
    expect(theme.effectiveAppTheme).toBe(first);
    sys.switchTo(after);
    expect(theme.effectiveAppTheme).toBe(then);
    theme.stop();
  });

  it('ignores a set-theme value that is none of the three', () => {
    const { prefs, writes } = memory();
    const theme = new Theme(prefs, system(false).scheme);
    theme.appTheme = 'blue';
    theme.appTheme = undefined;
    expect([theme.appTheme, writes]).toEqual(['auto', []]);
  });
});

describe('layout', () => {
  it.each([
    [-500, 10],
    [0, 10],
    [9.5, 10],
    [42, 42],
    [1280, 90],
    [NaN, 50],
  ])('the splitter dragged to %s%% gives %s%%', (percent, expected) => {
    const layout = new Layout(memory().prefs);
    layout.dragSplitTo(percent * 10, 1000);
    expect(layout.splitWidth).toBe(expected);
  });

  it('does not follow a drag while the editor is hidden', () => {
    const layout = new Layout(memory().prefs);
    layout.isEditorHidden = true;
    layout.dragSplitTo(300, 1000);
    expect(layout.splitWidth).toBe(50);
  });

  it('keeps the preview zoom within 50..200 in steps of 5', () => {
    const layout = new Layout(memory().prefs);
    layout.zoom(1);
    expect(layout.previewZoom).toBe(95);
    layout.zoom(100);
    expect(layout.previewZoom).toBe(200);
    layout.zoom(-100);
    expect(layout.previewZoom).toBe(50);
  });

  it('stores the editor state, except while it is hidden automatically at start-up', () => {
    const { prefs, writes } = memory({ [KEYS.editorHidden]: '0' });
    const layout = new Layout(prefs);
    layout.hideAutomatically();
    expect(layout.isEditorHidden).toBe(true);
    expect(writes).toEqual([]);
    layout.toggleEditor();
    layout.toggleEditor();
    expect(writes).toEqual(['tarnwick-editor-hidden=0', 'tarnwick-editor-hidden=1']);
    // Focus mode covers the editor without changing the stored state.
    layout.toggleFocusMode();
    expect(writes).toHaveLength(2);
  });

  it('starts with the editor hidden when that was stored', () => {
    expect(new Layout(memory({ [KEYS.editorHidden]: '1' }).prefs).isEditorHidden).toBe(true);
  });
});
