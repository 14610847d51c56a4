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

/** The scroll offset that shows `line`: proportional between the two blocks around it. */
export function offsetForLine(anchors: Anchor[], line: number): number | undefined {
  if (anchors.length === 0) return undefined;
  let index = 0;
  for (let i = 0; i < anchors.length; i++) if ((anchors[i] as Anchor).line <= line) index = i;
  const block = anchors[index] as Anchor;
  const next = anchors[index + 1];
  if (next && next.line > block.line && line > block.line) {
    const share = Math.min(1, (line - block.line) / (next.line - block.line));
    return block.top + share * (next.top - block.top);
  }
  return block.top;
}

/** The source line at the scroll offset `offset`. */
export function lineAtOffset(anchors: Anchor[], offset: number): number | undefined {
  if (anchors.length === 0) return undefined;
  let index = 0;
  for (let i = 0; i < anchors.length; i++) if ((anchors[i] as Anchor).top <= offset) index = i;
  const block = anchors[index] as Anchor;
  const next = anchors[index + 1];
  if (next && next.top > block.top && offset > block.top) {
    const share = Math.min(1, (offset - block.top) / (next.top - block.top));
    return Math.round(block.line + share * (next.line - block.line));
  }
  return block.line;
}
