// Markdown with the ZNX extension to sanitised HTML. The parsing half
// (parse.ts) needs no DOM and may run in a worker; this half sanitises each
// block with DOMPurify, fills in the fields and links references, and needs
// the page's DOM. Blocks are remembered by their parsed HTML, so a re-render
// after a small edit only sanitises the blocks that changed.
import DOMPurify, { type Config, type DOMPurify as Purifier } from 'dompurify';
import { labels as labelsFor, type Labels } from './labels';
import type { DocMeta, SignatureBlock } from './meta';
import { createParser, type ParsedBody, type ParsedDocument, type ParsedItem, type ParserOptions, type UrlKind } from './parse';
import type { Field } from './scanner';
import { escapeHtml } from './text';

export type { UrlKind } from './parse';
export type LinkifyPart = string | { href: string; text: string };

export interface RendererOptions extends Omit<ParserOptions, 'ownMark'> {
  window?: Window & typeof globalThis;
  linkify?: (text: string) => LinkifyPart[];
}

/** One top-level block of the output: its HTML without the line mark, and its source line (0: none). */
export interface RenderedBlock {
  html: string;
  line: number;
}

export interface RenderResult {
  html: string;
  blocks: RenderedBlock[];
  frontMatter: string;
  frontMatterLines: number;
  meta: DocMeta;
  signature?: SignatureBlock;
}

/** Finishing a parsed document in steps, so that a big one never holds the page for long. */
export interface Finishing {
  /** Finishes blocks until they are all done or `enough()` says stop; true when all are done. */
  run(enough: () => boolean): boolean;
  /** The whole result; only once `run` has answered true. */
  result(): RenderResult;
}

export interface Renderer {
  render(source?: string | null): RenderResult;
  sanitize(html: string): string;
  /** The mark a parser elsewhere (a worker) must be given for this renderer's `finish`. */
  readonly ownMark: string;
  /** Sanitises and completes what a parser made with this renderer's options and `ownMark`. */
  finish(parsed: ParsedDocument): Finishing;
}

const PLACEHOLDER = /\uE000(\d+)\uE001/g;
const TIP_PARAGRAPH = /<p( data-line="\d+")?>\uE000(\d+)\uE001\s*<\/p>/g;
/** Sizes the renderer itself writes into style attributes; nothing else survives there. */
const OWN_STYLE = /^(?:min-height|min-width|width):\d+(?:\.\d)?(?:em|%)$/;

const URL_ATTRIBUTES: Record<string, UrlKind> = { href: 'link', 'xlink:href': 'link', src: 'image', poster: 'image' };
/** Elements whose `href` loads a resource rather than naming a link target. */
const LOADS_HREF = new Set(['image', 'feimage', 'use']);

const PURIFY: Config = {
  ADD_ATTR: ['data-line', 'data-tex', 'data-field', 'data-znx-style', 'target'],
  ADD_TAGS: ['details', 'summary'],
  FORBID_TAGS: ['style', 'form', 'textarea', 'select', 'button'],
  // `background` and `ping` would fetch from any host, past the image checks.
  FORBID_ATTR: ['srcset', 'background', 'ping'],
};

const fixed1 = (n: number): string => (Math.round(n * 10) / 10).toFixed(1);

