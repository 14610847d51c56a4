// The page's message catalogue: its own texts in four languages, and the
// labels of the native menu, which the page sends to the shell so that the
// menu bar always speaks the page's language.
import { de } from './de';
import { en } from './en';
import { es } from './es';
import { fr } from './fr';

export type Locale = 'en' | 'de' | 'es' | 'fr';

export const locales: readonly Locale[] = ['en', 'de', 'es', 'fr'];

// Copies, so that merged texts change the live catalogue and never the
// language modules themselves.
export const messages: Record<Locale, Record<string, string>> = {
  en: { ...en },
  de: { ...de },
  es: { ...es },
  fr: { ...fr },
};

function isLocale(value: string): value is Locale {
  return (locales as readonly string[]).includes(value);
}

/** The page's language for the web view's language tag ("de-DE" → de); English when none of ours fits. */
export function initialLocale(webViewLanguage: string): Locale {
  const primary = (webViewLanguage.split('-')[0] ?? '').toLowerCase();
  return isLocale(primary) ? primary : 'en';
}

// The text of `key` in one catalogue, or undefined when it is missing or
// empty. Only own entries count: a key such as "toString" must not reach the
// object's prototype.
function textOf(catalogue: Record<string, string> | undefined, key: string): string | undefined {
  if (catalogue === undefined || !Object.hasOwn(catalogue, key)) return undefined;
  const text = catalogue[key];
  return typeof text === 'string' && text !== '' ? text : undefined;
}

// Fills the text's "%s" placeholders from left to right with the arguments.
// Only the text's own placeholders are filled: an argument that itself holds
// "%s" (a file name, say) is inserted as it is and never refilled by the next
// argument. Placeholders left over when the arguments run out stay visible.
function fill(text: string, args: readonly unknown[]): string {
  let done = '';
  let rest = text;
  for (const arg of args) {
    const at = rest.indexOf('%s');
    if (at < 0) break;
    done += rest.slice(0, at) + String(arg);
    rest = rest.slice(at + 2);
  }
  return done + rest;
}

/** The text of `key` in `locale` with the arguments filled in; the key itself when the text is missing or empty. */
export function translate(locale: Locale, key: string, ...args: unknown[]): string {
  return fill(textOf(messages[locale], key) ?? key, args);
}

/** Adds or replaces texts; languages the catalogue does not have are ignored. */
export function mergeMessages(extra: Record<string, Record<string, string>>): void {
  for (const [locale, texts] of Object.entries(extra)) {
    if (isLocale(locale)) Object.assign(messages[locale], texts);
  }
}

/** Title and text of the about box; a language without them borrows the German ones. */
export function aboutText(locale: Locale, version: string): { title: string; body: string } {
  const pick = (key: string): string =>
    textOf(messages[locale], key) ?? textOf(messages.de, key) ?? key;
  return { title: pick('aboutTitle'), body: fill(pick('aboutBody'), [version]) };
}

/**
 * The labels for the shell's UpdateMenu: the locale code under
 * `currentLocale`, every `menu…` text of that language and the about texts.
 * Menu texts go out as they are, even when empty, because the shell has its
 * own fallback labels for empty ones; a key name would be a worse label.
 */
export function menuLabels(locale: Locale, version: string): Record<string, string> {
  const labels: Record<string, string> = { currentLocale: locale };
  for (const [key, text] of Object.entries(messages[locale] ?? {})) {
    if (key.startsWith('menu')) labels[key] = text;
  }
  const about = aboutText(locale, version);
  labels['aboutTitle'] = about.title;
  labels['aboutBody'] = about.body;
  return labels;
}
