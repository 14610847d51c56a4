// Guards for the editor's Markdown parser against texts that make it
// quadratic. For a code span opener or an HTML comment (or processing
// instruction, declaration, CDATA section) that is never closed, the parser
// searches the rest of the paragraph, once per opener: a paragraph of
// 100,000 unclosed "<!--" held the page for tens of seconds. Each paragraph
// is looked through once for what could close them, and an opener nothing
// can close is taken as plain text right away, as the parser would end up
// taking it.
import type { InlineContext, MarkdownConfig } from '@lezer/markdown';

const BACKTICK = 96;
const LESS_THAN = 60;

interface Closers {
  /** The start of the last backtick run of each length. */
  runs?: Map<number, number>;
  /** The last place of each closing text. */
  last: Map<string, number>;
}

const known = new WeakMap<InlineContext, Closers>();

function closersOf(cx: InlineContext): Closers {
  let closers = known.get(cx);
  if (!closers) {
    closers = { last: new Map() };
    known.set(cx, closers);
  }
  return closers;
}

function lastRuns(cx: InlineContext): Map<number, number> {
  const closers = closersOf(cx);
  if (!closers.runs) {
    const runs = new Map<number, number>();
    const text = cx.text;
    for (let at = text.indexOf('`'); at >= 0; ) {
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

// The parser's own pattern for an autolink, which it tries first after "<".
const AUTOLINK =
  /^(?:[a-z][-\w+.]+:[^\s>]+|[a-z\d.!#$%&'*+/=?^_`{|}~-]+@[a-z\d](?:[a-z\d-]{0,61}[a-z\d])?(?:\.[a-z\d](?:[a-z\d-]{0,61}[a-z\d])?)*)>/i;

export const unclosedGuards: MarkdownConfig = {
  parseInline: [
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
