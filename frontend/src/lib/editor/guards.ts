// Guards for the editor's Markdown parser against texts that make it
// quadratic. For a code span opener or an HTML comment (or processing
// instruction, declaration, CDATA section) that is never closed, the parser
// searches the rest of the paragraph, once per opener: a paragraph of
// 100,000 unclosed "<!--" held the page for tens of seconds. Each paragraph
// is looked through once for what could close them, and an opener nothing
// can close is taken as plain text right away, as the parser would end up
// taking it.
//
// Inline markup is looked for only in the first `MAX_INLINE` characters of a
// paragraph: a paragraph is read as a whole, in one step the page cannot
// interrupt, and reading a megabyte-long one took a second at opening and
// again after every key typed in it. The rest is plain text to the
// highlighter (the preview still shows all of it).
//
// Quotes nest only so deep: the highlighter strings together the class of
// every quote around a piece of text, so a line of 1,600 `>` built classes
// of ten thousand characters for each of its marks.
//
// A link destination is searched for up to the next space or a closing
// parenthesis, once per "](": a paragraph of 50,000 "[a](" searched the rest
// of the paragraph for each of them and held the page for seconds. Each
// paragraph may spend a budget of characters on such searches; past it, a
// "](" whose search could run long is taken as plain text.
//
// Lists nest only so deep too: the parser measures every line against each
// list around it, column by column, and 1,000 nested lists held the page
// for seconds at opening.
import { parser as baseParser, type BlockContext, type InlineContext, type Line, type MarkdownConfig } from '@lezer/markdown';

const BACKTICK = 96;
const LESS_THAN = 60;

interface Closers {
  /** The start of the last backtick run of each length. */
  runs?: Map<number, number>;
  /** The last place of each closing text. */
  last: Map<string, number>;
  /** The last space (or line end) found, and where the search for it started. */
  space?: { from: number; at: number };
  /** Characters link destination searches may have gone through so far. */
  linkScan: number;
}

const known = new WeakMap<InlineContext, Closers>();

function closersOf(cx: InlineContext): Closers {
  let closers = known.get(cx);
  if (!closers) {
    closers = { last: new Map(), linkScan: 0 };
    known.set(cx, closers);
  }
  return closers;
}

/**
 * The start of the last backtick run of each length in the part of the
 * paragraph where inline markup is looked for (a code span opened there and
 * closed only past it is plain text, as the rest is).
 */
function lastRuns(cx: InlineContext): Map<number, number> {
  const closers = closersOf(cx);
  if (!closers.runs) {
    const runs = new Map<number, number>();
    const text = cx.text;
    const until = Math.min(text.length, MAX_INLINE);
    for (let at = text.indexOf('`'); at >= 0 && at < until; ) {
      let end = at + 1;
      while (text.charCodeAt(end) === BACKTICK) end++;
      runs.set(end - at, cx.offset + at);
      at = text.indexOf('`', end);
    }
    closers.runs = runs;
  }
  return closers.runs;
}

/** Whether `closing` stands in the paragraph at or after `from`. */
function closedAfter(cx: InlineContext, closing: string, from: number): boolean {
  const closers = closersOf(cx);
  let last = closers.last.get(closing);
  if (last === undefined) {
    const at = cx.text.lastIndexOf(closing);
    last = at < 0 ? -1 : cx.offset + at;
    closers.last.set(closing, last);
  }
  return last >= from;
}

const isSpace = (ch: number): boolean => ch === 32 || ch === 9 || ch === 10 || ch === 13;

/**
 * The position of the first space, tab or line end at or after `from`, or
 * the paragraph's end. Asked at rising positions, the paragraph is read once.
 */
function nextSpace(cx: InlineContext, from: number): number {
  const closers = closersOf(cx);
  const known = closers.space;
  if (known && known.from <= from && known.at >= from) return known.at;
  const text = cx.text;
  let at = from - cx.offset;
  while (at < text.length && !isSpace(text.charCodeAt(at))) at++;
  closers.space = { from, at: cx.offset + at };
  return cx.offset + at;
}

/** Characters a paragraph's link destination searches may go through before long ones are skipped. */
export const LINK_SCAN_BUDGET = 1_000_000;
/** A destination search that can end this soon is always made. */
const SHORT_DESTINATION = 256;
const CLOSE_BRACKET = 93;
const OPEN_PAREN = 40;

