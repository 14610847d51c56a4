import { afterEach, describe, expect, it } from 'vitest';
import { de } from './de';
import { en } from './en';
import { es } from './es';
import { fr } from './fr';
import {
  aboutText,
  initialLocale,
  locales,
  menuLabels,
  mergeMessages,
  messages,
  translate,
  type Locale,
} from './index';

const pristine: Record<Locale, Record<string, string>> = { en, de, es, fr };

// Merging changes the shared catalogue; every test starts from the shipped texts.
afterEach(() => {
  for (const locale of locales) messages[locale] = { ...pristine[locale] };
});

const placeholders = (text: string): number => text.split('%s').length - 1;
const translations = (['de', 'es', 'fr'] as const).map((locale) => [locale] as const);

describe('catalogue', () => {
  it('has 222 English keys, and every language has exactly those keys', () => {
    expect(Object.keys(messages.en)).toHaveLength(222);
    for (const locale of locales) {
      expect(Object.keys(messages[locale]).sort(), locale).toEqual(Object.keys(messages.en).sort());
    }
  });

  it.each(translations)('%s has the English number of "%%s" in every text, and no empty text', (locale) => {
    const mismatched = Object.entries(messages.en)
      .filter(([key, text]) => placeholders(messages[locale][key] ?? '') !== placeholders(text))
      .map(([key]) => key);
    expect(mismatched).toEqual([]);
    const empty = Object.entries(messages[locale]).filter(([, text]) => text.trim() === '');
    expect(empty).toEqual([]);
  });

  it('keeps the English texts with their typographic characters', () => {
    expect(translate('en', 'unsavedOne', 'a.md')).toBe('“a.md” has unsaved changes. Save them?');
    expect(messages.en['formFillInvalid']).toBe('"%s" is not a valid value for %s – please choose again');
    expect(messages.en['formFillLoadHint']).toBe(
      'Set field values from a JSON file ({"field": "value"}, true/false for check boxes)',
    );
    expect(messages.en['menuNewFromTemplate']).toBe('New from Template…');
    expect(messages.en['menuOpen']).toBe('Open...');
  });

  it('quotes a placeholder the way each language does', () => {
    const quoted = { de: '„%s“', es: '«%s»', fr: '«\u202f%s\u202f»' };
    for (const [locale, quote] of Object.entries(quoted) as [Locale, string][]) {
      for (const key of ['unsavedOne', 'aboutModuleLicense', 'formFillInvalid']) {
        expect(messages[locale][key], `${locale} ${key}`).toContain(quote);
      }
    }
  });

  it('uses the ellipsis character and no accelerator marks in translations', () => {
    for (const [locale] of translations) {
      for (const [key, text] of Object.entries(messages[locale])) {
        expect(text, `${locale} ${key}`).not.toContain('...');
        if (messages.en[key]?.includes('…')) expect(text, `${locale} ${key}`).toContain('…');
        if (key.startsWith('menu')) expect(text, `${locale} ${key}`).not.toMatch(/[&_]/);
      }
    }
  });

  it('keeps French punctuation apart from the words with no-break spaces', () => {
    for (const [key, text] of Object.entries(messages.fr)) {
      // A plain space would let the mark wrap onto a line of its own; no space at all is wrong too.
      expect(text, key).not.toMatch(/ [:;?!»]|« /);
      expect(text, key).not.toMatch(/[\p{L}\d)][;?!»]|[\p{L}\d)]:|«[^\u202f]/u);
    }
    expect(messages.fr['pdfExported']).toBe('PDF enregistré\u00a0: %s');
  });

  it.each(locales.map((locale) => [locale]))('%s about text: name and version, blank line, tagline, blank line, notice', (locale) => {
    const lines = (messages[locale]['aboutBody'] ?? '').split('\n');
    expect(lines[0]).toBe('Tarnwick v%s');
    expect(lines[1]).toBe('');
    expect(lines[2]).toMatch(/Markdown/);
    expect(lines[3]).toBe('');
    expect(lines.length).toBeGreaterThanOrEqual(5);
    expect(lines.slice(4).every((line) => line.trim() !== '')).toBe(true);
    expect(lines.join('\n')).toMatch(/Tarnwick/);
  });

  it('has the English tagline word for word', () => {
    expect((messages.en['aboutBody'] ?? '').split('\n')[2]).toBe(
      'An easy to use cross platform Markdown viewer and editor.',
    );
  });
});

