// The colour theme: the user's choice (dark, light or following the system)
// and the theme actually in force.
import { preferences, type Preferences, type ThemeChoice } from './prefs';

export type EffectiveTheme = 'dark' | 'light';

const CYCLE: Record<ThemeChoice, ThemeChoice> = { dark: 'light', light: 'auto', auto: 'dark' };

export function isThemeChoice(value: unknown): value is ThemeChoice {
  return value === 'dark' || value === 'light' || value === 'auto';
}

/** The system's dark-colour preference as the theme needs it. */
export interface SystemScheme {
  prefersDark(): boolean;
  /** Calls `changed` on every change; returns the function that stops listening. */
  watch(changed: () => void): () => void;
}

export function browserScheme(): SystemScheme {
  const query = typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : undefined;
  return {
    prefersDark: () => query?.matches ?? false,
    watch: (changed) => {
      query?.addEventListener('change', changed);
      return () => query?.removeEventListener('change', changed);
    },
  };
}

export class Theme {
  #choice = $state<ThemeChoice>('auto');
  #systemDark = $state(false);
  readonly #prefs: Preferences;
  readonly #scheme: SystemScheme;
  #stopWatching: (() => void) | undefined;

  constructor(prefs: Preferences = preferences, scheme: SystemScheme = browserScheme()) {
    this.#prefs = prefs;
    this.#scheme = scheme;
    this.#choice = prefs.theme;
    this.#systemDark = scheme.prefersDark();
  }

  /** Follows the system's preference until `stop` is called. */
  start(): void {
    this.#stopWatching ??= this.#scheme.watch(() => {
      this.#systemDark = this.#scheme.prefersDark();
    });
  }

  stop(): void {
    this.#stopWatching?.();
    this.#stopWatching = undefined;
  }

  get appTheme(): ThemeChoice {
    return this.#choice;
  }

  /** Values other than the three choices are ignored. */
  set appTheme(value: unknown) {
    if (!isThemeChoice(value)) return;
    this.#choice = value;
    this.#prefs.theme = value;
  }

  get effectiveAppTheme(): EffectiveTheme {
    if (this.#choice === 'auto') return this.#systemDark ? 'dark' : 'light';
    return this.#choice;
  }

  /** dark → light → auto → dark. */
  cycle(): void {
    this.appTheme = CYCLE[this.#choice];
  }
}

/** What the preview needs to know of a theme (container colours and diagram settings). */
export interface ThemeRecord {
  id: EffectiveTheme;
  container: { background: string; color: string };
  diagramTheme: 'dark' | 'default';
  diagramVariables: Record<string, string>;
}

export const THEMES: Record<EffectiveTheme, ThemeRecord> = {
  dark: {
    id: 'dark',
    container: { background: '#0f172a', color: '#f1f5f9' },
    diagramTheme: 'dark',
    diagramVariables: { lineColor: '#94a3b8', textColor: '#f1f5f9', background: '#1e293b', mainBkg: '#1e293b' },
  },
  light: {
    id: 'light',
    container: { background: '#ffffff', color: '#0f172a' },
    diagramTheme: 'default',
    diagramVariables: {
      lineColor: '#334155',
      textColor: '#0f172a',
      background: '#ffffff',
      mainBkg: '#ffffff',
      primaryColor: '#eef2ff',
      edgeLabelBackground: '#ffffff',
      tertiaryColor: '#ffffff',
    },
  },
};
