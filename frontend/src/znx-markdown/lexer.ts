// Marked's lexer with an inline pass that stays linear in the length of a
// paragraph. Its own pass rebuilt the whole paragraph once per code span,
// tag, link and escaped character it masked, and looked for the closing
// backtick run of every opening run by searching the rest of the paragraph:
// a megabyte of backtick runs took minutes. Here the masks are built in one
// pass, and closing runs come from a table of the paragraph's backtick runs
// by length. Every rule is tried in marked's own order and with its own
// tokenizers, so the tokens are the same as marked's.
import { Lexer, Tokenizer, type MarkedOptions, type Token, type Tokens, type TokensList } from 'marked';

/** Marked's rule tables as this file uses them (they are not in its types). */
interface InlineRules {
  reflinkSearch: RegExp;
  anyPunctuation: RegExp;
  blockSkip: RegExp;
}

/** Inline tokenizers of extensions, as marked keeps them. */
interface Extensions {
  inline?: ((this: { lexer: Lexer }, src: string, tokens: Token[]) => Tokens.Generic | undefined)[];
  startInline?: ((this: { lexer: Lexer }, src: string) => number | void)[];
}

/**
 * Replaces every match of the global `pattern` with `mask(match)` (of the same
 * length), in one pass. Each match is looked for after the one before, as
 * marked's own loop does; a mask never changes where a later match is.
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

type RuledTokenizer = Tokenizer & { rules: { inline: InlineRules } };

/** The lexer's tokenizer (marked keeps it to itself in its types). */
const tokenizerOf = (lexer: Lexer): RuledTokenizer => (lexer as unknown as { tokenizer: RuledTokenizer }).tokenizer;

/** One inline text being lexed: `src` is always a tail of it. */
interface Frame {
  whole: string;
  runs: Map<number, number[]> | undefined;
}

export class LinearLexer extends Lexer {
  constructor(options?: MarkedOptions) {
    super(options);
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

  override inlineTokens(src: string, tokens: Token[] = []): Token[] {
    return this.inlineLoop(src, tokens, { whole: src, runs: undefined });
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
        (token = tokenizer.link(src))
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
        (token = tokenizer.emStrong(src, maskedSrc, prevChar)) ||
        (token = this.codespan(src, frame)) ||
        (token = tokenizer.br(src)) ||
        (token = tokenizer.del(src)) ||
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