describe('translate', () => {
  it('fills placeholders from the first argument to the last', () => {
    expect(translate('en', 'filesLoaded', 3)).toBe('Loaded 3 files');
    expect(translate('en', 'signatureDropBody', 'A', 'B')).toMatch(/^This file was signed by A on B\. /);
    expect(translate('de', 'signatureDropBody', 'A', 'B')).toMatch(/^Diese Datei wurde von A am B signiert\. /);
  });

  it('leaves placeholders without an argument, and ignores arguments without a placeholder', () => {
    expect(translate('en', 'formFillInvalid', 'x')).toBe('"x" is not a valid value for %s – please choose again');
    expect(translate('en', 'formFillInvalid')).toBe(messages.en['formFillInvalid']);
    expect(translate('en', 'filesLoaded', 1, 2)).toBe('Loaded 1 files');
    expect(translate('en', 'cancel', 'x')).toBe('Cancel');
  });

  it('converts arguments to text and inserts them literally', () => {
    mergeMessages({ en: { probe: '%s|%s|%s|%s|%s|%s' } });
    expect(translate('en', 'probe', 0, false, null, undefined, ['a', 'b'], 1.5)).toBe('0|false|null|undefined|a,b|1.5');
    // An argument's own "%s" is not a placeholder, and "$&" is not a replacement pattern.
    expect(translate('en', 'formFillInvalid', '100%s', '$&')).toBe(
      '"100%s" is not a valid value for $& – please choose again',
    );
  });

  it.each([
    ['a key the catalogue lacks', 'en', 'noSuchKey'],
    ['a key with an empty text', 'en', 'emptied'],
    ['a name of the object prototype', 'en', 'toString'],
    ['a language the catalogue lacks', 'pt', 'cancel'],
  ])('shows the key itself for %s', (_case, locale, key) => {
    mergeMessages({ en: { emptied: '' } });
    expect(translate(locale as Locale, key, 'x')).toBe(key);
  });
});

describe('mergeMessages', () => {
  it('replaces and adds texts of known languages only', () => {
    mergeMessages({
      de: { cancel: 'Verwerfen', extraKey: 'Zusatz' },
      xx: { cancel: 'nope' },
    });
    expect(translate('de', 'cancel')).toBe('Verwerfen');
    expect(translate('de', 'extraKey')).toBe('Zusatz');
    expect(translate('en', 'cancel')).toBe('Cancel');
    expect(translate('en', 'extraKey')).toBe('extraKey');
    expect(Object.keys(messages).sort()).toEqual(['de', 'en', 'es', 'fr']);
    expect(de.cancel).toBe('Abbrechen');
  });

  it('changes nothing for an empty set', () => {
    mergeMessages({});
    expect(messages.de).toEqual(de);
  });
});

describe('menuLabels', () => {
  const menuKeys = Object.keys(en).filter((key) => key.startsWith('menu'));

  it.each(locales.map((locale) => [locale]))('%s: locale code, every menu text, about title and body with the version', (locale) => {
    const labels = menuLabels(locale, '2.3.4');
    expect(Object.keys(labels).sort()).toEqual(['aboutBody', 'aboutTitle', 'currentLocale', ...menuKeys].sort());
    expect(labels['currentLocale']).toBe(locale);
    for (const key of menuKeys) expect(labels[key]).toBe(messages[locale][key]);
    expect(labels['aboutTitle']).toBe(messages[locale]['aboutTitle']);
    expect(labels['aboutBody']).toMatch(/^Tarnwick v2\.3\.4\n\n/);
    expect(labels['aboutBody']).not.toContain('%s');
  });

  it('covers the whole menu bar', () => {
    expect(menuKeys).toHaveLength(32);
    expect(menuLabels('de', '1.0.0')).toMatchObject({ menuFile: 'Datei', menuEdit: 'Bearbeiten', menuAbout: 'Über Tarnwick' });
  });

  it('passes an emptied menu text on as empty, so the shell uses its own fallback', () => {
    mergeMessages({ fr: { menuEdit: '' } });
    expect(menuLabels('fr', '1.0.0')['menuEdit']).toBe('');
  });
});

describe('aboutText', () => {
  it('speaks the current language with the version on the first line', () => {
    const about = aboutText('es', '1.9.1');
    expect(about.title).toBe('Acerca de Tarnwick');
    expect(about.body.split('\n')[0]).toBe('Tarnwick v1.9.1');
  });

  it('borrows the German texts when the language has none', () => {
    mergeMessages({ fr: { aboutTitle: '' } });
    expect(aboutText('fr', '1.0.0').title).toBe('Über Tarnwick');
    expect(aboutText('pt' as Locale, '1.0.0')).toEqual({
      title: 'Über Tarnwick',
      body: (messages.de['aboutBody'] ?? '').replace('%s', '1.0.0'),
    });
  });
});

describe('initialLocale', () => {
  it.each([
    ['de-DE', 'de'],
    ['FR', 'fr'],
    ['es-419', 'es'],
    ['en-GB', 'en'],
    ['fr-CA-x-priv', 'fr'],
    ['pt-BR', 'en'],
    ['it', 'en'],
    ['', 'en'],
  ])('%j → %s', (language, locale) => {
    expect(initialLocale(language)).toBe(locale);
  });
});
