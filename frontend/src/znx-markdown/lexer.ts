// Marked's lexer with an inline pass that stays linear in the length of a
// paragraph. Its own pass rebuilt the whole paragraph once per code span,
// tag, link and escaped character it masked, and looked for the closing
// backtick run of every opening run by searching the rest of the paragraph:
// a megabyte of backtick runs took minutes. Here the masks are built in one
// pass, and closing runs come from a table of the paragraph's backtick runs
// by length; the closing run of emphasis comes from a table of the
// paragraph's delimiter runs (see emphasis.ts). Every rule is tried in
// marked's own order and with its own tokenizers or their exact equivalent,
// so the tokens are the same as marked's.
import { Lexer, Tokenizer, type MarkedOptions, type Token, type Tokens, type TokensList } from 'marked';
import { closingRun, delimiterRuns, tildeClose, tildeRuns, type DelimiterRuns, type TildeRuns } from './emphasis';

/** Marked's rule tables as this file uses them (they are not in its types). */
interface InlineRules {
  reflinkSearch: RegExp;
  anyPunctuation: RegExp;
  blockSkip: RegExp;
  emStrongLDelim: RegExp;
  emStrongRDelimAst: RegExp;
  emStrongRDelimUnd: RegExp;
  punctuation: RegExp;
}

/** Inline tokenizers of extensions, as marked keeps them. */
interface Extensions {
  inline?: ((this: { lexer: Lexer }, src: string, tokens: Token[]) => Tokens.Generic | undefined)[];
  startInline?: ((this: { lexer: Lexer }, src: string) => number | void)[];
}

/**
 * Replaces every match of the global `pattern` with `mask(match)`, in one
 * pass. Each match is looked for after the one before, as marked's own loop
 * does.
 */
function maskAll(text: string, pattern: RegExp, mask: (match: RegExpExecArray) => string | undefined): string {
  const parts: string[] = [];
  let at = 0;
  pattern.lastIndex = 0;
  for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
    const masked = mask(match);
    if (masked !== undefined) {
      parts.push(text.slice(at, match.index), masked);
      at = pattern.lastIndex;
      // Marked goes on searching its shortened text from where the match
      // ended in the longer one: a shorter mask (an escaped character of
      // two code units) skips as many characters of what follows.
      pattern.lastIndex += match[0].length - masked.length;
    }
    // An empty match would find itself again.
    if (match[0].length === 0) pattern.lastIndex++;
  }
  pattern.lastIndex = 0;
  if (parts.length === 0) return text;
  parts.push(text.slice(at));
  return parts.join('');
}

const bracketed = (length: number): string => `[${'a'.repeat(Math.max(0, length - 2))}]`;

/**
 * The backtick runs of a text: for each length, the starts of the runs of
 * exactly that length, in order.
 */
export function backtickRuns(text: string): Map<number, number[]> {
  const runs = new Map<number, number[]>();
  for (let at = text.indexOf('`'); at >= 0; ) {
    let end = at + 1;
    while (text.charCodeAt(end) === 96) end++;
    let list = runs.get(end - at);
    if (!list) runs.set(end - at, (list = []));
    list.push(at);
    at = text.indexOf('`', end);
  }
  return runs;
}

/** The first entry of the ascending `list` greater than `after`, or -1. */
function firstAfter(list: number[], after: number): number {
  let low = 0;
  let high = list.length;
  while (low < high) {
    const mid = (low + high) >>> 1;
    if (list[mid]! > after) high = mid;
    else low = mid + 1;
  }
  return low < list.length ? list[low]! : -1;
}

/** Inline texts nested deeper than this (emphasis in emphasis…) are text. */
export const MAX_INLINE_DEPTH = 16;

type RuledTokenizer = Tokenizer & { rules: { inline: InlineRules; other: { unicodeAlphaNumeric: RegExp } } };

/** The lexer's tokenizer (marked keeps it to itself in its types). */
const tokenizerOf = (lexer: Lexer): RuledTokenizer => (lexer as unknown as { tokenizer: RuledTokenizer }).tokenizer;