// Several small blocks are sanitised in one call, each in a <div> of its own:
// a call costs the sanitiser a new document, and forty thousand headings took
// it over ten seconds one by one. Only blocks that parse the same inside a
// <div> as on their own go together: elements of this list, each closed in
// order, attributes quoted. Anything else is sanitised on its own as before.
const BATCH_TAGS = new Set(
  'a abbr b blockquote br code del details div em h1 h2 h3 h4 h5 h6 hr i img input kbd li mark ol p pre s section small span strong sub summary sup table tbody td tfoot th thead tr u ul'.split(' '),
);
const VOID_TAGS = new Set(['br', 'hr', 'img', 'input']);
const TAG = /<(\/?)([a-z][a-z0-9]*)(?:\s+[a-z_:][-a-z0-9_:.]*(?:\s*=\s*(?:"[^"]*"|'[^']*'))?)*\s*(\/?)>/iy;
/** Blocks and characters sanitised (or parsed into the preview) in one call at most. */
export const BATCH_BLOCKS = 64;
export const BATCH_CHARS = 32_768;

/** Whether `html` is only elements of BATCH_TAGS, each closed in order, and text. */
export function batchable(html: string): boolean {
  const open: string[] = [];
  let at = html.indexOf('<');
  if (at < 0) return false;
  for (; at >= 0; at = html.indexOf('<', TAG.lastIndex)) {
    TAG.lastIndex = at;
    const match = TAG.exec(html);
    if (!match) return false;
    const name = match[2]!.toLowerCase();
    if (!BATCH_TAGS.has(name)) return false;
    if (match[1]) {
      if (open.pop() !== name) return false;
    } else if (!VOID_TAGS.has(name)) {
      if (match[3]) return false;
      open.push(name);
    }
  }
  return open.length === 0;
}

// Most blocks of a document are prose: a paragraph, heading or list of text
// with emphasis and code, which come out of the sanitiser exactly as the
// parser wrote them (only `&quot;` and `&#39;` come back as the characters).
// Such a block is recognised in one scan and not sanitised: forty thousand
// headings spent a second in the sanitiser, and each call leaves a parsed
// document behind for the engine to collect. Anything else — another element,
// any other attribute, an entity or character the parser never writes —
// goes through the sanitiser as before.
const PROSE_TAGS = new Set('blockquote br code del em h1 h2 h3 h4 h5 h6 hr li ol p s strong ul'.split(' '));
const PROSE_VOID = new Set(['br', 'hr']);
const PROSE_TAG = /<(\/?)([a-z][a-z0-9]*)(?: id="([A-Za-z0-9_-]+)")?>/y;
/** Text the parser writes between tags: anything but markup, and its own five entities. */
const PROSE_TEXT = /^(?:[^<>&\0\r\u00a0]|&(?:amp|lt|gt|quot|#39);)*$/;

/**
 * The sanitised form of `html` when it is prose as the parser writes it, or
 * null. `clobbers` tells an id the sanitiser would take away (one that names
 * a property of the document or of a form).
 */
export function proseAsSanitised(html: string, clobbers: (id: string) => boolean): string | null {
  if (html.charCodeAt(0) !== 60) return null;
  const open: string[] = [];
  let out = '';
  let changed = false;
  let at = 0;
  while (at < html.length) {
    const lt = html.indexOf('<', at);
    const text = html.slice(at, lt < 0 ? html.length : lt);
    if (text) {
      if (!PROSE_TEXT.test(text)) return null;
      const shown = text.includes('&') ? text.replaceAll('&quot;', '"').replaceAll('&#39;', "'") : text;
      changed ||= shown !== text;
      out += shown;
    }
    if (lt < 0) break;
    PROSE_TAG.lastIndex = lt;
    const match = PROSE_TAG.exec(html);
    if (!match) return null;
    const [tag, closing, name, id] = match as unknown as [string, string, string, string | undefined];
    if (!PROSE_TAGS.has(name)) return null;
    if (id !== undefined && (closing || !/^h[1-6]$/.test(name) || clobbers(id))) return null;
    if (closing) {
      if (open.pop() !== name) return null;
    } else if (!PROSE_VOID.has(name)) {
      open.push(name);
    }
    out += tag;
    at = PROSE_TAG.lastIndex;
  }
  if (open.length > 0) return null;
  return changed ? out : html;
}

export function createRenderer(options: RendererOptions = {}): Renderer {
  const win = options.window ?? (typeof window !== 'undefined' ? window : undefined);
  if (!win) throw new Error('znx-markdown: a DOM window is needed (browser or options.window)');
  const words: Labels = labelsFor(options.locale);
  const resolveUrl = options.resolveUrl;
  // The renderer's own links and images carry this mark so that the sanitiser
  // resolves only the addresses that raw HTML brought in; documents cannot guess it.
  const own = `o${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`;
  const { window: _window, linkify: _linkify, ...parserOptions } = options;
  const parser = createParser({ ...parserOptions, ownMark: own });

  function afterSanitizeAttributes(node: Node): void {
    const element = node as Element;
    if (!element.getAttribute) return;
    if (element.hasAttribute('style')) {
      const style = (element.getAttribute('style') ?? '').replace(/\s+/g, '');
      if (!element.hasAttribute('data-znx-style') || !OWN_STYLE.test(style)) element.removeAttribute('style');
    }
    const mine = element.getAttribute('data-znx-own') === own;
    element.removeAttribute('data-znx-own');
    if (mine || !resolveUrl) return;
    for (const [name, kind] of Object.entries(URL_ATTRIBUTES)) {
      const value = element.getAttribute(name);
      if (value === null) continue;
      const loads = kind === 'image' || LOADS_HREF.has(element.localName.toLowerCase());
      element.setAttribute(name, resolveUrl(value, loads ? 'image' : kind));
    }
  }

  // Configured once: given with each call, the sanitiser would rebuild its
  // allow-lists for every block, some kilobytes of garbage each, well over
  // 100 MB for the blocks of a megabyte of Markdown, which the page's engine
  // keeps long after.
  function purifierWith(config: Config): Purifier {
    const purifier = DOMPurify(win!);
    purifier.addHook('afterSanitizeAttributes', afterSanitizeAttributes);
    purifier.setConfig(config);
    return purifier;
  }
  const purifier = purifierWith(PURIFY);
  // The same rules, answering with the sanitised body: a batch of blocks is
  // taken apart again by its <div>s.
  const batchPurifier = purifierWith({ ...PURIFY, RETURN_DOM: true });
  const sanitize = (html: string): string => purifier.sanitize(html) as string;
  let form: HTMLFormElement | undefined;
  const clobbers = (id: string): boolean => {
    form ??= win!.document.createElement('form');
    return id in win!.document || id in form;
  };
  const prose = (html: string): string | null => proseAsSanitised(html, clobbers);

  /**
   * Sanitises the blocks together and remembers each one's result; when they
   * do not come apart again nothing is remembered, and each is sanitised on
   * its own when it is shown.
   */
  function sanitizeTogether(htmls: string[]): void {
    const body = batchPurifier.sanitize(`<div>${htmls.join('</div><div>')}</div>`) as unknown as HTMLElement;
    const boxes = body.childNodes;
    if (boxes.length !== htmls.length) return;
    for (const box of boxes) if (box.nodeName !== 'DIV' || (box as Element).attributes.length > 0) return;
    htmls.forEach((html, i) => cache.set(html, (boxes[i] as Element).innerHTML));
  }

  /** Sanitises, in batches, the blocks from `from` on that can go together, until one cannot. */
  function sanitizeAhead(blocks: readonly { html: string }[], from: number, used: Map<string, string>): void {
    const batch: string[] = [];
    let chars = 0;
    // Prose blocks on the way are taken as they are; the characters looked at
    // are counted too, so one call stays as short as a batch.
    let read = 0;
    for (let i = from; i < blocks.length && batch.length < BATCH_BLOCKS && chars < BATCH_CHARS && read < 2 * BATCH_CHARS; i++) {
      const html = blocks[i]!.html;
      if (used.has(html) || cache.has(html) || batch.includes(html)) continue;
      read += html.length;
      const plain = prose(html);
      if (plain !== null) {
        cache.set(html, plain);
        continue;
      }
      if (!batchable(html)) break;
      batch.push(html);
      chars += html.length;
    }
    if (batch.length > 1) sanitizeTogether(batch);
  }

  // Sanitised HTML of a block by its parsed HTML: what the last finished
  // render used, and what renders since then sanitised. A render overtaken
  // by an edit leaves its work here, or a document that takes longer to
  // sanitise than the pauses between key presses would start over from
  // nothing after every pause and never be shown; a finished render keeps
  // only what it used.
  let cache = new Map<string, string>();

  function clean(html: string, used: Map<string, string>): string {
    let safe = used.get(html) ?? cache.get(html);
    if (safe === undefined) {
      safe = prose(html) ?? sanitize(html);
      cache.set(html, safe);
    }
    used.set(html, safe);
    return safe;
  }

  function fieldHtml(field: Field): string {
    const title = field.tooltip !== field.pattern ? field.tooltip : field.pattern;
    const common = ` data-field="${escapeHtml(field.name)}"${title ? ` title="${escapeHtml(title)}"` : ''}`;
    const hint =
      field.kind !== 'signature' && field.tooltip && field.tooltip !== field.pattern
        ? `<span class="znx-md-field-hint">${escapeHtml(field.tooltip)}</span>`
        : '';
    switch (field.kind) {
      case 'check':
        return `<span class="znx-md-field znx-md-field-check${field.checked ? ' znx-md-field-checked' : ''}"${common}></span>${hint}`;
      case 'signature':
        return `<span class="znx-md-field znx-md-field-signature"${common}><span class="znx-md-field-sign"></span><span class="znx-md-field-role">${escapeHtml(field.role)}</span></span>`;
      case 'multiline': {
        const height = fixed1(Math.max(field.rows, 1) * 1.6);
        const fill = field.fillPage ? ' znx-md-field-fill' : '';
        const content = field.value.split('\n').map(escapeHtml).join('<br>');
        return `<span class="znx-md-field znx-md-field-multiline${fill}"${common} data-znx-style style="min-height:${height}em">${content}</span>${hint}`;
      }
      default: {
        const width = fixed1(Math.min(70, Math.max(4, field.chars)) * 0.55);
        const content = field.value
          ? escapeHtml(field.value)
          : field.pattern
            ? `<span class="znx-md-field-pattern">${escapeHtml(field.pattern)}</span>`
            : '';
        return `<span class="znx-md-field znx-md-field-line"${common} data-znx-style style="min-width:${width}em">${content}</span>${hint}`;
      }
    }
  }

  function replacePlaceholders(html: string, items: ParsedItem[]): string {
    html = html.replace(TIP_PARAGRAPH, (whole, line: string | undefined, index: string) => {
      const item = items[Number(index)];
      if (!item || !('hint' in item) || item.hint.kind !== 'fill-hint' || !item.tip) return whole;
      return `<details class="znx-md-tip"${line ?? ''}><summary>${escapeHtml(words.fillTip)}</summary>${finishBody(item.tip)}</details>`;
    });
    return html.replace(PLACEHOLDER, (_, index: string) => {
      const item = items[Number(index)];
      if (!item) return '';
      if ('field' in item) return fieldHtml(item.field);
      return item.hint.kind === 'tooltip'
        ? `<span class="znx-md-field-hint">${escapeHtml(item.hint.text)}</span>`
        : `<span class="znx-md-tip-inline">${escapeHtml(item.hint.text)}</span>`;
    });
  }

  /** A nested body (a fill tip's text) as one piece of HTML, without line marks. */
  function finishBody(body: ParsedBody): string {
    return body.blocks.map((block) => replacePlaceholders(sanitize(block.html), body.items)).join('');
  }

  function linkify(html: string): string {
    if (!options.linkify) return html;
    const doc = win!.document;
    const box = doc.createElement('div');
    box.innerHTML = html;
    const walker = doc.createTreeWalker(box, 4 /* NodeFilter.SHOW_TEXT */);
    const texts: Text[] = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (!(node.parentElement?.closest('a, code, pre, .znx-md-field'))) texts.push(node as Text);
    }
    for (const node of texts) {
      const parts = options.linkify(node.data);
      if (!parts.some((part) => typeof part !== 'string')) continue;
      const fragment = doc.createDocumentFragment();
      for (const part of parts) {
        if (typeof part === 'string') fragment.append(part);
        else {
          const a = doc.createElement('a');
          a.className = 'znx-md-ref';
          a.setAttribute('href', part.href);
          a.textContent = part.text;
          fragment.append(a);
        }
      }
      node.replaceWith(fragment);
    }
    return box.innerHTML;
  }

  function finish(parsed: ParsedDocument): Finishing {
    const used = new Map<string, string>();
    const blocks: RenderedBlock[] = [];
    let done = false;
    return {
      run(enough) {
        const source = parsed.blocks;
        while (blocks.length < source.length) {
          const block = source[blocks.length]!;
          if (!used.has(block.html) && !cache.has(block.html)) sanitizeAhead(source, blocks.length, used);
          const safe = clean(block.html, used);
          // Most blocks hold no field or tip: their HTML is taken as it is,
          // not searched twice more in every render of a large document.
          const done = safe.includes('\uE000') ? replacePlaceholders(safe, parsed.items) : safe;
          blocks.push({ html: linkify(done), line: block.line });
          if (blocks.length < source.length && enough()) return false;
        }
        if (!done) cache = used;
        done = true;
        return true;
      },
      result() {
        let html: string | undefined;
        return {
          // Joined only when asked for: the live preview shows the blocks,
          // and joining a large document's HTML after every edit was slow.
          get html(): string {
            html ??= blocks.map(withLine).join('');
            return html;
          },
          blocks,
          frontMatter: parsed.frontMatter,
          frontMatterLines: parsed.frontMatterLines,
          meta: parsed.meta,
          ...(parsed.signature ? { signature: parsed.signature } : {}),
        };
      },
    };
  }

  function render(source?: string | null): RenderResult {
    const finishing = finish(parser.parse(source));
    finishing.run(() => false);
    return finishing.result();
  }

  return { render, sanitize, ownMark: own, finish };
}

/** The block's HTML with ` data-line="N"` on its first tag when it has a line. */
export function withLine(block: RenderedBlock): string {
  if (block.line <= 0) return block.html;
  return block.html.replace(/^(\s*<[a-zA-Z][\w-]*)/, `$1 data-line="${block.line}"`);
}

export function renderToHTML(source: string, options: RendererOptions = {}): RenderResult {
  return createRenderer(options).render(source);
}
