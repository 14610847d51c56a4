// Small text helpers shared by the scanner and the renderer.

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

/** HTML escaping of text and attribute values. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => ESCAPES[c] ?? c);
}

/** Unicode white space as the document model counts it. */
export function isSpace(c: string): boolean {
  return /^[\s\u0085]$/u.test(c);
}

export function trimSpace(text: string): string {
  return text.replace(/^[\s\u0085]+|[\s\u0085]+$/gu, '');
}

/** Number of code points. */
export function runeCount(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

/** Lower-cased; a space becomes `-`; `-`, `_`, letters and numbers stay; the rest is dropped. */
export function slug(text: string): string {
  let out = '';
  for (const c of text.toLowerCase()) {
    if (c === ' ') out += '-';
    else if (/^[-_\p{L}\p{N}]$/u.test(c)) out += c;
  }
  return out;
}

const PUNCT = new Set('!"#$%&\'()*+,-./:;<=>?@[\\]^_`{|}~');

/** A backslash before ASCII punctuation stands for that character. */
export function unescape(text: string): string {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const next = text[i + 1];
    if (text[i] === '\\' && next !== undefined && PUNCT.has(next)) i++;
    out += text[i];
  }
  return out;
}

/** Index of the first `c` not escaped by a backslash, or -1. */
export function findUnescaped(text: string, c: string): number {
  for (let i = 0; i < text.length; i++) {
    if (text[i] === '\\') i++;
    else if (text[i] === c) return i;
  }
  return -1;
}

/** Lines as the document model splits them: no final empty line, one CR removed per line. */
export function splitLines(text: string): string[] {
  if (text === '') return [];
  const parts = text.split('\n');
  if (parts[parts.length - 1] === '') parts.pop();
  return parts.map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
}
