// Markdown with the ZNX extension to sanitised HTML. Each top-level block is
// parsed, rendered and sanitised by itself and remembered by its source, so a
// re-render after a small edit only redoes the blocks that changed.
import DOMPurify, { type Config, type DOMPurify as Purifier } from 'dompurify';
import { Lexer, Marked, type MarkedExtension, type Token, type Tokens } from 'marked';
import markedFootnote from 'marked-footnote';
import { labels as labelsFor, type Labels } from './labels';
import { documentMeta, splitFrontMatter, splitSignature, substituteVariables, type DocMeta, type SignatureBlock } from './meta';
import { scanFields, type Field, type Hint } from './scanner';
import { escapeHtml, slug } from './text';

export type UrlKind = 'link' | 'image';
export type LinkifyPart = string | { href: string; text: string };

export interface RendererOptions {
  locale?: string;
  window?: Window & typeof globalThis;
  breaks?: boolean;
  rawHtml?: 'sanitize' | 'drop' | string;
  highlight?: (code: string, language: string) => string | undefined | null;
  math?: (tex: string, display: boolean) => string;
  resolveUrl?: (url: string, kind: UrlKind) => string;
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

export interface Renderer {
  render(source?: string | null): RenderResult;
  sanitize(html: string): string;
}

const PH_OPEN = '\uE000';
const PH_CLOSE = '\uE001';
const PLACEHOLDER = /\uE000(\d+)\uE001/g;
const TIP_PARAGRAPH = /<p( data-line="\d+")?>\uE000(\d+)\uE001\s*<\/p>/g;
const ALERT = /^\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\][ \t]*\n?/i;
const EXPLICIT_ID = /^#{1,6}[ \t].*\{#([\p{L}\p{N}_-]+)\}[ \t]*$/gmu;
const HEADING_ID = /[ \t]*\{#([\p{L}\p{N}_-]+)\}[ \t]*$/u;
const PAGE_BREAK = /^\s*<div class="page-break"><\/div>\s*$/;
const ANCHOR = /^\s*<a id="([\p{L}\p{N}_-]+)">(?:<\/a>)?\s*$/u;
/** Sizes the renderer itself writes into style attributes; nothing else survives there. */
const OWN_STYLE = /^(?:min-height|min-width|width):\d+(?:\.\d)?(?:em|%)$/;
/** More unclosed comment openers than this make marked quadratic; they are shown as text. */
const MAX_UNCLOSED_COMMENTS = 64;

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

type Item = { field: Field } | { hint: Hint };

const fixed1 = (n: number): string => (Math.round(n * 10) / 10).toFixed(1);

function plainHeadingText(tokens: Token[]): string {
  let out = '';
  for (const token of tokens) {
    if ('tokens' in token && token.tokens && token.type !== 'codespan') out += plainHeadingText(token.tokens);
    else if (token.type === 'html') continue;
    else if ('text' in token && typeof token.text === 'string') out += token.text;
  }
  return out;
}

function mathExtension(render: (tex: string, display: boolean) => string): MarkedExtension {
  return {
    extensions: [
      {
        name: 'znxDisplayMath',
        level: 'block',
        start: (src: string) => src.match(/^\$\$/m)?.index,
        tokenizer(src: string) {
          const match = /^\$\$([\s\S]+?)\$\$[ \t]*(?:\n|$)/.exec(src);
          if (match) return { type: 'znxDisplayMath', raw: match[0], tex: (match[1] ?? '').trim() };
          return undefined;
        },
        renderer: (token) => render(String(token['tex']), true),
      },
      {
        name: 'znxInlineMath',
        level: 'inline',
        start: (src: string) => src.indexOf('$') >= 0 ? src.indexOf('$') : undefined,
        tokenizer(src: string) {
          const match = /^\$(?![\s$])((?:\\\$|[^$\n])+?)(?<!\s)\$(?!\d)/.exec(src);
          if (match) return { type: 'znxInlineMath', raw: match[0], tex: match[1] ?? '' };
          return undefined;
        },
        renderer: (token) => render(String(token['tex']), false),
      },
    ],
  };
}

/** Comment openers with no `-->` after them become text when there are many. */
function defuseUnclosedComments(body: string): string {
  const lastClose = body.lastIndexOf('-->');
  let count = 0;
  for (let at = body.indexOf('<!--', lastClose + 1); at >= 0; at = body.indexOf('<!--', at + 4)) {
    if (++count > MAX_UNCLOSED_COMMENTS) {
      return body.slice(0, lastClose + 1) + body.slice(lastClose + 1).replaceAll('<!--', '&lt;!--');
    }
  }
  return body;
}

export function createRenderer(options: RendererOptions = {}): Renderer {
  const win = options.window ?? (typeof window !== 'undefined' ? window : undefined);
  if (!win) throw new Error('znx-markdown: a DOM window is needed (browser or options.window)');
  const purifier: Purifier = DOMPurify(win);
  const words: Labels = labelsFor(options.locale);
  const rawHtml = options.rawHtml === 'sanitize';
  const resolveUrl = options.resolveUrl;
  // The renderer's own links and images carry this mark so that the sanitiser
  // resolves only the addresses that raw HTML brought in; documents cannot guess it.
  const own = `o${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`;

  purifier.addHook('afterSanitizeAttributes', (node) => {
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
  });

  const sanitize = (html: string): string => purifier.sanitize(html, PURIFY) as string;

  const math =
    options.math ??
    ((tex: string, display: boolean) =>
      display
        ? `<div class="znx-md-math znx-md-math-display" data-tex="${escapeHtml(tex)}">${escapeHtml(tex)}</div>`
        : `<span class="znx-md-math" data-tex="${escapeHtml(tex)}">${escapeHtml(tex)}</span>`);

  // Heading ids of the current render: explicit ones reserved up front.
  let taken = new Set<string>();
  const url = (href: string, kind: UrlKind): string => (resolveUrl ? resolveUrl(href, kind) : href);

  const marked = new Marked({ gfm: true, breaks: options.breaks === true });
  marked.use(markedFootnote({ description: '', refMarkers: false }));
  marked.use(mathExtension((tex, display) => math(tex, display)));
  marked.use({
    renderer: {
      heading({ tokens, depth }) {
        const last = tokens[tokens.length - 1];
        let id: string | undefined;
        let inner = tokens;
        if (last && last.type === 'text') {
          const explicit = HEADING_ID.exec(last.raw);
          if (explicit) {
            id = explicit[1];
            const text = last.raw.slice(0, explicit.index);
            inner = [...tokens.slice(0, -1), ...(text ? Lexer.lexInline(text, marked.defaults) : [])];
          }
        }
        if (!id) {
          const base = slug(plainHeadingText(inner).replace(/[`*_~]/g, '').replace(/<[^>]*>/g, '')) || 'heading';
          id = base;
          for (let n = 1; taken.has(id); n++) id = `${base}-${n}`;
        }
        taken.add(id);
        return `<h${depth} id="${escapeHtml(id)}">${this.parser.parseInline(inner)}</h${depth}>\n`;
      },
      blockquote({ tokens }) {
        const first = tokens[0];
        if (first && first.type === 'paragraph') {
          const match = ALERT.exec(first.raw);
          if (match) {
            const kind = (match[1] ?? 'note').toLowerCase() as 'note';
            const rest = first.raw.slice(match[0].length);
            const body = this.parser.parse([...Lexer.lex(rest, marked.defaults), ...tokens.slice(1)] as Token[]);
            return `<div class="znx-md-alert znx-md-alert-${kind}" role="note"><p class="znx-md-alert-title">${escapeHtml(words[kind])}</p>\n${body}</div>\n`;
          }
        }
        return `<blockquote>\n${this.parser.parse(tokens)}</blockquote>\n`;
      },
      table(token: Tokens.Table) {
        const delimiter = (token.raw.split('\n')[1] ?? '').trim();
        let colgroup = '';
        let cls = '';
        if ([...delimiter].length > 72) {
          const cells = delimiter.replace(/^\|/, '').replace(/\|$/, '').split('|');
          const dashes = cells.map((cell) => (cell.match(/-/g) ?? []).length);
          const total = dashes.reduce((a, b) => a + b, 0) || 1;
          cls = ' class="znx-md-table-full"';
          colgroup = `<colgroup>${dashes.map((d) => `<col data-znx-style style="width:${fixed1((d / total) * 100)}%">`).join('')}</colgroup>`;
        }
        const cell = (c: Tokens.TableCell, tag: 'th' | 'td'): string =>
          `<${tag}${c.align ? ` align="${c.align}"` : ''}>${this.parser.parseInline(c.tokens)}</${tag}>`;
        const head = `<thead><tr>${token.header.map((c) => cell(c, 'th')).join('')}</tr></thead>`;
        const rows = token.rows.map((row) => `<tr>${row.map((c) => cell(c, 'td')).join('')}</tr>`).join('\n');
        return `<table${cls}>${colgroup}${head}${rows ? `<tbody>${rows}</tbody>` : ''}</table>\n`;
      },
      html({ text }) {
        if (PAGE_BREAK.test(text)) return `<div class="znx-md-page-break"><span>${escapeHtml(words.pageBreak)}</span></div>\n`;
        const anchor = ANCHOR.exec(text);
        if (anchor) return `<a id="${escapeHtml(anchor[1] ?? '')}"></a>`;
        // Addresses in kept HTML are resolved by the sanitiser's hook, on the parsed elements.
        return rawHtml ? text : '';
      },
      code({ text, lang }) {
        const language = (lang ?? '').trim().split(/\s+/)[0] ?? '';
        if (language === 'mermaid' || language === 'mmd') return `<pre class="znx-md-mermaid">${escapeHtml(text)}</pre>\n`;
        const highlighted = language && options.highlight ? options.highlight(text, language) : undefined;
        const cls = language ? ` class="language-${escapeHtml(language)}"` : '';
        return `<pre><code${cls}>${highlighted ?? escapeHtml(text)}</code></pre>\n`;
      },
      link({ href, title, tokens }) {
        const external = /^https?:\/\//i.test(href);
        const attrs = external ? ' class="znx-md-external" rel="noopener noreferrer"' : '';
        const titled = title ? ` title="${escapeHtml(title)}"` : '';
        return `<a data-znx-own="${own}" href="${escapeHtml(url(href, 'link'))}"${attrs}${titled}>${this.parser.parseInline(tokens)}</a>`;
      },
      image({ href, title, text }) {
        const titled = title ? ` title="${escapeHtml(title)}"` : '';
        return `<img data-znx-own="${own}" src="${escapeHtml(url(href, 'image'))}" alt="${escapeHtml(text)}"${titled}>`;
      },
    },
  });

  // Sanitised HTML of a block by its source; kept for the next render only.
  let cache = new Map<string, string>();
  let cacheLinks = '';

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

  function replacePlaceholders(html: string, items: Item[]): string {
    const tipHtml = (hint: Hint): string => renderBody(hint.text, 0).html;
    html = html.replace(TIP_PARAGRAPH, (whole, line: string | undefined, index: string) => {
      const item = items[Number(index)];
      if (!item || !('hint' in item) || item.hint.kind !== 'fill-hint') return whole;
      return `<details class="znx-md-tip"${line ?? ''}><summary>${escapeHtml(words.fillTip)}</summary>${tipHtml(item.hint)}</details>`;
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

  /** Renders a Markdown body whose first line is `firstLine` (0: no line marks). */
  function renderBody(body: string, firstLine: number): { html: string; blocks: RenderedBlock[] } {
    const scan = scanFields(body);
    const cuts: Item[] = [
      ...scan.fields.map((field) => ({ field })),
      ...scan.hints
        .filter((hint) => !scan.fields.some((f) => hint.start >= f.start && hint.start < f.end))
        .map((hint) => ({ hint })),
    ].sort((a, b) => ('field' in a ? a.field.start : a.hint.start) - ('field' in b ? b.field.start : b.hint.start));
    let text = '';
    let at = 0;
    cuts.forEach((item, index) => {
      const [start, end] = 'field' in item ? [item.field.start, item.field.end] : [item.hint.start, item.hint.end];
      const cut = body.slice(start, end);
      text += body.slice(at, start) + PH_OPEN + index + PH_CLOSE + '\n'.repeat(cut.split('\n').length - 1);
      at = end;
    });
    text += body.slice(at);

    let tokens;
    try {
      tokens = marked.lexer(defuseUnclosedComments(text));
    } catch (error) {
      return failed(body, error, firstLine);
    }
    const links = JSON.stringify(tokens.links);
    if (links !== cacheLinks) {
      cache = new Map();
      cacheLinks = links;
    }
    const list = [...tokens] as Token[];
    const notes = list.findIndex((token) => token.type === 'footnotes');
    if (notes >= 0) list.push(...list.splice(notes, 1));

    const next = new Map<string, string>();
    const blocks: RenderedBlock[] = [];
    let line = firstLine;
    try {
      for (const token of list) {
        const start = line;
        line += (token.raw.match(/\n/g) ?? []).length;
        const cacheable = token.type !== 'heading' && token.type !== 'footnotes' && !token.raw.includes('[^');
        let html = cacheable ? cache.get(token.raw) : undefined;
        if (html === undefined) {
          html = sanitize(marked.parser([token]));
          if (cacheable) next.set(token.raw, html);
        } else next.set(token.raw, html);
        if (html.trim() === '') continue;
        blocks.push({ html, line: firstLine > 0 && token.type !== 'space' ? start : 0 });
      }
    } catch (error) {
      return failed(body, error, firstLine);
    }
    if (firstLine > 0) cache = next;
    const finished = blocks.map((block) => ({ html: linkify(replacePlaceholders(block.html, cuts)), line: block.line }));
    return { html: finished.map(withLine).join(''), blocks: finished };
  }

  function failed(body: string, error: unknown, firstLine: number): { html: string; blocks: RenderedBlock[] } {
    const message = error instanceof Error ? error.message : String(error);
    const block = {
      html: `<div class="znx-md-render-error" role="alert"><p>znx-markdown: ${escapeHtml(message)}</p><pre>${escapeHtml(body)}</pre></div>`,
      line: firstLine,
    };
    return { html: withLine(block), blocks: [block] };
  }

  function render(source?: string | null): RenderResult {
    const signed = splitSignature(source ?? '');
    const front = splitFrontMatter(signed.rest, signed.frontLength);
    const meta = documentMeta(front.frontMatter, front.body);
    const body = substituteVariables(front.body, meta);
    taken = new Set([...body.matchAll(EXPLICIT_ID)].map((m) => m[1] ?? ''));
    const { html, blocks } = renderBody(body, front.lines + 1);
    return {
      html,
      blocks,
      frontMatter: front.frontMatter,
      frontMatterLines: front.lines,
      meta,
      ...(signed.signature ? { signature: signed.signature } : {}),
    };
  }

  return { render, sanitize };
}

/** The block's HTML with ` data-line="N"` on its first tag when it has a line. */
export function withLine(block: RenderedBlock): string {
  if (block.line <= 0) return block.html;
  return block.html.replace(/^(\s*<[a-zA-Z][\w-]*)/, `$1 data-line="${block.line}"`);
}

export function renderToHTML(source: string, options: RendererOptions = {}): RenderResult {
  return createRenderer(options).render(source);
}
