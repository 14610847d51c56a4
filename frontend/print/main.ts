// znxdoc's print page: the document rendered by the page's own ZNX renderer,
// with formulas typeset and diagrams drawn, then laid out for paper. znxdoc
// puts the job (the Markdown and the print settings it worked out) into the
// page, waits for `window.znxdocReady` and prints.
import hljs from 'highlight.js/lib/common';
import githubCss from 'highlight.js/styles/github.css?raw';
import githubDarkCss from 'highlight.js/styles/github-dark.css?raw';
import katex from 'katex';
import katexCss from 'katex/dist/katex.min.css?inline';
import mermaid from 'mermaid';
import { createRenderer, enhance, styleSheet, type SignatureBlock, type UrlKind } from '../src/znx-markdown';
import { highlighter } from '../src/lib/preview/highlight';
import printCss from './print.css?raw';

/** What znxdoc hands over (see src/znxdoc/job.cpp). */
interface Job {
  markdown: string;
  lang: string;
  title: string;
  css: string;
  watermark: string;
  codeTheme: 'light' | 'dark' | 'none';
  lineNumbers: boolean;
  toc: boolean;
  noExternal: boolean;
  timezone: string;
  taskStyle: 'box' | 'text';
  signatures: { role: string; name: string }[];
  /** A `signature` mapping written in the front matter itself. */
  signature: Record<string, string>;
  /** Classes of the document root: table style, header repeat. */
  classes: string[];
  /** Content area of a page in CSS pixels, for fields that fill the rest of a page. */
  pageHeight: number;
  pageWidth: number;
}

interface Answer {
  title: string;
  warnings: string[];
}

declare global {
  interface Window {
    znxdocReady: Promise<Answer>;
  }
}

const MISSING = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

const warnings: string[] = [];
function warn(text: string): void {
  if (!warnings.includes(text)) warnings.push(text);
}

/**
 * Only images inside the job folder may load: a relative path that stays
 * below it. Everything else (absolute paths, `..`, any scheme but a data
 * image) is shown as missing; the page's security policy is the second wall.
 */
