// The page's own preferences in the web view's local storage. One store is
// shared by every window of the installation. Storage may be missing (a
// private profile, a locked-down web view) or throw on any access; then every
// value reads as its default and nothing is written.

export type ThemeChoice = 'dark' | 'light' | 'auto';
export type LineHeight = 'compact' | 'comfortable' | 'spacious';

/** The subset of the Storage interface the page needs; tests pass their own. */
export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export const KEYS = {
  theme: 'tarnwick_theme',
  editorHidden: 'tarnwick-editor-hidden',
  filledBy: 'tarnwick_filled_by',
  externalReuse: 'tarnwick-external-reuse',
  sidebarWidth: 'tarnwick-sidebar-width',
  sidebarHidden: 'tarnwick-sidebar-hidden',
  lineHeight: 'tarnwick-line-height',
} as const;

function pageStorage(): KeyValueStore | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    // Some engines throw on the mere access of `localStorage`.
    return undefined;
  }
}

/** Typed, guarded access to the stored preferences. */
export class Preferences {
  readonly #store: () => KeyValueStore | undefined;

  constructor(store: () => KeyValueStore | undefined = pageStorage) {
    this.#store = store;
  }

  /** The stored text, or null when absent or storage is unusable. */
  read(key: string): string | null {
    try {
      return this.#store()?.getItem(key) ?? null;
    } catch {
      return null;
    }
  }

  write(key: string, value: string): void {
    try {
      this.#store()?.setItem(key, value);
    } catch {
      // Full, disabled or refused: the preference simply is not remembered.
    }
  }

  #oneOf<T extends string>(key: string, allowed: readonly T[], fallback: T): T {
    const value = this.read(key);
    return allowed.includes(value as T) ? (value as T) : fallback;
  }

  #flag(key: string): boolean {
    return this.read(key) === '1';
  }

  get theme(): ThemeChoice {
    return this.#oneOf<ThemeChoice>(KEYS.theme, ['dark', 'light', 'auto'], 'auto');
  }
  set theme(value: ThemeChoice) {
    this.write(KEYS.theme, value);
  }

  get editorHidden(): boolean {
    return this.#flag(KEYS.editorHidden);
  }
  set editorHidden(value: boolean) {
    this.write(KEYS.editorHidden, value ? '1' : '0');
  }

  get filledBy(): string {
    return this.read(KEYS.filledBy) ?? '';
  }
  set filledBy(value: string) {
    this.write(KEYS.filledBy, value);
  }

  get externalReuse(): boolean {
    return this.#flag(KEYS.externalReuse);
  }
  set externalReuse(value: boolean) {
    this.write(KEYS.externalReuse, value ? '1' : '0');
  }

  /** Pixels; anything that is not a positive finite number reads as the default. */
  get sidebarWidth(): number {
    const text = this.read(KEYS.sidebarWidth);
    const value = text === null || text.trim() === '' ? NaN : Number(text);
    return Number.isFinite(value) && value > 0 ? value : 280;
  }
  set sidebarWidth(value: number) {
    this.write(KEYS.sidebarWidth, String(value));
  }

  get sidebarHidden(): boolean {
    return this.#flag(KEYS.sidebarHidden);
  }
  set sidebarHidden(value: boolean) {
    this.write(KEYS.sidebarHidden, value ? '1' : '0');
  }

  get lineHeight(): LineHeight {
    return this.#oneOf<LineHeight>(KEYS.lineHeight, ['compact', 'comfortable', 'spacious'], 'compact');
  }
  set lineHeight(value: LineHeight) {
    this.write(KEYS.lineHeight, value);
  }
}

/** The page's preferences. */
export const preferences = new Preferences();
