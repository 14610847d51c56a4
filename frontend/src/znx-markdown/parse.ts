// The half of the renderer that needs no DOM: Markdown with the ZNX extension
// to HTML that is not sanitised yet, block by block, with the fields and hints
// cut out as placeholders. It runs wherever the page likes, in a worker too;
// nothing it returns may reach the screen before the renderer's `finish` has
// sanitised it.
import { Marked, Tokenizer, type MarkedExtension, type Token, type Tokens } from 'marked';
import markedFootnote from 'marked-footnote';
import { LinearLexer } from './lexer';
import { labels as labelsFor, type Labels } from './labels';
import { documentMeta, splitFrontMatter, splitSignature, substituteVariables, type DocMeta, type SignatureBlock } from './meta';
import { scanFields, type Field, type Hint } from './scanner';
import { escapeHtml, slug } from './text';

export type UrlKind = 'link' | 'image';

/** What the parsing half needs: plain values and hooks, no DOM. */
export interface ParserOptions {
  locale?: string;
  breaks?: boolean;
  rawHtml?: 'sanitize' | 'drop' | string;
  highlight?: (code: string, language: string) => string | undefined | null;
  math?: (tex: string, display: boolean) => string;
  resolveUrl?: (url: string, kind: UrlKind) => string;
  /**
   * The mark the renderer's own links and images carry, so that the sanitiser
   * leaves their (already resolved) addresses alone. The sanitising side
   * chooses it; documents cannot guess it.
   */
  ownMark?: string;
}

/** One top-level block: HTML (not sanitised) with placeholders, and its source line (0: none). */
export interface ParsedBlock {
  html: string;
  line: number;
}

/** A field or hint cut out of the text; fill tips carry their own text parsed. */
export type ParsedItem = { field: Field } | { hint: Hint; tip?: ParsedBody };

export interface ParsedBody {
  blocks: ParsedBlock[];
  items: ParsedItem[];
}

export interface ParsedDocument extends ParsedBody {
  frontMatter: string;
  frontMatterLines: number;
  meta: DocMeta;
  signature?: SignatureBlock;
}

export interface Parser {
  parse(source?: string | null): ParsedDocument;
}