/** One inline text being lexed: `src` is always a tail of it. */
interface Frame {
  whole: string;
  runs: Map<number, number[]> | undefined;
  /** `whole` with escapes, code spans, links and tags masked, as marked's emphasis rule reads it. */
  masked: string;
  stars?: DelimiterRuns;
  underscores?: DelimiterRuns;
  tildes?: TildeRuns;
  /** Where the last `)` is (-1: none). */
  lastParen?: number;
}

/** Where an opener's scan skips a lone delimiter between two double ones of the other kind. */
const skips = new WeakMap<RegExp, RegExp>();
function skipRule(closing: RegExp): RegExp {
  let rule = skips.get(closing);
  if (!rule) {
    // The closing rule's first alternative, anchored at the start of the opener's text.
    const first = closing.source.slice(0, closing.source.indexOf('|')).replace(/^\^/, '');
    rule = new RegExp(first, closing.flags.replace('g', '') + 'y');
    skips.set(closing, rule);
  }
  return rule;
}

/**
 * A line the text of a setext heading cannot go on over: blank, or starting
 * a list item, indented code, a fence, a quote, an ATX heading or an HTML
 * line (marked's rule stops at the same lines; tables it stops at too, with
 * GFM only, so they are not here).
 */
const NOT_HEADING_TEXT = /^(?:\s*$|(?:[*+-]|\d{1,9}[.)]) |(?: {4}| {0,3}\t)| {0,3}(?:`{3,}|~{3,})| {0,3}>| {0,3}#{1,6}| {0,3}<[^\n>]+>$)/;

/**
 * Whether a line of `=` or of `-` (up to three spaces before it, spaces after
 * it) follows the first line of `src` before a line that ends the heading's
 * text: the underline without which marked's setext-heading rule cannot
 * match. That rule is tried at every paragraph; one engine (the Linux
 * window's) spent most of a large document's parse in it even where no line
 * could underline anything. Stopping where the rule stops keeps this linear.
 */
export function setextUnderlined(src: string): boolean {
  for (let end = src.indexOf('\n'); end >= 0; ) {
    const start = end + 1;
    end = src.indexOf('\n', start);
    const stop = end < 0 ? src.length : end;
    let at = start;
    while (at < stop && at - start < 3 && src.charCodeAt(at) === 32) at++;
    const mark = src.charCodeAt(at);
    if (mark === 61 || mark === 45) {
      while (at < stop && src.charCodeAt(at) === mark) at++;
      while (at < stop && src.charCodeAt(at) === 32) at++;
      if (at === stop) return true;
    }
    if (NOT_HEADING_TEXT.test(src.slice(start, stop))) return false;
  }
  return false;
}

/** Tokenizers whose setext-heading rule runs only where `setextUnderlined` allows it. */
const underlineChecked = new WeakSet<Tokenizer>();
function checkUnderlineFirst(tokenizer: Tokenizer): void {
  if (underlineChecked.has(tokenizer)) return;
  underlineChecked.add(tokenizer);
  const rule = tokenizer.lheading;
  tokenizer.lheading = function (this: Tokenizer, src: string) {
    return setextUnderlined(src) ? rule.call(this, src) : undefined;
  };
}

export class LinearLexer extends Lexer {
  constructor(options?: MarkedOptions) {
    super(options);
    checkUnderlineFirst(tokenizerOf(this));
  }

  /** Lexes `src` with these options, as `Lexer.lex` does. */
  static lexWith(src: string, options: MarkedOptions): TokensList {
    return new LinearLexer(options).lex(src);
  }

  /**
   * The code span at the start of `src`, a tail of `frame.whole`: the same
   * token marked's rule gives, found with the table of backtick runs.
   */
  private codespan(src: string, frame: Frame): Tokens.Codespan | undefined {
    let length = 0;
    while (src.charCodeAt(length) === 96) length++;
    if (length === 0) return undefined;
    frame.runs ??= backtickRuns(frame.whole);
    const start = frame.whole.length - src.length;
    // Only a later run of exactly the same length closes a code span (an
    // opening run may be the tail of a longer one after an escaped backtick).
    const close = firstAfter(frame.runs.get(length) ?? [], start + length);
    if (close < 0) return undefined;
    const raw = src.slice(0, close - start + length);
    // Marked's own rule on the span alone: it matches all of it, in one pass.
    return (Tokenizer.prototype.codespan.call(tokenizerOf(this), raw) as Tokens.Codespan | undefined) ?? undefined;
  }

  /**
   * The emphasis or strong emphasis at the start of `src`, a tail of
   * `frame.whole`, after `prevChar`: marked's rule, with the closing run
   * found in the frame's table of delimiter runs.
   */
  private emStrong(src: string, frame: Frame, prevChar: string): Tokens.Em | Tokens.Strong | undefined {
    const tokenizer = tokenizerOf(this);
    const rules = tokenizer.rules;
    const match = rules.inline.emStrongLDelim.exec(src);
    if (!match) return undefined;
    if (match[3] && rules.other.unicodeAlphaNumeric.test(prevChar)) return undefined;
    const nextChar = match[1] || match[2] || '';
    if (nextChar && prevChar && !rules.inline.punctuation.exec(prevChar)) return undefined;
    const opening = [...match[0]].length - 1;
    const star = match[0][0] === '*';
    const closing = star ? rules.inline.emStrongRDelimAst : rules.inline.emStrongRDelimUnd;
    const runs = star
      ? (frame.stars ??= delimiterRuns(frame.masked, '*', closing))
      : (frame.underscores ??= delimiterRuns(frame.masked, '_', closing));
    // Marked lines the masked text up with `src` from the end: an escaped
    // character of two code units is masked by two characters in all, and
    // then so is where emphasis is looked for.
    const from = Math.max(0, frame.masked.length - src.length + opening);
    const skip = skipRule(closing);
    skip.lastIndex = from;
    const skipTo = skip.exec(frame.masked) ? skip.lastIndex : from;
    const close = closingRun(runs, opening, from, skipTo);
    if (!close) return undefined;
    const raw = src.slice(0, opening + close.start - from + close.length);
    if (Math.min(opening, close.length) % 2) {
      const text = raw.slice(1, -1);
      return { type: 'em', raw, text, tokens: this.inlineTokens(text) };
    }
    const text = raw.slice(2, -2);
    return { type: 'strong', raw, text, tokens: this.inlineTokens(text) };
  }

  /**
   * The strike-through at the start of `src`, a tail of `frame.whole`:
   * marked's rule on the text up to the first run that may close it.
   */
  private del(src: string, frame: Frame): Tokens.Del | undefined {
    if (src.charCodeAt(0) !== 126) return undefined;
    const length = src.charCodeAt(1) === 126 ? 2 : 1;
    frame.tildes ??= tildeRuns(frame.whole);
    const start = frame.whole.length - src.length;
    const end = tildeClose(frame.tildes, length, start + length);
    if (end < 0) return undefined;
    return (tokenizerOf(this).del(src.slice(0, end - start)) as Tokens.Del | undefined) ?? undefined;
  }

  /**
   * Whether a `)` follows, which every inline link ends with. Without one,
   * marked's link rule tried every split of the rest of the paragraph into
   * destination and title before it gave up: 4 KB of `[a](` took seconds.
   */
  private closesLink(src: string, frame: Frame): boolean {
    if (src.charCodeAt(0) !== 91 && src.charCodeAt(0) !== 33) return true;
    frame.lastParen ??= frame.whole.lastIndexOf(')');
    return frame.lastParen >= frame.whole.length - src.length;
  }

  /** How many inline texts enclose the one being lexed. */
  private depth = 0;

  override inlineTokens(src: string, tokens: Token[] = []): Token[] {
    // Each level of emphasis, strike-through or link text is lexed again on
    // its own, and so is everything inside it: a paragraph of a thousand
    // nested emphases took seconds and then ran out of stack. Deeper text is
    // shown as written.
    if (this.depth >= MAX_INLINE_DEPTH) {
      tokens.push({ type: 'text', raw: src, text: src, escaped: false } as Tokens.Text);
      return tokens;
    }
    this.depth++;
    try {
      return this.inlineLoop(src, tokens, { whole: src, runs: undefined, masked: src });
    } finally {
      this.depth--;
    }
  }

  /** Marked's inline loop, with the masks and code spans found in linear time. */
  private inlineLoop(src: string, tokens: Token[], frame: Frame): Token[] {
    const tokenizer = tokenizerOf(this);
    const rules = tokenizer.rules.inline;
    const extensions = this.options.extensions as Extensions | null | undefined;
    let maskedSrc = src;
    const links = Object.keys(this.tokens.links);
    if (links.length > 0) {
      const known = new Set(links);
      maskedSrc = maskAll(maskedSrc, rules.reflinkSearch, (match) =>
        known.has(match[0].slice(match[0].lastIndexOf('[') + 1, -1)) ? bracketed(match[0].length) : undefined,
      );
    }
    maskedSrc = maskAll(maskedSrc, rules.anyPunctuation, () => '++');
    maskedSrc = maskAll(maskedSrc, rules.blockSkip, (match) => bracketed(match[0].length));
    frame.masked = maskedSrc;

    let keepPrevChar = false;
    let prevChar = '';
    while (src) {
      if (!keepPrevChar) prevChar = '';
      keepPrevChar = false;
      let token: Token | undefined;
      if (
        extensions?.inline?.some((extTokenizer) => {
          token = extTokenizer.call({ lexer: this }, src, tokens);
          if (token) {
            src = src.substring(token.raw.length);
            tokens.push(token);
            return true;
          }
          return false;
        })
      ) {
        continue;
      }
      if (
        (token = tokenizer.escape(src)) ||
        (token = tokenizer.tag(src)) ||
        (this.closesLink(src, frame) && (token = tokenizer.link(src)))
      ) {
        src = src.substring(token.raw.length);
        tokens.push(token);
        continue;
      }
      if ((token = tokenizer.reflink(src, this.tokens.links))) {
        src = src.substring(token.raw.length);
        const lastToken = tokens.at(-1);
        if (token.type === 'text' && lastToken?.type === 'text') {
          lastToken.raw += token.raw;
          lastToken.text += token.text;
        } else {
          tokens.push(token);
        }
        continue;
      }
      if (
        (token = this.emStrong(src, frame, prevChar)) ||
        (token = this.codespan(src, frame)) ||
        (token = tokenizer.br(src)) ||
        (token = this.del(src, frame)) ||
        (token = tokenizer.autolink(src)) ||
        (!this.state.inLink && (token = tokenizer.url(src)))
      ) {
        src = src.substring(token.raw.length);
        tokens.push(token);
        continue;
      }
      let cutSrc = src;
      if (extensions?.startInline) {
        let startIndex = Infinity;
        const tempSrc = src.slice(1);
        for (const getStartIndex of extensions.startInline) {
          const tempStart = getStartIndex.call({ lexer: this }, tempSrc);
          if (typeof tempStart === 'number' && tempStart >= 0) startIndex = Math.min(startIndex, tempStart);
        }
        if (startIndex < Infinity && startIndex >= 0) cutSrc = src.substring(0, startIndex + 1);
      }
      if ((token = tokenizer.inlineText(cutSrc))) {
        src = src.substring(token.raw.length);
        if (token.raw.slice(-1) !== '_') prevChar = token.raw.slice(-1);
        keepPrevChar = true;
        const lastToken = tokens.at(-1);
        if (lastToken?.type === 'text') {
          lastToken.raw += token.raw;
          lastToken.text += token.text;
        } else {
          tokens.push(token);
        }
        continue;
      }
      if (src) {
        const errMsg = `Infinite loop on byte: ${src.charCodeAt(0)}`;
        if (this.options.silent) {
          console.error(errMsg);
          break;
        }
        throw new Error(errMsg);
      }
    }
    return tokens;
  }
}
