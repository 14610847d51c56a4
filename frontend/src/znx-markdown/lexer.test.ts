import { Marked, type Token } from 'marked';
import markedFootnote from 'marked-footnote';
import { describe, expect, it } from 'vitest';
import { backtickRuns, LinearLexer, MAX_INLINE_DEPTH, setextUnderlined } from './lexer';

const cases: [string, string][] = [
  ['code spans of each length', 'a `b` c ``d ` e`` f ```g``` h'],
  ['unclosed and unmatched runs', 'a `b c ``d ``` e ` f'],
  ['a run right after an escaped backtick', 'a \\``b` c \\\\`d`'],
  ['code spans with spaces and line ends', '` a ` `` `b` `` `\nc\n` `  `'],
  ['backtick runs repeated', '` `` ``` '.repeat(40)],
  ['emphasis around code and across it', '*a `*` b* **c `**` d** _e `_` f_'],
  ['links with code and brackets in their text', '[a `]` b](/x) [c [d] e](/y "t") ![i `x`](/i.png)'],
  ['reference links and their definitions', '[a] [b][a] [c][] [`a`] [nope]\n\n[a]: /a\n[c]: /c "C"'],
  ['tags, comments and autolinks', '<b>x</b> <!-- c `d` --> <https://example.org> `<i>` <a href="`">y</a>'],
  ['escapes of every mark', '\\* \\_ \\` \\[ \\] \\< \\> \\\\ \\# `\\`'],
  ['strikethrough, URLs and breaks', '~~a `~~` b~~ www.example.org/x  \nnext\\\nlast'],
  ['footnote references', 'text[^1] and `[^1]`\n\n[^1]: note with `code`'],
  ['nested quotes and lists', '> a `b`\n> - c ``d``\n>   > e'],
];

// Emphasis: every way a run may open, close or both, and how marked counts them.
const emphasis: [string, string][] = [
  ['single and double runs of both kinds', '*a* _b_ **c** __d__ ***e*** ___f___'],
  ['runs inside words', 'a*b*c a_b_c a**b**c snake_case_name 2*3*4'],
  ['runs next to punctuation', '*"a"* _(b)_ **.c.** "*d*" *e*. (_f_) *~g~* _é_ *😀*'],
  ['runs of unequal length', '**a* *b** ***c* *d*** ****e** **f****'],
  ['the rule of three', '*a**b* *a***b* **a*b*** *a **b** c* *a**b**c* ***a***b*** ***a***b c***'],
  ['openers never closed', '*a *b *c _d **e __f'],
  ['closers never opened', 'a* b_ c** d__ e*** f* _g'],
  ['runs between spaces', 'a * b * c _ d _ e ** f **'],
  ['a lone run between double runs of the other kind', '*x __a*b__ c* _y **a_b** z_'],
  ['emphasis across code, links and tags', '*a `*` b [c*](/d) <e f="*"> g* _h `_` i_'],
  ['escaped marks and escaped wide characters', '*a \\* b* _c\\_d_ *\\😀 e* \\**f**'],
  ['nested emphasis', '*a _b **c __d__ c** b_ a* ***a** b* *a **b***'],
  ['emphasis over line ends', '*a\nb* **c\nd**\n_e_\nf'],
  ['strike-through of one and two', '~a~ ~~b~~ ~c~~ ~~d~ ~~~e~~~ f~g~h ~ i ~ ~~j ~~ k~~'],
  ['strike-through with escapes and line ends', '~~a \\~~ b~~ ~c\\~~ ~~d\\\ne~~ ~~f\ng~~ ~~h\\'],
];

// Setext headings: the rule runs only where a line could underline the text.
const setext: [string, string][] = [
  ['one line, each underline', 'Title\n===\n\npara\n\nSub\n---\n\nLast\n-'],
  ['several lines, indented underline with spaces after', 'Two lines\nof title\n   ====  \nnext'],
  ['an underline after a blank line', 'Para\n\n===\n\nPara\n   \n---\n\nPara\n\t\n==='],
  ['lines that do not underline', 'Para\n    ===\n\nPara\n===x\n\nPara\n= =\n\nPara\n-=-'],
  ['after lists, quotes, code and headings', '- item\n---\n\n> quote\n===\n\n    code\n---\n\n# h\n===\n\n===\n---'],
  ['an underline deep in a paragraph', `${'line\n'.repeat(50)}---\n\n${'line\n'.repeat(50)}\n---`],
  ['underlines after lines that end the text', 'a\n# h\n---\n\na\n> q\n===\n\na\n- i\n---\n\na\n```\n---\n```\n\na\n<div>\n---'],
];

/** Marked's own tokens and the linear lexer's, with the same options. */
function both(text: string): [string, string] {
  // The footnote extension keeps what it found in its instance: one each.
  const configured = (): Marked => new Marked({ gfm: true }).use(markedFootnote({ description: '', refMarkers: false }));
  return [JSON.stringify(configured().lexer(text)), JSON.stringify(LinearLexer.lexWith(text, configured().defaults))];
}

