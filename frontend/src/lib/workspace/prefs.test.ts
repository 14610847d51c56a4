import { describe, expect, it } from 'vitest';
import { KEYS, Preferences, type KeyValueStore } from './prefs';

class MemoryStore implements KeyValueStore {
  values = new Map<string, string>();
  getItem(key: string): string | null {
    return this.values.get(key) ?? null;
  }
  setItem(key: string, value: string): void {
    this.values.set(key, value);
  }
}

function withStored(key: string, value: string | null): Preferences {
  const store = new MemoryStore();
  if (value !== null) store.values.set(key, value);
  return new Preferences(() => store);
}

type Getter = 'theme' | 'editorHidden' | 'filledBy' | 'externalReuse' | 'sidebarWidth' | 'sidebarHidden' | 'lineHeight';

describe('stored preferences', () => {
  // [property, key, stored text (null = absent), value read]
  const cases: [Getter, string, string | null, unknown][] = [
    ['theme', KEYS.theme, null, 'auto'],
    ['theme', KEYS.theme, 'light', 'light'],
    ['theme', KEYS.theme, 'dark', 'dark'],
    ['theme', KEYS.theme, 'Dark', 'auto'],
    ['theme', KEYS.theme, '"dark"', 'auto'],
    ['editorHidden', KEYS.editorHidden, null, false],
    ['editorHidden', KEYS.editorHidden, '1', true],
    ['editorHidden', KEYS.editorHidden, 'true', false],
    ['filledBy', KEYS.filledBy, null, ''],
    ['filledBy', KEYS.filledBy, 'Ada Muster', 'Ada Muster'],
    ['externalReuse', KEYS.externalReuse, '1', true],
    ['externalReuse', KEYS.externalReuse, '0', false],
    ['sidebarWidth', KEYS.sidebarWidth, null, 280],
    ['sidebarWidth', KEYS.sidebarWidth, '312.5', 312.5],
    ['sidebarWidth', KEYS.sidebarWidth, 'wide', 280],
    ['sidebarWidth', KEYS.sidebarWidth, '', 280],
    ['sidebarWidth', KEYS.sidebarWidth, '-4', 280],
    ['sidebarHidden', KEYS.sidebarHidden, '1', true],
    ['lineHeight', KEYS.lineHeight, null, 'compact'],
    ['lineHeight', KEYS.lineHeight, 'spacious', 'spacious'],
    ['lineHeight', KEYS.lineHeight, 'huge', 'compact'],
  ];
  it.each(cases)('%s reads %j from %s = %j', (property, key, stored, expected) => {
    expect(withStored(key, stored)[property]).toEqual(expected);
  });

  it('writes the documented texts under the documented keys', () => {
    const store = new MemoryStore();
    const prefs = new Preferences(() => store);
    prefs.theme = 'light';
    prefs.editorHidden = true;
    prefs.externalReuse = false;
    prefs.sidebarWidth = 301;
    prefs.lineHeight = 'comfortable';
    expect(Object.fromEntries(store.values)).toEqual({
      tarnwick_theme: 'light',
      'tarnwick-editor-hidden': '1',
      'tarnwick-external-reuse': '0',
      'tarnwick-sidebar-width': '301',
      'tarnwick-line-height': 'comfortable',
    });
  });

  it.each([
    ['no storage at all', () => undefined],
    ['storage whose access throws', () => {
      throw new Error('SecurityError');
    }],
    ['storage whose every call throws', () => ({
      getItem: () => {
        throw new Error('denied');
      },
      setItem: () => {
        throw new Error('QuotaExceededError');
      },
    })],
  ])('with %s reads defaults and writes nothing without throwing', (_name, store) => {
    const prefs = new Preferences(store as () => KeyValueStore | undefined);
    expect(() => {
      prefs.theme = 'dark';
      prefs.editorHidden = true;
    }).not.toThrow();
    expect([prefs.theme, prefs.editorHidden, prefs.sidebarWidth, prefs.lineHeight]).toEqual([
      'auto',
      false,
      280,
      'compact',
    ]);
  });
});