// The parser's own pattern for an autolink, which it tries first after "<".
const AUTOLINK =
  /^(?:[a-z][-\w+.]+:[^\s>]+|[a-z\d.!#$%&'*+/=?^_`{|}~-]+@[a-z\d](?:[a-z\d-]{0,61}[a-z\d])?(?:\.[a-z\d](?:[a-z\d-]{0,61}[a-z\d])?)*)>/i;

/** Open blocks (quotes, lists and their items) in which a `>` still opens a quote. */
export const MAX_QUOTE_DEPTH = 64;
const GREATER_THAN = 62;

/** The parser's own quote rule, up to `MAX_QUOTE_DEPTH`; deeper, the line is text. */
function boundedQuote(cx: BlockContext, line: Line): boolean | null {
  if (line.next !== GREATER_THAN || cx.depth > MAX_QUOTE_DEPTH) return false;
  const size = line.text.charCodeAt(line.pos + 1) === 32 ? 2 : 1;
  cx.startComposite('Blockquote', line.pos);
  cx.addElement(cx.elt('QuoteMark', cx.lineStart + line.pos, cx.lineStart + line.pos + 1));
  line.moveBase(line.pos + size);
  return null;
}

type BlockParse = (cx: BlockContext, line: Line) => boolean | null;

/** One of the parser's own block rules (it keeps them to itself in its types). */
function ownRule(name: string): BlockParse {
  const own = baseParser as unknown as { blockParsers: (BlockParse | undefined)[]; blockNames: string[] };
  const rule = own.blockParsers[own.blockNames.indexOf(name)];
  if (!rule) throw new Error(`the Markdown parser has no block rule ${name}`);
  return rule;
}

/** Open blocks in which a list marker still starts a list item; deeper, the line is text. */
export const MAX_LIST_DEPTH = 64;

const boundedList = (rule: BlockParse): BlockParse => (cx, line) => (cx.depth > MAX_LIST_DEPTH ? false : rule(cx, line));

/** Characters of a paragraph in which inline markup is looked for. */
export const MAX_INLINE = 20_000;

export const unclosedGuards: MarkdownConfig = {
  parseBlock: [
    { name: 'Blockquote', parse: boundedQuote },
    { name: 'BulletList', parse: boundedList(ownRule('BulletList')) },
    { name: 'OrderedList', parse: boundedList(ownRule('OrderedList')) },
  ],
  parseInline: [
    {
      name: 'LongParagraph',
      before: 'Escape',
      parse: (cx, _next, start) => (start - cx.offset >= MAX_INLINE ? cx.end : -1),
    },
    {
      name: 'UnclosedCodeSpan',
      before: 'InlineCode',
      parse(cx, next, start) {
        if (next !== BACKTICK || cx.char(start - 1) === BACKTICK) return -1;
        let end = start + 1;
        while (cx.char(end) === BACKTICK) end++;
        // Only a later run of the same length closes a code span.
        const last = lastRuns(cx).get(end - start);
        return last !== undefined && last > start ? -1 : end;
      },
    },
    {
      name: 'LongLinkDestination',
      before: 'LinkEnd',
      parse(cx, next, start) {
        if (next !== CLOSE_BRACKET || cx.char(start + 1) !== OPEN_PAREN) return -1;
        let pos = start + 2;
        while (isSpace(cx.char(pos))) pos++;
        // A destination in angle brackets ends at the next "<" or ">" anyway.
        if (cx.char(pos) === LESS_THAN) return -1;
        const closers = closersOf(cx);
        const reach = nextSpace(cx, pos) - pos;
        if (reach > SHORT_DESTINATION && closers.linkScan >= LINK_SCAN_BUDGET) return start + 1;
        closers.linkScan += reach;
        return -1;
      },
    },
    {
      name: 'UnclosedHTMLTag',
      before: 'HTMLTag',
      parse(cx, next, start) {
        if (next !== LESS_THAN || cx.char(start + 1) !== 33 /* ! */ && cx.char(start + 1) !== 63 /* ? */) return -1;
        const head = cx.slice(start, start + 9);
        let closing: string;
        let from: number;
        if (head.startsWith('<!--')) {
          // "<!-->" and "<!--->" are comments of their own.
          if (/^<!---?>/.test(head)) return -1;
          [closing, from] = ['-->', start + 4];
        } else if (head.startsWith('<?')) [closing, from] = ['?>', start + 2];
        else if (head === '<![CDATA[') [closing, from] = [']]>', start + 9];
        else if (/^<![A-Z]/.test(head)) [closing, from] = ['>', start + 3];
        else return -1;
        if (closedAfter(cx, closing, from)) return -1;
        // What else the parser would make of it: an autolink, or plain text.
        return AUTOLINK.test(cx.slice(start + 1, cx.end)) ? -1 : start + 1;
      },
    },
  ],
};