describe('the linear lexer', () => {
  it.each(cases)('gives marked’s tokens for %s', (_name, text) => {
    const [marked, linear] = both(text);
    expect(linear === marked, linear).toBe(true);
  });

  it.each(setext)('gives marked’s tokens for setext headings: %s', (_name, text) => {
    const [marked, linear] = both(text);
    expect(linear === marked, linear).toBe(true);
  });

  // Where the rule's text stops, the search for an underline stops too: a
  // search to the next blank line made paragraphs broken by headings, with no
  // blank line between them, quadratic.
  it.each([
    ['Title\n===', true],
    ['two\nlines\n  -- ', true],
    ['a\n\n===', false],
    ['a\n \t\n---', false],
    ['a\n# h\n---', false],
    ['a\n  ### h\n===', false],
    ['a\n> q\n---', false],
    ['a\n- i\n---', false],
    ['a\n1. i\n---', false],
    ['a\n    code\n---', false],
    ['a\n~~~\n---', false],
    ['a\n<div>\n---', false],
    ['a\n-x\n---', true],
    ['a\n===x', false],
  ])('looks for an underline of %j only as far as the heading could go', (text, found) => {
    expect(setextUnderlined(text)).toBe(found);
  });

  it.each(emphasis)('gives marked’s tokens for emphasis: %s', (_name, text) => {
    const [marked, linear] = both(text);
    expect(linear === marked, linear).toBe(true);
    // The same text once more, later in a longer paragraph.
    const [markedLater, linearLater] = both(`x ${text.replaceAll('\n', ' ')} y *z* ${text}`);
    expect(linearLater === markedLater, linearLater).toBe(true);
  });

  it('lists backtick runs by their length', () => {
    const runs = backtickRuns('a ` b `` c ``` d ` e ``');
    expect(Object.fromEntries(runs)).toEqual({ 1: [2, 17], 2: [6, 21], 3: [11] });
  });

  // A ceiling for a loaded machine, not a speed target (the bench has those).
  it('reads a megabyte of backtick runs, every run in place', { timeout: 120_000 }, () => {
    const text = '` `` ``` '.repeat(110_000);
    const md = new Marked({ gfm: true });
    const tokens = LinearLexer.lexWith(text, md.defaults);
    const paragraph = tokens[0] as { tokens: { type: string; raw: string }[] };
    expect(paragraph.tokens.map((token) => token.raw).join('') === text).toBe(true);
    expect(paragraph.tokens.filter((token) => token.type === 'codespan').length).toBe(82_500);
    // The same code spans as marked finds in a part of it.
    const part = '` `` ``` '.repeat(300);
    const [marked, linear] = both(part);
    expect(linear === marked).toBe(true);
  });

  it('reads 200 KB of emphasis openers that are never closed, all as text', { timeout: 120_000 }, () => {
    for (const [text, opener] of [
      ['*a '.repeat(70_000), '*'],
      ['_a '.repeat(70_000), '_'],
      ['**a '.repeat(50_000), '**'],
    ] as const) {
      const tokens = LinearLexer.lexWith(text, new Marked({ gfm: true }).defaults);
      const inline = (tokens[0] as { tokens: { type: string; raw: string }[] }).tokens;
      expect(inline.map((token) => token.type)).toEqual(['text']);
      expect(inline[0]!.raw === text, opener).toBe(true);
    }
  });

  it('closes every opener of a long paragraph that closes', { timeout: 120_000 }, () => {
    const text = '*a* **b** _c_ '.repeat(20_000);
    const tokens = LinearLexer.lexWith(text, new Marked({ gfm: true }).defaults);
    const inline = (tokens[0] as { tokens: { type: string }[] }).tokens;
    expect(inline.filter((token) => token.type === 'em')).toHaveLength(40_000);
    expect(inline.filter((token) => token.type === 'strong')).toHaveLength(20_000);
  });

  it('nests inline text only so deep; deeper text is shown as written', () => {
    const nested = (depth: number): string => `${'*a _b '.repeat(depth)}c${' b_ a*'.repeat(depth)}`;
    const [marked, linear] = both(nested(4));
    expect(linear === marked).toBe(true);
    let inline = (LinearLexer.lexWith(nested(1000), new Marked({ gfm: true }).defaults)[0] as { tokens: Token[] }).tokens;
    let depth = 0;
    for (; inline.some((token) => token.type === 'em'); depth++) {
      inline = (inline.find((token) => token.type === 'em') as { tokens: Token[] }).tokens;
    }
    expect(depth).toBe(MAX_INLINE_DEPTH);
    expect(inline.map((token) => token.type)).toEqual(['text']);
    // The text inside the deepest emphasis (the sixteenth, of `_`), markers and all.
    const innermost = inline[0]!.raw;
    expect([innermost.slice(0, 10), innermost.slice(-10)]).toEqual(['b *a _b *a', 'a* b_ a* b']);
  });
});