export function imageAllowed(url: string): boolean {
  const raw = url.trim();
  if (/^data:image\/(png|gif|jpe?g|webp);/i.test(raw)) return true;
  if (raw === '' || /^[a-z][a-z0-9+.-]*:/i.test(raw) || raw.startsWith('/') || raw.startsWith('\\')) return false;
  let path: string;
  try {
    path = decodeURIComponent(raw.split(/[?#]/)[0] ?? '');
  } catch {
    return false;
  }
  return !path.split(/[\\/]/).some((part) => part === '..') && !path.includes(':');
}

function missingMark(url: string): string {
  return `${MISSING}#znxdoc-missing=${encodeURIComponent(url)}`;
}

function resolveUrl(url: string, kind: UrlKind): string {
  if (kind !== 'image') return url;
  if (imageAllowed(url)) return url;
  warn(`Bild nicht gefunden: ${url}`);
  return missingMark(url);
}

function style(text: string): void {
  const element = document.createElement('style');
  element.textContent = text;
  document.head.append(element);
}

/** An image that is not there becomes a framed box naming it. */
function placeholder(img: HTMLImageElement, url: string): void {
  const box = document.createElement('span');
  box.className = 'znxdoc-missing-image';
  box.textContent = img.alt ? `${img.alt} (${url})` : url;
  img.replaceWith(box);
}

async function settleImages(root: HTMLElement): Promise<void> {
  const images = [...root.querySelectorAll('img')];
  await Promise.all(
    images.map(async (img) => {
      const marked = /#znxdoc-missing=(.*)$/.exec(img.getAttribute('src') ?? '');
      if (marked) {
        placeholder(img, decodeURIComponent(marked[1] ?? ''));
        return;
      }
      const url = img.getAttribute('src') ?? '';
      try {
        await img.decode();
      } catch {
        warn(`Bild nicht gefunden: ${url}`);
        placeholder(img, url);
      }
    }),
  );
}

function numberCodeLines(root: HTMLElement): void {
  for (const code of root.querySelectorAll<HTMLElement>('pre > code')) {
    const lines = code.innerHTML.replace(/\n$/, '').split('\n');
    // Highlighting spans may cross line ends; each line closes and reopens them.
    let open: string[] = [];
    code.innerHTML = lines
      .map((line) => {
        const prefix = open.join('');
        for (const match of line.matchAll(/<(\/?)span([^>]*)>/g)) {
          if (match[1]) open.pop();
          else open.push(`<span${match[2] ?? ''}>`);
        }
        return `<span class="znxdoc-code-line">${prefix}${line}${'</span>'.repeat(open.length)}</span>`;
      })
      .join('\n');
    code.parentElement?.classList.add('znxdoc-numbered');
    open = [];
  }
}

function tableOfContents(root: HTMLElement, lang: string): void {
  const headings = [...root.querySelectorAll<HTMLElement>('h1, h2, h3')];
  if (headings.length === 0) return;
  const nav = document.createElement('nav');
  nav.className = 'znxdoc-toc';
  const title = document.createElement('div');
  title.className = 'znxdoc-toc-title';
  title.textContent = lang.startsWith('de') ? 'Inhalt' : lang.startsWith('fr') ? 'Sommaire' : lang.startsWith('es') ? 'Índice' : 'Contents';
  nav.append(title);
  const list = document.createElement('ol');
  headings.forEach((heading, index) => {
    if (!heading.id) heading.id = `znxdoc-h-${index}`;
    const item = document.createElement('li');
    item.className = `znxdoc-toc-${heading.localName}`;
    const link = document.createElement('a');
    link.href = `#${heading.id}`;
    link.textContent = heading.textContent ?? '';
    item.append(link);
    list.append(item);
  });
  nav.append(list);
  root.prepend(nav);
}

function formatDate(value: string, lang: string, timezone: string): string {
  const date = new Date(value);
  if (!value || Number.isNaN(date.getTime())) return value;
  try {
    return new Intl.DateTimeFormat(lang || 'de', {
      dateStyle: 'medium',
      timeStyle: 'short',
      ...(timezone ? { timeZone: timezone } : {}),
    }).format(date);
  } catch {
    return value;
  }
}

const SIGNATURE_LABELS: Record<string, string> = {
  doc_no: 'Dokument',
  meaning: 'Bedeutung',
  signed_by: 'Signiert von',
  signed_at: 'Signiert am',
  sha256: 'SHA-256',
  alg: 'Verfahren',
  key_id: 'Schlüssel',
};

/** The electronic signature the document carries, as a box of its fields. */
function signatureBox(root: HTMLElement, signature: SignatureBlock, job: Job): void {
  const box = document.createElement('section');
  box.className = 'znxdoc-signature';
  const head = document.createElement('div');
  head.className = 'znxdoc-signature-title';
  head.textContent = 'Elektronische Signatur';
  box.append(head);
  const table = document.createElement('table');
  for (const [key, raw] of Object.entries(signature.fields)) {
    if (key === 'sig') continue;
    const row = table.insertRow();
    row.insertCell().textContent = SIGNATURE_LABELS[key] ?? key;
    const value = key === 'signed_at' ? formatDate(raw, job.lang, job.timezone) : raw;
    row.insertCell().textContent = value;
  }
  box.append(table);
  root.append(box);
}

/** Lines to sign by hand, one per role, with name and date under each. */
function signatureLines(root: HTMLElement, job: Job): void {
  const box = document.createElement('section');
  box.className = 'znxdoc-signatures';
  for (const { role, name } of job.signatures) {
    const cell = document.createElement('div');
    cell.className = 'znxdoc-signatures-cell';
    const roleLine = document.createElement('div');
    roleLine.className = 'znxdoc-signatures-role';
    roleLine.textContent = role;
    const line = document.createElement('div');
    line.className = 'znxdoc-signatures-line';
    const under = document.createElement('div');
    under.className = 'znxdoc-signatures-under';
    under.textContent = name ? `${name} · Datum, Unterschrift` : 'Datum, Unterschrift';
    cell.append(roleLine, line, under);
    box.append(cell);
  }
  root.append(box);
}

/**
 * A field "to the end of the page" takes the room left on its page. Pages
 * are worked out from the continuous layout at the page's width: a page
 * ends after a page of height or at a forced break.
 */
function fillFields(root: HTMLElement, job: Job): void {
  const fields = [...root.querySelectorAll<HTMLElement>('.znx-md-field-fill')];
  if (fields.length === 0 || job.pageHeight <= 0) return;
  const top = root.getBoundingClientRect().top;
  const breaks: number[] = [];
  for (const element of root.querySelectorAll<HTMLElement>('*')) {
    const css = getComputedStyle(element);
    if (css.breakBefore === 'page') breaks.push(element.getBoundingClientRect().top - top);
    if (css.breakAfter === 'page') breaks.push(element.getBoundingClientRect().bottom - top);
  }
  breaks.sort((a, b) => a - b);
  const height = job.pageHeight;
  const line = parseFloat(getComputedStyle(root).fontSize) * 1.6;
  for (const field of fields) {
    const y = field.getBoundingClientRect().top - top;
    let start = 0;
    for (const at of [...breaks, Infinity]) {
      while (start + height <= Math.min(at, y)) start += height;
      if (at <= y) start = at;
      else break;
    }
    // A little room for the rounding of the printed layout.
    const left = start + height - y - line * 0.75;
    field.style.minHeight = `${Math.max(left, 3 * line)}px`;
  }
}

async function print(): Promise<Answer> {
  const job = JSON.parse(document.getElementById('znxdoc-job')?.textContent ?? '{}') as Job;
  document.documentElement.lang = job.lang || 'de';
  style(katexCss);
  if (job.codeTheme !== 'none') style(job.codeTheme === 'dark' ? githubDarkCss : githubCss);
  style(styleSheet);
  style(printCss);
  style(job.css);

  const root = document.getElementById('znxdoc-root')!;
  if (job.taskStyle === 'text') root.classList.add('znxdoc-tasks-text');
  for (const name of job.classes) root.classList.add(name);
  const renderer = createRenderer({
    locale: job.lang || 'de',
    rawHtml: 'sanitize',
    highlight: highlighter(hljs),
    resolveUrl,
  });
  const result = renderer.render(job.markdown);
  root.innerHTML = result.html;
  const title = job.title || result.meta.title || root.querySelector('h1')?.textContent?.trim() || '';
  document.title = title;

  if (job.noExternal) {
    for (const link of root.querySelectorAll<HTMLAnchorElement>('a[href]')) {
      if (/^[a-z][a-z0-9+.-]*:/i.test(link.getAttribute('href') ?? '')) link.removeAttribute('href');
    }
  }

  mermaid.initialize({
    startOnLoad: false,
    securityLevel: 'strict',
    theme: 'neutral',
    fontFamily: 'inherit',
    flowchart: { htmlLabels: false },
  });
  await enhance(root, { katex, mermaid });
  let attempt = 0;
  for (const failed of root.querySelectorAll('pre.znx-md-mermaid-error')) {
    // Once more, to say why.
    let reason = '';
    try {
      await mermaid.render(`znxdoc-diagram-check-${++attempt}`, failed.textContent ?? '');
    } catch (error) {
      reason = (error instanceof Error ? error.message : String(error)).split('\n')[0] ?? '';
    }
    const line = failed.getAttribute('data-line');
    const where = line ? `Diagramm in Zeile ${line}` : 'Ein Diagramm';
    warn(`${where} ließ sich nicht zeichnen${reason ? `: ${reason}` : ''}`);
  }
  if (job.lineNumbers) numberCodeLines(root);
  if (job.toc) tableOfContents(root, job.lang);
  const signature = result.signature ?? (Object.keys(job.signature).length > 0 ? { form: 'front' as const, fields: job.signature } : undefined);
  if (signature) signatureBox(root, signature, job);
  if (job.signatures.length > 0) signatureLines(root, job);
  if (job.watermark) {
    const mark = document.createElement('div');
    mark.className = 'znxdoc-watermark';
    mark.textContent = job.watermark;
    document.body.append(mark);
  }
  await settleImages(root);
  await document.fonts.ready;
  fillFields(root, job);
  return { title, warnings };
}

window.znxdocReady = print().catch((error: unknown) => {
  throw new Error(error instanceof Error ? error.message : String(error));
});