const PH_OPEN = '\uE000';
const PH_CLOSE = '\uE001';
const ALERT = /^\[!(NOTE|TIP|IMPORTANT|WARNING|CAUTION)\][ \t]*\n?/i;
const EXPLICIT_ID = /^#{1,6}[ \t].*\{#([\p{L}\p{N}_-]+)\}[ \t]*$/gmu;
const HEADING_ID = /[ \t]*\{#([\p{L}\p{N}_-]+)\}[ \t]*$/u;
const PAGE_BREAK = /^\s*<div class="page-break"><\/div>\s*$/;
const ANCHOR = /^\s*<a id="([\p{L}\p{N}_-]+)">(?:<\/a>)?\s*$/u;
/** More unclosed comment openers than this make marked quadratic; they are shown as text. */
const MAX_UNCLOSED_COMMENTS = 64;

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

/**
 * Where display math may interrupt the text the lexer is looking at: a `$$`
 * line before the paragraph ends. The search stops at the first blank line,
 * as the paragraph would: the lexer asks before every block, and searching
 * the whole rest of the document each time made it quadratic.
 */
function displayMathStart(src: string): number | undefined {
  if (src.startsWith('$$')) return 0;
  const found = /\n(?:\$\$|[ \t]*(?:\n|$))/.exec(src);
  return found && found[0].startsWith('\n$$') ? found.index + 1 : undefined;
}

/**
 * Where the lexer's plain text must stop so inline math can be tried: at the
 * first `$`, or earlier at a character where plain text stops anyway. Looking
 * only that far keeps the lexer linear in long paragraphs with no `$`.
 */
function inlineMathStart(src: string): number | undefined {
  const found = /[$\\<!\[`*_~]/.exec(src);
  return found ? found.index : undefined;
}

function mathExtension(render: (tex: string, display: boolean) => string): MarkedExtension {
  return {
    extensions: [
      {
        name: 'znxDisplayMath',
        level: 'block',
        start: displayMathStart,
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
        start: inlineMathStart,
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

/**
 * Leading white space beyond this many characters is cut to it. Each level of
 * a nested list makes the lexer read the rest of the list again, so a
 * thousand levels took seconds; deeper lines become items of the deepest level.
 */
const MAX_INDENT = 128;
const DEEP_INDENT = new RegExp(`^[ \\t]{${MAX_INDENT + 1},}`, 'gm');

/**
 * Quote and bullet markers at the start of a line beyond this many are text:
 * the lexer follows each level with a call of its own, and a line of 1,600
 * `>` ran the parsing worker out of stack.
 */
export const MAX_MARKERS = 64;
const DEEP_MARKERS = new RegExp(`^((?:[ \\t]*(?:>|[-+*][ \\t])){${MAX_MARKERS}}[ \\t]*)([>+*-])`, 'gm');

/** Text the lexer would spend disproportionate time on, made harmless. */
function defuse(body: string): string {
  return defuseUnclosedComments(body)
    .replace(DEEP_INDENT, ' '.repeat(MAX_INDENT))
    .replace(DEEP_MARKERS, '$1\\$2');
}

/** Opening lines of HTML blocks that run on over blank lines, with what ends them. */
const LONG_HTML: [RegExp, RegExp][] = [
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<(?:script|pre|style|textarea)(?:\s|>|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
  [/^ {0,3}<![A-Za-z]/, />/],
];
const FENCE = /^ {0,3}(`{3,}|~{3,})/;
/** Lines that may continue what came before even after a blank line. */
const CONTINUES = /^(?:[ \t<>[|:=+*-]|\d{1,9}[.)](?:[ \t]|$))/;

/**
 * Cuts a text into chunks that the lexer reads the same alone as within the
 * whole: a chunk starts at a line after a blank line that begins a new block
 * whatever came before it (not indented, no list, quote, table, HTML or
 * definition), outside fenced code, display math and HTML blocks that run on
 * over blank lines. The chunks joined give the text back.
 */
export function chunks(text: string): string[] {
  const out: string[] = [];
  let start = 0;
  let blankBefore = false;
  let fence = '';
  let math = false;
  let htmlEnd: RegExp | undefined;
  for (let at = 0; at < text.length; ) {
    let end = text.indexOf('\n', at);
    if (end < 0) end = text.length;
    const line = text.slice(at, end);
    const blank = line.trim() === '';
    if (fence) {
      const close = FENCE.exec(line)?.[1];
      if (close && close[0] === fence[0] && close.length >= fence.length && line.trim() === close) fence = '';
    } else if (htmlEnd) {
      if (htmlEnd.test(line)) htmlEnd = undefined;
    } else {
      if (!math && blankBefore && !blank && at > start && !CONTINUES.test(line)) {
        out.push(text.slice(start, at));
        start = at;
      }
      const open = FENCE.exec(line);
      if (open && !math) fence = open[1]!;
      else {
        if ((line.split('$$').length - 1) % 2 === 1) math = !math;
        for (const [opens, ends] of LONG_HTML) {
          if (opens.test(line)) {
            if (!ends.test(line.replace(opens, ''))) htmlEnd = ends;
            break;
          }
        }
      }
    }
    blankBefore = blank;
    at = end + 1;
  }
  if (start < text.length) out.push(text.slice(start));
  return out;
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

/**
 * A paragraph with a longer source is shown as several blocks of about
 * `PARAGRAPH_PART` characters each, joined without a gap: the page sanitises,
 * inserts and lays out one block at a time, and a paragraph of a megabyte was
 * one task of seconds.
 */
export const LONG_PARAGRAPH = 32_000;
const PARAGRAPH_PART = 16_000;

/** Cuts a long run of plain text at line ends or spaces into pieces of about `PARAGRAPH_PART`. */
function textPieces(text: string): string[] {
  const pieces: string[] = [];
  for (let at = 0; at < text.length; ) {
    let end = Math.min(text.length, at + PARAGRAPH_PART);
    if (end < text.length) {
      const cut = Math.max(text.lastIndexOf('\n', end), text.lastIndexOf(' ', end));
      if (cut > at) end = cut + 1;
    }
    pieces.push(text.slice(at, end));
    at = end;
  }
  return pieces;
}

/** The HTML of a long paragraph in parts, and how many source lines each part spans. */
function paragraphParts(md: Marked, token: Tokens.Paragraph): { html: string; lines: number }[] {
  const groups: Token[][] = [];
  let group: Token[] = [];
  let size = 0;
  const add = (piece: Token): void => {
    group.push(piece);
    size += piece.raw.length;
    if (size >= PARAGRAPH_PART) {
      groups.push(group);
      group = [];
      size = 0;
    }
  };
  for (const inline of token.tokens) {
    const plain = inline.type === 'text' && !inline.tokens && inline.raw === inline.text && inline.raw.length > PARAGRAPH_PART;
    if (plain) for (const piece of textPieces(inline.raw)) add({ ...inline, raw: piece, text: piece });
    else add(inline);
  }
  if (group.length > 0) groups.push(group);
  return groups.map((tokens, i) => {
    const raw = tokens.map((t) => t.raw).join('');
    const joins = [i > 0 ? 'znx-md-join-before' : '', i < groups.length - 1 ? 'znx-md-join-after' : ''].filter(Boolean);
    const html = md.parser([{ ...token, raw, text: raw, tokens }]).replace(/^<p>/, `<p class="${joins.join(' ')}">`);
    return { html, lines: (raw.match(/\n/g) ?? []).length };
  });
}

/** Link text longer than this is not searched for brackets nested two deep. */
const MAX_LINK_TEXT = 1000;
const OPEN_MASK = '\uE002';
const CLOSE_MASK = '\uE003';

/**
 * How deep brackets nest inside the link text that opens at `open`, and where
 * that text closes; escaped brackets and brackets in code spans do not count.
 * Undefined when the text does not close within `MAX_LINK_TEXT` characters.
 */
function linkTextEnd(src: string, open: number): { close: number; depth: number } | undefined {
  let depth = 0;
  let deepest = 0;
  const end = Math.min(src.length, open + MAX_LINK_TEXT);
  const window = src.slice(0, end);
  for (let i = open; i < end; i++) {
    const c = src[i];
    if (c === '\\') i++;
    else if (c === '`') {
      let run = 1;
      while (src[i + run] === '`') run++;
      const closing = new RegExp(`(?<!\`)\`{${run}}(?!\`)`, 'g');
      closing.lastIndex = i + run;
      // Searched within the window only: the rest of a long paragraph once per run was quadratic.
      const found = closing.exec(window);
      i = found && found.index < end ? found.index + run - 1 : i + run - 1;
    } else if (c === '[') deepest = Math.max(deepest, ++depth);
    else if (c === ']' && --depth === 0) return { close: i, depth: deepest - 1 };
  }
  return undefined;
}

/**
 * Links and images whose text nests brackets two or more deep, such as
 * `[apply(c[, f[, p]])](#apply)`: marked's own rule follows one level only.
 * The inner brackets are hidden from it while it reads the link, then the
 * text is read again as written.
 */
function nestedLink<T extends Token>(tokenizer: Tokenizer, src: string, read: (masked: string) => T | undefined | false): T | false {
  const open = src.startsWith('![') ? 1 : src.startsWith('[') ? 0 : -1;
  if (open < 0) return false;
  const text = linkTextEnd(src, open);
  if (!text || text.depth < 2) return false;
  const inner = src.slice(open + 1, text.close).replaceAll('[', OPEN_MASK).replaceAll(']', CLOSE_MASK);
  const token = read(src.slice(0, open + 1) + inner + src.slice(text.close));
  if (!token || (token.type !== 'link' && token.type !== 'image')) return token ?? false;
  const unmasked = token.text.replaceAll(OPEN_MASK, '[').replaceAll(CLOSE_MASK, ']').replace(/\\([[\]])/g, '$1');
  const out = { ...token, raw: src.slice(0, token.raw.length), text: unmasked };
  if (out.type === 'link') {
    const lexer = tokenizer.lexer;
    lexer.state.inLink = true;
    out.tokens = lexer.inlineTokens(unmasked);
    lexer.state.inLink = false;
  }
  return out;
}

/**
 * A link definition whose destination is set off by no-break spaces or tabs,
 * as changelogs often write `[a]:\u00a0https://…`, is read as if they were
 * spaces. Marked takes such a line for text otherwise, and with it every
 * definition after it; a no-break space around an address is never meant as
 * part of it, and tabs separate as spaces do.
 */
function readDefinition(tokenizer: Tokenizer, src: string): Tokens.Def | false {
  const line = /^ {0,3}\[(?:\\.|[^\\\]\n])+\]:([ \t\u00a0]*)([^\n]*)/.exec(src);
  if (!line) return false;
  const gap = line[1] ?? '';
  const rest = line[2] ?? '';
  let end = rest.length;
  while (end > 0 && ' \t\u00a0'.includes(rest[end - 1]!)) end--;
  const trail = rest.slice(end);
  if (!/[\t\u00a0]/.test(gap + trail)) return false;
  const spaces = (text: string): string => text.replace(/[\t\u00a0]/g, ' ');
  const head = line[0].length - gap.length - rest.length;
  const spaced =
    src.slice(0, head) + spaces(gap) + rest.slice(0, end) + spaces(trail) + src.slice(line[0].length);
  const token = Tokenizer.prototype.def.call(tokenizer, spaced);
  return token ? { ...token, raw: src.slice(0, token.raw.length) } : false;
}

/**
 * The inline tokens of an alert's first paragraph without the marker
 * (`length` characters of plain text and line breaks); undefined when the
 * marker is not plain text.
 */
function withoutMarker(tokens: Token[], length: number): Token[] | undefined {
  let left = length;
  for (let i = 0; i < tokens.length; i++) {
    if (left === 0) return tokens.slice(i);
    const token = tokens[i]!;
    if (token.type !== 'text' && token.type !== 'br') return undefined;
    if (token.raw.length <= left) {
      left -= token.raw.length;
      continue;
    }
    if (token.type !== 'text') return undefined;
    const rest = token.raw.slice(left);
    return [{ ...token, raw: rest, text: rest }, ...tokens.slice(i + 1)];
  }
  return left === 0 ? [] : undefined;
}

export function createParser(options: ParserOptions = {}): Parser {
  const words: Labels = labelsFor(options.locale);
  const rawHtml = options.rawHtml === 'sanitize';
  const resolveUrl = options.resolveUrl;
  const own = options.ownMark ?? '';
  const ownAttr = own ? ` data-znx-own="${escapeHtml(own)}"` : '';

  const math =
    options.math ??
    ((tex: string, display: boolean) =>
      display
        ? `<div class="znx-md-math znx-md-math-display" data-tex="${escapeHtml(tex)}">${escapeHtml(tex)}</div>`
        : `<span class="znx-md-math" data-tex="${escapeHtml(tex)}">${escapeHtml(tex)}</span>`);

  // Heading ids of the current render: explicit ones reserved up front.
  let taken = new Set<string>();
  /** The next number to try for a heading id taken already, by its base. */
  let suffixes = new Map<string, number>();
  const url = (href: string, kind: UrlKind): string => (resolveUrl ? resolveUrl(href, kind) : href);

  const breaks = options.breaks === true;

  /**
   * A marked set up for this renderer. The footnote extension keeps the state
   * of one document in the instance and resets it only when marked lexes and
   * renders in one call, which this parser never does (it lexes, then renders
   * block by block); so a text with footnotes gets an instance of its own.
   */
  function configured(): Marked {
    const md = new Marked({ gfm: true, breaks });
    md.use(markedFootnote({ description: '', refMarkers: false }));
    md.use(mathExtension((tex, display) => math(tex, display)));
    md.use({
      tokenizer: {
        def(src) {
          return readDefinition(this, src);
        },
        link(src) {
          return nestedLink(this, src, (masked) => Tokenizer.prototype.link.call(this, masked));
        },
        reflink(src, links) {
          return nestedLink(this, src, (masked) => Tokenizer.prototype.reflink.call(this, masked, links));
        },
      },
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
              inner = [...tokens.slice(0, -1), ...(text ? [{ ...last, raw: text, text }] : [])];
            }
          }
          if (!id) {
            const base = slug(plainHeadingText(inner).replace(/[`*_~]/g, '').replace(/<[^>]*>/g, '')) || 'heading';
            id = base;
            if (taken.has(id)) {
              // Numbered on from the last number this base got: counting up
              // from one for each of thousands of equal headings was quadratic.
              let n = suffixes.get(base) ?? 1;
              while (taken.has(`${base}-${n}`)) n++;
              id = `${base}-${n}`;
              suffixes.set(base, n + 1);
            }
          }
          taken.add(id);
          return `<h${depth} id="${escapeHtml(id)}">${this.parser.parseInline(inner)}</h${depth}>\n`;
        },
        blockquote({ tokens }) {
          const first = tokens[0]?.type === 'paragraph' ? (tokens[0] as Tokens.Paragraph) : undefined;
          // The marker is taken off the tokens the document's lexing made, so
          // references and footnotes in the first paragraph work as elsewhere.
          const match = first ? ALERT.exec(first.text) : null;
          const rest = match && first ? withoutMarker(first.tokens, match[0].length) : undefined;
          if (match && first && rest) {
            const kind = (match[1] ?? 'note').toLowerCase() as 'note';
            const text = first.text.slice(match[0].length);
            const body = this.parser.parse([...(rest.length ? [{ ...first, text, tokens: rest }] : []), ...tokens.slice(1)]);
            return `<div class="znx-md-alert znx-md-alert-${kind}" role="note"><p class="znx-md-alert-title">${escapeHtml(words[kind])}</p>\n${body}</div>\n`;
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
          return `<a${ownAttr} href="${escapeHtml(url(href, 'link'))}"${attrs}${titled}>${this.parser.parseInline(tokens)}</a>`;
        },
        image({ href, title, text }) {
          const titled = title ? ` title="${escapeHtml(title)}"` : '';
          return `<img${ownAttr} src="${escapeHtml(url(href, 'image'))}" alt="${escapeHtml(text)}"${titled}>`;
        },
      },
    });
    return md;
  }

  const shared = configured();

  // Parsed HTML of a block by its source; kept for the next parse only.
  let cache = new Map<string, string>();
  let cacheLinks = '';

  // Tokens of each chunk of the last parse, by the chunk's text.
  let chunkTokens = new Map<string, Token[]>();

  /**
   * Lexes a text chunk by chunk, reusing the tokens of chunks that did not
   * change, so an edit in a large document lexes only around itself. Link
   * definitions and footnotes reach across the whole text: a text with any
   * of them is lexed whole.
   */
  function lexInChunks(md: Marked, text: string): Token[] & { links: Record<string, unknown> } {
    const whole = (): Token[] & { links: Record<string, unknown> } => {
      chunkTokens = new Map();
      return LinearLexer.lexWith(text, md.defaults) as Token[] & { links: Record<string, unknown> };
    };
    if (text.includes('[^')) return whole();
    const next = new Map<string, Token[]>();
    const out: Token[] = [];
    for (const chunk of chunks(text)) {
      let tokens = chunkTokens.get(chunk) ?? next.get(chunk);
      if (!tokens) {
        const lexed = LinearLexer.lexWith(chunk, md.defaults);
        if (Object.keys(lexed.links).length > 0) return whole();
        // The footnote extension adds an empty footnotes token to every text
        // it lexes; it may have taken a line feed that belongs here.
        tokens = lexed.flatMap((token): Token[] =>
          token.type !== 'footnotes' ? [token] : token.raw ? [{ type: 'space', raw: token.raw }] : [],
        );
      }
      next.set(chunk, tokens);
      out.push(...tokens);
    }
    chunkTokens = next;
    return Object.assign(out, { links: {} });
  }

  /** Parses a Markdown body whose first line is `firstLine` (0: no line marks; the cache is left alone). */
  function parseBody(body: string, firstLine: number): ParsedBody {
    // Most documents have neither fields nor hints: no need to scan them.
    const scan = /\[@|<!--[*!]/.test(body) ? scanFields(body) : { fields: [], hints: [] };
    const cuts: ParsedItem[] = [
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

    const top = firstLine > 0;
    const md = text.includes('[^') ? configured() : shared;
    let tokens: Token[] & { links: Record<string, unknown> };
    try {
      tokens = top ? lexInChunks(md, defuse(text)) : LinearLexer.lexWith(defuse(text), md.defaults);
    } catch (error) {
      return failed(body, error, firstLine);
    }
    if (top) {
      const links = JSON.stringify(tokens.links);
      if (links !== cacheLinks) {
        cache = new Map();
        cacheLinks = links;
      }
    }
    const list = [...tokens] as Token[];
    const notes = list.findIndex((token) => token.type === 'footnotes');
    if (notes >= 0) list.push(...list.splice(notes, 1));

    const next = new Map<string, string>();
    const blocks: ParsedBlock[] = [];
    let line = firstLine;
    try {
      for (const token of list) {
        const start = line;
        line += (token.raw.match(/\n/g) ?? []).length;
        const cacheable = top && token.type !== 'heading' && token.type !== 'footnotes' && !token.raw.includes('[^');
        if (token.type === 'paragraph' && token.raw.length > LONG_PARAGRAPH) {
          let partLine = start;
          for (const part of paragraphParts(md, token as Tokens.Paragraph)) {
            blocks.push({ html: part.html, line: top ? partLine : 0 });
            partLine += part.lines;
          }
          continue;
        }
        let html = cacheable ? cache.get(token.raw) : undefined;
        if (html === undefined) html = md.parser([token]);
        if (cacheable) next.set(token.raw, html);
        if (html.trim() === '') continue;
        blocks.push({ html, line: top && token.type !== 'space' ? start : 0 });
      }
    } catch (error) {
      return failed(body, error, firstLine);
    }
    if (top) cache = next;
    // Fill tips that stand alone are shown with their text as Markdown.
    for (const item of cuts) {
      if ('hint' in item && item.hint.kind === 'fill-hint') item.tip = parseBody(item.hint.text, 0);
    }
    return { blocks, items: cuts };
  }

  function failed(body: string, error: unknown, firstLine: number): ParsedBody {
    const message = error instanceof Error ? error.message : String(error);
    const html = `<div class="znx-md-render-error" role="alert"><p>znx-markdown: ${escapeHtml(message)}</p><pre>${escapeHtml(body)}</pre></div>`;
    return { blocks: [{ html, line: firstLine }], items: [] };
  }

  function parse(source?: string | null): ParsedDocument {
    const signed = splitSignature(source ?? '');
    const front = splitFrontMatter(signed.rest, signed.frontLength);
    const meta = documentMeta(front.frontMatter, front.body);
    const body = substituteVariables(front.body, meta);
    taken = new Set([...body.matchAll(EXPLICIT_ID)].map((m) => m[1] ?? ''));
    suffixes = new Map();
    const parsed = parseBody(body, front.lines + 1);
    return {
      ...parsed,
      frontMatter: front.frontMatter,
      frontMatterLines: front.lines,
      meta,
      ...(signed.signature ? { signature: signed.signature } : {}),
    };
  }

  return { parse };
}
