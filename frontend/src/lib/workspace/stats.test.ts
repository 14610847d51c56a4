import { describe, expect, it } from 'vitest';
import { countWords, diagnosticsTooltip, documentStats, WordCount, znxSummary } from './stats';

describe('status bar numbers', () => {
  it.each([
    ['', { words: 0, characters: 0, minutes: 0 }],
    ['   \n\t ', { words: 0, characters: 6, minutes: 0 }],
    ['one', { words: 1, characters: 3, minutes: 1 }],
    ['  two\n\nwords  ', { words: 2, characters: 14, minutes: 1 }],
    ['w '.repeat(225).trim(), { words: 225, characters: 449, minutes: 1 }],
    ['w '.repeat(226).trim(), { words: 226, characters: 451, minutes: 2 }],
  ])('%j counts %j', (text, expected) => {
    expect(documentStats(text)).toEqual(expected);
  });

  it('takes every kind of white space the way splitting at white space does', () => {
    const spaces = ['\u00a0', '\u1680', '\u2000', '\u200a', '\u2028', '\u2029', '\u202f', '\u205f', '\u3000', '\ufeff', '\v', '\f', '\r'];
    const notSpaces = ['\u200b', '\u180e', '\u0085', '\u00ad'];
    const text = `a${spaces.join('b')}c${notSpaces.join('d')}e`;
    expect(documentStats(text).words).toBe(text.trim().split(/\s+/).length);
    expect(documentStats(text).words).toBe(spaces.length + 1);
  });

  it('counts edited texts around the change the same as afresh', () => {
    let seed = 3;
    const random = (n: number): number => (seed = (seed * 1103515245 + 12345) % 2147483648) % n;
    const pieces = ['a', 'bc', ' ', '\n', '  ', 'word', '\u00a0', '😀', ''];
    const count = new WordCount();
    let text = 'one two  three\nfour';
    expect(count.of(text)).toBe(4);
    for (let round = 0; round < 500; round++) {
      const from = random(text.length + 1);
      const to = Math.min(text.length, from + random(5));
      const insert = Array.from({ length: random(3) }, () => pieces[random(pieces.length)]).join('');
      // Now and then a text with nothing in common with the one before.
      text = round % 97 === 0 ? insert : text.slice(0, from) + insert + text.slice(to);
      expect(count.of(text), JSON.stringify(text)).toBe(countWords(text));
    }
  });

  const d = (severity: string, line = 1, message = 'm') => ({ line, col: 1, severity, code: 'c', message });
  it.each([
    ['no analysis', null, null],
    ['a plain document', { detected: false, diagnostics: [] }, null],
    ['a clean ZNX document', { detected: true, diagnostics: [] }, { errors: 0, warnings: 0 }],
    ['only notes', { detected: true, diagnostics: [d('info')] }, { errors: 0, warnings: 0 }],
    [
      'errors and warnings',
      { detected: true, diagnostics: [d('error'), d('warning'), d('error'), d('info')] },
      { errors: 2, warnings: 1 },
    ],
    ['a list that is not one', { detected: true, diagnostics: null }, { errors: 0, warnings: 0 }],
  ])('ZNX segment for %s', (_name, analysis, expected) => {
    const summary = znxSummary(analysis);
    if (expected === null) expect(summary).toBeNull();
    else expect(summary).toMatchObject(expected);
  });

  it('lists every finding with its line in the tooltip', () => {
    expect(diagnosticsTooltip([d('error', 3, 'Feld offen'), d('warning', 12, 'Tabelle eng')], 'Zeile')).toBe(
      'Zeile 3: Feld offen\nZeile 12: Tabelle eng',
    );
  });
});
