// Pure helpers of the rendering component: front-matter entries for the box,
// the watermark image, the document header's texts and scroll positions.
import { docKind, labels } from '../../znx-markdown';
import type { DocMeta, SignatureBlock } from '../../znx-markdown';

const unquote = (text: string): string => text.trim().replace(/^(["'])(.*)\1$/, '$2');

/** (key, value) pairs of the raw front matter, read line by line. */
export function frontMatterEntries(raw: string): [string, string][] {
  const entries: [string, string][] = [];
  for (const line of raw.split('\n').map((l) => l.replace(/\r$/, ''))) {
    const pair = /^([A-Za-z0-9_-]+):(.*)$/.exec(line);
    if (pair) {
      let value = (pair[2] ?? '').trim();
      const list = /^\[(.*)\]$/.exec(value);
      if (list) {
        value = (list[1] ?? '')
          .split(',')
          .map(unquote)
          .filter((item) => item !== '')
          .join(', ');
      } else value = unquote(value);
      entries.push([pair[1] ?? '', value]);
      continue;
    }
    const last = entries[entries.length - 1];
    if (!last) continue;
    const item = /^\s*- (.*)$/.exec(line);
    if (item) last[1] = last[1] ? `${last[1]}, ${unquote(item[1] ?? '')}` : unquote(item[1] ?? '');
    else if (/^[ \t]/.test(line) && line.trim()) last[1] = `${last[1]} ${line.trim()}`.trim();
  }
  return entries;
}

const escapeXml = (text: string): string => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');

/** The watermark's background: a tilted grey text as an SVG data URL, or '' without text. */
export function watermarkImage(text: string): { text: string; url: string } | undefined {
  const shown = [...text.trim()].slice(0, 60).join('');
  if (!shown) return undefined;
  const size = Math.min(110, Math.max(28, 900 / [...shown].length));
  const svg =
    `<svg xmlns="http://www.w3.org/2000/svg" width="600" height="600">` +
    `<text x="300" y="300" text-anchor="middle" dominant-baseline="middle" transform="rotate(-35 300 300)" ` +
    `font-family="Helvetica, Arial, sans-serif" font-weight="bold" font-size="${size}" fill="#808080">${escapeXml(shown)}</text></svg>`;
  return { text: shown, url: `url("data:image/svg+xml,${encodeURIComponent(svg)}")` };
}

export interface DocHeader {
  kind?: string;
  title?: string;
  id: string;
  version?: string;
  versionLabel: string;
  signed?: string;
}

/** The document header's texts, or undefined when the document has no id. */
export function docHeader(
  meta: DocMeta,
  signature: SignatureBlock | undefined,
  locale: string,
  hasH1: boolean,
): DocHeader | undefined {
  if (!meta.docId) return undefined;
  const words = labels(locale);
  const kind = docKind(meta.docId);
  const header: DocHeader = { id: meta.docId, versionLabel: words.version };
  if (kind) header.kind = words[kind];
  if (meta.title && !hasH1) header.title = meta.title;
  if (meta.version) header.version = meta.version;
  if (signature) {
    const at = signature.fields['signed_at'] ?? '';
    const date = new Date(at);
    const when =
      at && !Number.isNaN(date.getTime())
        ? new Intl.DateTimeFormat(locale, { dateStyle: 'medium', timeStyle: 'short' }).format(date)
        : at;
    const by = signature.fields['signed_by'];
    header.signed = (by ? words.signedBy.replace('{by}', by) : words.signed).replace('{at}', when);
  }
  return header;
}

export interface Anchor {
  line: number;
  top: number;
}

/**
 * Blocks with their source line and their offset from the top, both growing
 * in document order. Asked for lazily: measuring where each of ten thousand
 * blocks stands after every scroll held up typing, and a search needs few.
 */
export interface Anchors {
  count: number;
  line(index: number): number;
  top(index: number): number;
}

export function anchorList(list: readonly Anchor[]): Anchors {
  return { count: list.length, line: (i) => list[i]!.line, top: (i) => list[i]!.top };
}

/** The last index whose `key` is at most `value`, or 0 when there is none. */
function lastAtMost(count: number, key: (index: number) => number, value: number): number {
  let low = 0;
  let high = count - 1;
  let found = 0;
  while (low <= high) {
    const middle = (low + high) >> 1;
    if (key(middle) <= value) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

/**
 * The value at `x` between the two blocks around it, proportionally: the
 * blocks are found by `key` (growing in document order), `value` is read
 * from them.
 */
function between(
  anchors: Anchors,
  key: (index: number) => number,
  value: (index: number) => number,
  x: number,
): number | undefined {
  if (anchors.count === 0) return undefined;
  const index = lastAtMost(anchors.count, key, x);
  const blockKey = key(index);
  const blockValue = value(index);
  if (index + 1 < anchors.count && x > blockKey) {
    const nextKey = key(index + 1);
    if (nextKey > blockKey) {
      const share = Math.min(1, (x - blockKey) / (nextKey - blockKey));
      return blockValue + share * (value(index + 1) - blockValue);
    }
  }
  return blockValue;
}

/** The scroll offset that shows `line`: proportional between the two blocks around it. */
export function offsetForLine(anchors: Anchors, line: number): number | undefined {
  return between(anchors, anchors.line, anchors.top, line);
}

/** The source line at the scroll offset `offset`. */
export function lineAtOffset(anchors: Anchors, offset: number): number | undefined {
  const line = between(anchors, anchors.top, anchors.line, offset);
  return line === undefined ? undefined : Math.round(line);
}
