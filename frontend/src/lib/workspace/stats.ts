// The numbers of the status bar.
import type { Analysis } from '../bridge';
import { commonAffixes } from '../text/affixes';

export interface DocumentStats {
  words: number;
  characters: number;
  /** Reading time at 225 words a minute, rounded up. */
  minutes: number;
}

/**
 * Texts at least this long are large: work the page does on them for every
 * change (counting, laying out a copy) waits until typing pauses.
 */
export const LARGE_TEXT = 200_000;

/** Exactly the characters of the pattern class \s. */
function isSpace(code: number): boolean {
  if (code <= 0x20) return code === 0x20 || (code >= 0x09 && code <= 0x0d);
  if (code < 0xa0) return false;
  return (
    code === 0xa0 ||
    code === 0x1680 ||
    (code >= 0x2000 && code <= 0x200a) ||
    code === 0x2028 ||
    code === 0x2029 ||
    code === 0x202f ||
    code === 0x205f ||
    code === 0x3000 ||
    code === 0xfeff
  );
}

/**
 * Words are the runs between white space. Counted in one pass without
 * building the list of words: the status bar counts megabytes of text.
 */
export function countWords(content: string): number {
  let words = 0;
  let inWord = false;
  for (let i = 0; i < content.length; i++) {
    const space = isSpace(content.charCodeAt(i));
    if (!space && !inWord) words++;
    inWord = !space;
  }
  return words;
}

export function documentStats(content: string, words = countWords(content)): DocumentStats {
  return { words, characters: content.length, minutes: Math.ceil(words / 225) };
}

/**
 * Counts the words of one text after another, each time only around what
 * changed: counting a document of megabytes afresh after every pause in
 * typing held the page up for tenths of a second.
 */
export class WordCount {
  #text = '';
  #words = 0;

  of(text: string): number {
    const before = this.#text;
    if (text === before) return this.#words;
    const { prefix, suffix } = commonAffixes(before, text);
    // Widened to white space (or the ends) on both sides, the changed part
    // holds whole words only, so the counts inside and outside it add up.
    let start = prefix;
    while (start > 0 && !isSpace(text.charCodeAt(start - 1))) start--;
    let after = suffix;
    while (after > 0 && !isSpace(text.charCodeAt(text.length - after))) after--;
    this.#words +=
      countWords(text.slice(start, text.length - after)) - countWords(before.slice(start, before.length - after));
    this.#text = text;
    return this.#words;
  }
}

export interface Diagnostic {
  line: number;
  col: number;
  severity: string;
  code: string;
  message: string;
}

export interface ZnxSummary {
  errors: number;
  warnings: number;
  diagnostics: Diagnostic[];
}

function diagnosticsOf(analysis: Analysis): Diagnostic[] {
  const list = analysis['diagnostics'];
  return Array.isArray(list) ? (list.filter((d) => d && typeof d === 'object') as Diagnostic[]) : [];
}

/**
 * What the status bar's ZNX segment shows, or null when it shows nothing:
 * without an analysis, and for a text that is no ZNX document and has no
 * findings either.
 */
export function znxSummary(analysis: Analysis | null | undefined): ZnxSummary | null {
  if (!analysis) return null;
  const diagnostics = diagnosticsOf(analysis);
  if (analysis['detected'] !== true && diagnostics.length === 0) return null;
  let errors = 0;
  let warnings = 0;
  for (const d of diagnostics) {
    if (d.severity === 'error') errors++;
    else if (d.severity === 'warning') warnings++;
  }
  return { errors, warnings, diagnostics };
}

/** One line per finding: the word for "line", its number, ": " and the message. */
export function diagnosticsTooltip(diagnostics: Diagnostic[], lineWord: string): string {
  return diagnostics.map((d) => `${lineWord} ${d.line}: ${d.message}`).join('\n');
}
