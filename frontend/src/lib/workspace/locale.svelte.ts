// The page-wide language and its translation function. Everything that shows
// a catalogue text reads `i18n.t`, so a language switch updates it at once.
import { initialLocale, locales, translate, type Locale } from '../i18n';

export function isLocale(value: unknown): value is Locale {
  return typeof value === 'string' && (locales as readonly string[]).includes(value);
}

function webViewLanguage(): string {
  return typeof navigator === 'undefined' ? '' : (navigator.language ?? '');
}

class LocaleState {
  current = $state<Locale>(initialLocale(webViewLanguage()));

  /** The catalogue text of `key` in the current language, placeholders filled. */
  readonly t = $derived.by(() => {
    const locale = this.current;
    return (key: string, ...args: unknown[]): string => translate(locale, key, ...args);
  });

  /** Values other than the four languages are ignored. */
  set(value: unknown): void {
    if (isLocale(value)) this.current = value;
  }
}

export const i18n = new LocaleState();
